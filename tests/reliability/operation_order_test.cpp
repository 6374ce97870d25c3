// What reaches the disk before what, as the platform's file services see it:
// no .msg file is erased before the flush that holds its message, and no
// export flag is cleared before the flush of its new file and directory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "runs/export_run.h"
#include "runs/import_run.h"
#include "runstate/dupe_history.h"
#include "runstate/msgid_serials.h"
#include "testing/exchange_run.h"
#include "testing/recording_file_observer.h"

namespace ondrix::reliability {
namespace {

using exchange::test::Board;
using exchange::test::Bytes;
using exchange::test::RecordingProgress;
using platform::FileStep;
using testing::RecordedStep;

constexpr int kFiles = 7;

void fill_fido(const Board& b) {
  for (int n = 2; n < 2 + kFiles; ++n)
    b.dir.write("FIDO/" + std::to_string(n) + ".msg",
                exchange::test::fido_msg("Ann", "All", "M" + std::to_string(n), std::string(static_cast<std::size_t>(150 * n), 'x') + "\r"));
}

Bytes flagged_base() {
  Bytes host = exchange::test::base_block(kFiles, 1, kFiles);
  for (int n = 1; n <= kFiles; ++n)
    exchange::test::append(host, exchange::test::host_message(n, "FRED", "N" + std::to_string(n), std::string(static_cast<std::size_t>(90 * n), 'q'), true));
  return host;
}

std::size_t last_before(const std::vector<RecordedStep>& steps, std::size_t end,
                        const std::function<bool(const RecordedStep&)>& match) {
  for (std::size_t i = end; i-- > 0;)
    if (match(steps[i])) return i;
  return steps.size();
}

// Forums of their own base and FidoNet directory beside GENERAL, each
// filled by `fill(name)`.
std::vector<config::ForumRecord> forums_named(Board& b, const std::vector<std::string>& names,
                                              const std::function<void(const std::string&)>& fill) {
  std::vector<config::ForumRecord> forums;
  for (const std::string& name : names) {
    b.dir.mkdir("FIDO_" + name);
    fill(name);
    config::ForumRecord f = b.forum;
    f.set_area_name(name);
    f.set_msg_file_name(name + ".MSG");
    f.set_fido_path(b.dir / ("FIDO_" + name + "/"));
    forums.push_back(f);
  }
  return forums;
}

// The forums in the order they ended, each with what it moved.
struct EndOrder : RecordingProgress {
  std::vector<std::string> ended;
  std::vector<std::uint32_t> moved;  // imported or exported
  void end(const exchange::ForumTally& t) override {
    ended.push_back(area);
    moved.push_back(t.imported + t.exported);
  }
};

// Every file step of one pass over `forums`, each forum ending in list
// order with all its messages moved, and where the pass flushed a whole
// file system; no forum flushed a file or directory of its own.
template <typename Pass>
std::vector<RecordedStep> steps_of_pass(Board& b, const std::vector<config::ForumRecord>& forums,
                                        const std::vector<std::string>& names, std::vector<std::size_t>& flushes) {
  EndOrder p;
  testing::RecordingFileObserver recorder;
  {
    Pass pass(b.settings, p);
    for (const config::ForumRecord& f : forums) pass.add(f);
    pass.end_all();
  }
  const std::vector<RecordedStep> steps = recorder.steps();
  EXPECT_THAT(p.ended, ::testing::ElementsAreArray(names));
  EXPECT_THAT(p.moved, ::testing::Each(static_cast<std::uint32_t>(kFiles)));
  EXPECT_THAT(p.problems, ::testing::IsEmpty());
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].step == FileStep::SyncFileSystem) flushes.push_back(i);
    EXPECT_NE(steps[i].step, FileStep::Sync) << steps[i].path << " flushed on its own";
    EXPECT_NE(steps[i].step, FileStep::SyncDirectory) << steps[i].path << " flushed on its own";
  }
  return steps;
}

// Every file step of an import of the whole FidoNet directory in three batches.
std::vector<RecordedStep> import_in_three_batches(Board& b) {
  b.settings.batch_files = 3;
  fill_fido(b);
  testing::RecordingFileObserver recorder;
  RecordingProgress p;
  EXPECT_EQ(exchange::import_forum(b.forum, b.settings, p).imported, static_cast<std::uint32_t>(kFiles));
  return recorder.steps();
}

TEST(OperationOrder, ImportErasesAFileOnlyAfterTheFlushThatHoldsItsMessage) {
  Board b;
  const std::vector<RecordedStep> steps = import_in_three_batches(b);
  ASSERT_FALSE(steps.empty());

  // Where each message's blocks went, from the finished base.
  std::map<std::string, std::uint64_t> offset_of;
  for (const auto& m : exchange::test::walk_chain(b.host()))
    offset_of["FIDO/" + exchange::test::text_of(m.header.subject()).substr(1, 1) + ".msg"] = m.offset;
  int erased = 0;
  for (std::size_t u = 0; u < steps.size(); ++u) {
    // The erases of .msg files; the run's own record goes too, at the end.
    if (steps[u].step != FileStep::Unlink || steps[u].path.find("/FIDO/") == std::string::npos) continue;
    ++erased;
    const std::string name = steps[u].path.substr(steps[u].path.rfind("FIDO/"));
    SCOPED_TRACE(name);
    ASSERT_TRUE(offset_of.count(name));
    const std::uint64_t at = offset_of[name];
    const auto is_host = [&](const RecordedStep& s) { return s.path == b.host_file(); };
    // Its blocks (in a write of many messages), then the host flush, then
    // block 0 counting it, then that flushed.
    const std::size_t blocks = last_before(steps, u, [&](const RecordedStep& s) {
      return is_host(s) && s.step == FileStep::Write && s.offset <= at && at < s.offset + s.length;
    });
    const std::size_t top = last_before(steps, u, [&](const RecordedStep& s) {
      return is_host(s) && s.step == FileStep::Write && s.offset == 0 && s.length == 127;
    });
    const std::size_t top_synced = last_before(steps, u, [&](const RecordedStep& s) { return is_host(s) && s.step == FileStep::Sync; });
    const std::size_t blocks_synced = last_before(steps, top, [&](const RecordedStep& s) { return is_host(s) && s.step == FileStep::Sync; });
    const std::size_t index_synced = last_before(steps, top, [&](const RecordedStep& s) {
      return s.path == b.index_file() && s.step == FileStep::Sync;
    });
    ASSERT_LT(blocks, steps.size()) << "no write of its blocks before the erase";
    ASSERT_LT(top, steps.size());
    EXPECT_LT(blocks, blocks_synced);
    EXPECT_LT(blocks, index_synced);
    EXPECT_LT(blocks_synced, top);
    EXPECT_LT(top, top_synced);
    EXPECT_LT(top_synced, u);
  }
  EXPECT_EQ(erased, kFiles);
  // Three batches: three rewrites of block 0, not one per message, and no
  // closing one of what is there already.
  EXPECT_EQ(std::count_if(steps.begin(), steps.end(), [&](const RecordedStep& s) {
              return s.path == b.host_file() && s.step == FileStep::Write && s.offset == 0 && s.length == 127;
            }),
            3);
}

// A power cut may undo erases not yet synced: the record that names a
// batch goes only after its erases are on the disk, or the next run would
// find the batch committed, no record of it, and its files back.
TEST(OperationOrder, ImportSyncsTheErasesOfABatchBeforeItClearsTheBatchRecord) {
  Board b;
  const std::vector<RecordedStep> steps = import_in_three_batches(b);
  ASSERT_FALSE(steps.empty());
  const std::string record = b.host_file() + ".ONDRIX-IN";
  const std::string fido = b.dir / "FIDO/";
  int batches = 0;
  std::size_t last_erase = steps.size();  // of the batch since the record was last cleared
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].step == FileStep::Unlink && steps[i].path.rfind(fido, 0) == 0) last_erase = i;
    const bool cleared = steps[i].path == record && steps[i].step == FileStep::Truncate && steps[i].offset == 0;
    if (!cleared || last_erase == steps.size()) continue;
    ++batches;
    const std::size_t synced = last_before(steps, i, [&](const RecordedStep& s) {
      return (s.step == FileStep::SyncDirectory || s.step == FileStep::SyncFileSystem) && s.path == fido;
    });
    EXPECT_TRUE(synced < steps.size() && last_erase < synced)
        << "the record was cleared at step " << i << " before the erase at step " << last_erase << " was synced";
    last_erase = steps.size();
  }
  EXPECT_EQ(batches, 3);
  EXPECT_EQ(last_erase, steps.size()) << "erases after the last clear of the record";
}

TEST(OperationOrder, ExportClearsAFlagOnlyAfterTheFlushOfItsFileAndDirectory) {
  Board b;
  b.settings.batch_files = 3;
  b.dir.write("HOST/GENERAL.MSG", flagged_base());
  testing::RecordingFileObserver recorder;
  RecordingProgress p;
  ASSERT_EQ(exchange::export_forum(b.forum, b.settings, p).exported, static_cast<std::uint32_t>(kFiles));
  const std::vector<RecordedStep> steps = recorder.steps();

  std::vector<std::size_t> links, flags;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].step == FileStep::Link && steps[i].path.find("/FIDO/") != std::string::npos) links.push_back(i);
    if (steps[i].step == FileStep::Write && steps[i].path == b.host_file()) {
      EXPECT_EQ(steps[i].length, 1u) << "more than the flag byte written";
      EXPECT_EQ(steps[i].offset % 128, 121u);
      flags.push_back(i);
    }
  }
  ASSERT_EQ(links.size(), static_cast<std::size_t>(kFiles));
  ASSERT_EQ(flags.size(), static_cast<std::size_t>(kFiles));
  const auto covers_fido = [&](const RecordedStep& s) {
    return s.step == FileStep::SyncFileSystem && s.path == b.dir / "FIDO/";
  };
  for (std::size_t k = 0; k < links.size(); ++k) {
    SCOPED_TRACE(steps[links[k]].path);
    // A flush of the file system that holds the new file and its name, after
    // the link and before the flag.
    const std::size_t flushed = last_before(steps, flags[k], covers_fido);
    ASSERT_LT(flushed, steps.size()) << "no flush before the flag";
    EXPECT_LT(links[k], flushed);
  }
  // At most one flush a batch (a batch waits while the flush before it runs), not one a message.
  const auto flushes = std::count_if(steps.begin(), steps.end(), covers_fido);
  EXPECT_GE(flushes, 1);
  EXPECT_LE(flushes, 3);
}

// A pass over small forums puts each forum's steps on the disk one flush
// apart: its record (entries and name) and new files' bytes before any of
// its files is named; the names before any flag is cleared; the cleared
// flags before the record goes. One group of forums takes three flushes;
// groups after it share them, a flush serving the records of one group,
// the names of the one before and the flags of the one before that (a
// group's records are made while the flush before is under way, so that
// one may hold them already, and the names wait for the next). No
// forum flushes a file or directory of its own. The forums end in list
// order (steps_of_pass checks), their records erased side by side.
TEST(OperationOrder, ExportOfManyForumsPutsEachStepOnTheDiskOneSharedFlushApart) {
  struct Case {
    std::size_t forums;
    std::size_t batch_files;  // a group ends once its forums hold as many files
    std::size_t flushes;
  };
  // Groups of three forums of 7 files each in the second case.
  for (const Case c : {Case{3, 1024, 3}, Case{9, 20, 5}}) {
    SCOPED_TRACE(c.forums);
    Board b;
    b.settings.batch_files = c.batch_files;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < c.forums; ++i) names.push_back("F" + std::to_string(i));
    const std::vector<config::ForumRecord> forums =
        forums_named(b, names, [&](const std::string& name) { b.dir.write("HOST/" + name + ".MSG", flagged_base()); });
    std::vector<std::size_t> flushes;
    const std::vector<RecordedStep> steps = steps_of_pass<exchange::ExportPass>(b, forums, names, flushes);
    ASSERT_EQ(flushes.size(), c.flushes) << "flushes of the one file system for the pass";
    // The flushes before a step: the step lies between the last of them and the next.
    const auto interval = [&](std::size_t i) {
      return static_cast<std::size_t>(std::upper_bound(flushes.begin(), flushes.end(), i) - flushes.begin());
    };
    for (const std::string& name : names) {
      SCOPED_TRACE(name);
      const std::string host = b.dir / ("HOST/" + name + ".MSG");
      const std::string record = host + ".ONDRIX-OUT";
      std::size_t entries = 0, last_entry = 0, record_gone = steps.size();
      std::vector<std::size_t> links, flags;
      for (std::size_t i = 0; i < steps.size(); ++i) {
        const RecordedStep& s = steps[i];
        if (s.step == FileStep::Write && s.path == record) {
          entries += s.length / exchange::ExportedFile::kSize;  // the entries of files taken in together
          last_entry = i;
        }
        if (s.step == FileStep::Unlink && s.path == record) record_gone = i;
        if (s.step == FileStep::Link && s.path.find("/FIDO_" + name + "/") != std::string::npos) links.push_back(i);
        if (s.step == FileStep::Write && s.path == host) flags.push_back(i);
      }
      ASSERT_EQ(entries, static_cast<std::size_t>(kFiles));
      ASSERT_EQ(links.size(), static_cast<std::size_t>(kFiles));
      ASSERT_EQ(flags.size(), static_cast<std::size_t>(kFiles));
      ASSERT_LT(record_gone, steps.size()) << "the record stays";
      const std::size_t named = interval(links.front());
      EXPECT_TRUE(named == interval(last_entry) + 1 || named == interval(last_entry) + 2)
          << "files named " << named - interval(last_entry) << " flushes after the record's entries";
      for (const std::size_t i : links) EXPECT_EQ(interval(i), named) << "a file named at step " << i << ", a flush apart from the others";
      for (const std::size_t i : flags)
        EXPECT_EQ(interval(i), named + 1) << "a flag cleared at step " << i << ", not between the flush of the names and the next";
      EXPECT_GE(interval(record_gone), named + 2) << "the record went before the flags were on the disk";
    }
  }
}

// An import over several small forums commits them together, a flush of
// the one file system between each step and the next for all of them: every
// forum's blocks, index records and record are written before the first,
// every block 0 between the first and the second, identities and erases
// between the second and the third, and the records are erased after it.
// No forum flushes anything of its own.
TEST(OperationOrder, ImportOfManyForumsCommitsThemTogetherStepByStep) {
  Board b;
  b.dir.mkdir("STATE");
  b.settings.state_dir = b.dir / "STATE";
  b.settings.dupes = true;
  const std::vector<std::string> names = {"ALPHA", "BRAVO", "CHARLIE"};
  const std::vector<config::ForumRecord> forums = forums_named(b, names, [&](const std::string& name) {
    for (int n = 2; n < 2 + kFiles; ++n)
      b.dir.write("FIDO_" + name + "/" + std::to_string(n) + ".msg",
                  exchange::test::fido_msg("Ann", "All", name + std::to_string(n), std::string(static_cast<std::size_t>(150 * n), 'x') + "\r"));
  });
  std::vector<std::size_t> flushes;
  const std::vector<RecordedStep> steps = steps_of_pass<exchange::ImportPass>(b, forums, names, flushes);
  ASSERT_EQ(flushes.size(), 3u) << "blocks, then block 0, then erases: one flush each for the pass";
  const auto between = [&](std::size_t i, std::size_t after, std::size_t before) {
    return (after == SIZE_MAX || flushes[after] < i) && (before == SIZE_MAX || i < flushes[before]);
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string host = b.dir / ("HOST/" + name + ".MSG");
    const std::string history = b.dir / ("STATE/" + exchange::DupeHistory::file_name(name));
    std::size_t blocks = 0, tops = 0, records = 0, cleared = 0, known = 0, erased = 0;
    for (std::size_t i = 0; i < steps.size(); ++i) {
      const RecordedStep& s = steps[i];
      const bool write = s.step == FileStep::Write;
      if (write && s.path == host && s.offset > 0) {
        ++blocks;
        EXPECT_TRUE(between(i, SIZE_MAX, 0)) << "blocks written at step " << i;
      } else if (write && s.path == host && s.length == 127) {
        ++tops;
        EXPECT_TRUE(between(i, 0, 1)) << "block 0 written at step " << i;
      } else if (write && (s.path == host + ".NDX" || s.path == host + ".ONDRIX-IN")) {
        records += s.path == host + ".ONDRIX-IN";
        EXPECT_TRUE(between(i, SIZE_MAX, 0)) << s.path << " written at step " << i;
      } else if (write && s.path == history) {
        known += s.length / 8;
        EXPECT_TRUE(between(i, 1, 2)) << "an identity kept at step " << i;
      } else if (s.step == FileStep::Unlink && s.path.find("/FIDO_" + name + "/") != std::string::npos) {
        ++erased;
        EXPECT_TRUE(between(i, 1, 2)) << "erased at step " << i;
        EXPECT_EQ(known, static_cast<std::size_t>(kFiles)) << "a file erased before the identities were kept";
      } else if (s.step == FileStep::Unlink && s.path == host + ".ONDRIX-IN") {
        ++cleared;
        EXPECT_TRUE(between(i, 2, SIZE_MAX)) << "the record erased at step " << i;
      }
    }
    EXPECT_GE(blocks, 1u);
    EXPECT_EQ(tops, 1u);
    EXPECT_EQ(records, 1u);
    EXPECT_EQ(known, static_cast<std::size_t>(kFiles));
    EXPECT_EQ(erased, static_cast<std::size_t>(kFiles));
    EXPECT_EQ(cleared, 1u);
  }
}

// The dupe history takes an imported message's identity once block 0
// counts it on the disk and before its file is erased (a kill in between
// loses an identity, never a message), an exported one's once its file is
// linked; the serials are reserved before a MSGID goes out.
TEST(OperationOrder, IdentitiesGoInOnceTheMessageIsSafeAndBeforeItsFileGoes) {
  for (const bool import : {true, false}) {
    SCOPED_TRACE(import ? "IN" : "OUT");
    Board b;
    b.settings.batch_files = 3;
    b.dir.mkdir("STATE");
    b.settings.state_dir = b.dir / "STATE";
    b.settings.dupes = b.settings.msgid = true;
    const std::string history = b.dir / ("STATE/" + exchange::DupeHistory::file_name("GENERAL"));
    const std::string serials = b.dir / "STATE/ondrix.msgid";
    b.settings.serials = std::make_shared<exchange::MsgidSerials>(serials);
    if (import) fill_fido(b);
    else b.dir.write("HOST/GENERAL.MSG", flagged_base());
    testing::RecordingFileObserver recorder;
    RecordingProgress p;
    const exchange::ForumTally t = import ? exchange::import_forum(b.forum, b.settings, p)
                                          : exchange::export_forum(b.forum, b.settings, p);
    EXPECT_EQ(import ? t.imported : t.exported, static_cast<std::uint32_t>(kFiles));
    const std::vector<RecordedStep> steps = recorder.steps();

    const auto is = [](FileStep step, const std::string& path) {
      return [=](const RecordedStep& s) { return s.step == step && s.path == path; };
    };
    const auto in_fido = [](FileStep step) {
      return [=](const RecordedStep& s) { return s.step == step && s.path.find("/FIDO/") != std::string::npos; };
    };
    int kept = 0, gone = 0, linked = 0;
    for (std::size_t i = 0; i < steps.size(); ++i) {
      if (in_fido(FileStep::Unlink)(steps[i])) {
        EXPECT_LE(++gone, kept) << "a file erased before its identity was kept";
      }
      if (in_fido(FileStep::Link)(steps[i])) ++linked;
      if (!is(FileStep::Write, history)(steps[i])) continue;
      kept += static_cast<int>(steps[i].length / 8);  // a batch's identities go in one write
      if (import) {
        const std::size_t top = last_before(steps, i, [&](const RecordedStep& s) {
          return s.path == b.host_file() && s.step == FileStep::Write && s.offset == 0 && s.length == 127;
        });
        ASSERT_LT(top, steps.size()) << "an identity kept before block 0 counts its message";
        EXPECT_LT(top, last_before(steps, i, is(FileStep::Sync, b.host_file()))) << "before block 0 was flushed";
      } else {
        EXPECT_LE(kept, linked) << "an identity kept before its file was linked";
      }
    }
    EXPECT_EQ(kept, kFiles);
    if (!import) {
      const auto first_link =
          static_cast<std::size_t>(std::find_if(steps.begin(), steps.end(), in_fido(FileStep::Link)) - steps.begin());
      EXPECT_LT(last_before(steps, first_link, is(FileStep::Rename, serials)), first_link)
          << "a MSGID went out before its serial was reserved";
    }
  }
}

}  // namespace
}  // namespace ondrix::reliability
