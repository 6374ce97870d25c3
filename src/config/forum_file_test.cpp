/*
 * Exercises loading and saving of ONDRIX.DAT on files in temporary directories, comparing whole
 * byte images so that the bytes behind the strings count too. forum() and file_of() build the
 * records and the expected files, and renamed_first() makes the edited copy that a guarded save
 * writes. The tests move from reading, through plain saves, to saves that must first find the file
 * as it was read. The last one runs two saving child processes against each other while the parent
 * reads, then rebuilds the order of the saves from their logs.
 */
#include "config/forum_file.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/file.h"
#include "platform/io_error.h"
#include "testing/fixed_bytes.h"
#include "testing/forum_file_bytes.h"
#include "testing/subprocess.h"
#include "testing/temp_dir.h"

namespace ondrix::config {
namespace {

using testing::bytes_of;
using testing::read_bytes;
using testing::TempDir;

// Everything but the name's length byte and characters keeps the filler, numbers and the other
// length bytes included. forum("ONE", 0x11) is 3, 'O', 'N', 'E' and then 1285 bytes of 0x11, so a
// save that lost or cleared them would show.
ForumRecord forum(const std::string& name, std::uint8_t filler) {
  std::vector<std::uint8_t> raw(ForumRecord::kSize, filler);  // bytes behind the strings too
  ForumRecord r = testing::from_bytes<ForumRecord>(raw);
  r.set_area_name(name);
  return r;
}

// A `tail` below 1289 makes the incomplete last record that loading has to ignore.
std::vector<std::uint8_t> file_of(const std::vector<ForumRecord>& records, std::size_t tail = 0) {
  return testing::forum_file_bytes(records, tail, 0x5A);
}

TEST(ForumFile, LoadsWholeRecordsInFileOrder) {
  const std::vector<ForumRecord> two = {forum("ONE", 0x11), forum("TWO", 0x22)};
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::vector<std::string> names;
  };
  // The sizes sit around the record boundary: 1288 bytes is one short of a record, and 2 * 1289 +
  // 100 = 2678 bytes still holds only two.
  const Case cases[] = {
      {"0 bytes", {}, {}},
      {"shorter than one record", std::vector<std::uint8_t>(1288, 1), {}},
      {"2 records plus 100 bytes", file_of(two, 100), {"ONE", "TWO"}},
      {"exactly 2 records", file_of(two), {"ONE", "TWO"}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("ONDRIX.DAT", c.bytes);
    ForumLists lists;
    LoadResult result = load_forum_file(dir / "ONDRIX.DAT", lists);
    EXPECT_FALSE(result.append_failed) << c.name;
    EXPECT_EQ(lists.names(), c.names) << c.name;
    // Stops the test on a wrong count, since the loop below would otherwise ask for records that
    // are not there. Records count from 1, `two` from 0.
    ASSERT_EQ(lists.record_count(), c.names.size()) << c.name;
    for (std::size_t i = 0; i < c.names.size(); ++i) EXPECT_EQ(lists.record(i + 1), two[i]) << c.name;
  }
  ForumLists lists;
  EXPECT_THROW(load_forum_file("/nonexistent/ONDRIX.DAT", lists), platform::IoError);
}

// How the file is replaced safely is the atomic file's; here: what is written
// and how a failure reaches the caller.
TEST(ForumFile, SaveWritesTheListOrTellsWhyNot) {
  TempDir dir;
  const std::string path = dir / "ONDRIX.DAT";
  // The old file is longer (3 * 1289 + 7 = 3874 bytes) than the new one (2578), so writing over
  // its start without shortening it would fail the comparison.
  dir.write("ONDRIX.DAT", file_of({forum("OLD1", 1), forum("OLD2", 2), forum("OLD3", 3)}, 7));
  ForumLists lists;
  lists.append(forum("A", 0xA0));
  lists.append(forum("B", 0xB0));
  Result<void> saved = save_forum_file(path, lists);
  EXPECT_TRUE(saved) << saved.error();
  EXPECT_EQ(read_bytes(path), file_of({forum("A", 0xA0), forum("B", 0xB0)}));

  // No forums is a valid list: the save succeeds and leaves a file of 0 bytes.
  ForumLists none;
  EXPECT_TRUE(save_forum_file(path, none));
  EXPECT_TRUE(read_bytes(path).empty());

  // A regular file cannot be renamed over a directory, so this save fails whatever rights the test
  // runs with.
  dir.mkdir("DIR.DAT");
  saved = save_forum_file(dir / "DIR.DAT", lists);
  EXPECT_FALSE(saved);
  EXPECT_NE(saved.error().find(dir / "DIR.DAT"), std::string::npos) << saved.error();
  EXPECT_TRUE(platform::is_directory(dir / "DIR.DAT"));
}

// The lists as loaded, with the first forum renamed.
ForumLists renamed_first(const ForumLists& loaded, const std::string& name) {
  ForumLists out;
  for (std::size_t i = 1; i <= loaded.count(); ++i) {
    ForumRecord r = loaded.record(i);
    // Only the length byte and the new characters change. A new name shorter than the old one
    // would leave old characters behind it, and the result would no longer equal a fresh
    // forum(name, filler); the names used here are at least as long.
    if (i == 1) r.set_area_name(name);
    out.append(r);
  }
  return out;
}

// Sorted because a directory is listed in no particular order.
std::vector<std::string> files_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A save replaces the file only while it still holds what was read; what
// another program wrote in between is never overwritten.
TEST(ForumFile, SaveReplacesOnlyTheVersionItRead) {
  struct Case {
    const char* meanwhile;
    std::function<void(TempDir&)> change;
    bool saved;
  };
  const std::vector<std::uint8_t> theirs = file_of({forum("THEIRS", 0x33)});
  // What counts is the content, so writing the same bytes again does not block the save. One byte
  // more gives 2586 bytes, still two whole records: the comparison has to cover the ignored tail
  // as well, not just the forums.
  const Case cases[] = {
      {"nothing", [](TempDir&) {}, true},
      {"the same bytes written again", [](TempDir& d) { d.write("ONDRIX.DAT", read_bytes(d / "ONDRIX.DAT")); }, true},
      {"another program's forums", [&](TempDir& d) { d.write("ONDRIX.DAT", theirs); }, false},
      {"one byte more", [](TempDir& d) {
         auto b = read_bytes(d / "ONDRIX.DAT");
         b.push_back(0);
         d.write("ONDRIX.DAT", b);
       }, false},
      {"the file removed", [](TempDir& d) { std::filesystem::remove(d / "ONDRIX.DAT"); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.meanwhile);
    TempDir dir;
    const std::string path = dir / "ONDRIX.DAT";
    dir.write("ONDRIX.DAT", file_of({forum("A", 0xA0), forum("B", 0xB0)}, 7));
    ForumLists lists;
    const LoadResult loaded = load_forum_file(path, lists);
    // The 7 tail bytes belong to `as_read` although no record in `lists` comes from them.
    EXPECT_EQ(loaded.as_read, read_bytes(path));
    c.change(dir);
    // Taken after the change and before the save, so that a refused save can be shown to have left
    // the other program's state alone, a missing file included.
    const bool present = std::filesystem::exists(path);
    const std::vector<std::uint8_t> before = present ? read_bytes(path) : std::vector<std::uint8_t>{};
    const auto saved = save_forum_file(path, renamed_first(lists, "MINE"), loaded.as_read);
    EXPECT_EQ(bool(saved), c.saved) << (saved ? "" : saved.error().message);
    if (c.saved) {
      // The tail is gone: a save writes whole records only, here 2578 bytes.
      EXPECT_EQ(read_bytes(path), file_of({forum("MINE", 0xA0), forum("B", 0xB0)}));
    } else {
      EXPECT_TRUE(saved.error().changed_elsewhere);
      EXPECT_NE(saved.error().message.find("changed by another program"), std::string::npos) << saved.error().message;
      EXPECT_EQ(std::filesystem::exists(path), present);
      if (present) {
        EXPECT_EQ(read_bytes(path), before);
      }
    }
    // With the file removed the directory must stay empty, so a refused save may not create the
    // file anew either.
    EXPECT_EQ(files_in(dir.path()), present || c.saved ? std::vector<std::string>{"ONDRIX.DAT"}
                                                       : std::vector<std::string>{})
        << "no temporary file is left";
  }
}

// Two SET sessions saving over and over, each from what it last read, and a
// reader beside them: no read sees a torn file, no save fails for any reason
// but the other's change, and the saves that succeeded form one unbroken
// history, so none was silently replaced.
TEST(ForumFile, TwoSaversAndAReaderNeverTearOrLoseASave) {
  constexpr int kRecords = 200;
  constexpr int kRounds = 150;
  TempDir dir;
  const std::string path = dir / "ONDRIX.DAT";
  std::vector<ForumRecord> records;
  // No name is empty, which the reader's check below relies on. The first forum's name serves as
  // the version mark of the whole file.
  for (int i = 0; i < kRecords; ++i) records.push_back(forum(i == 0 ? "INIT" : std::string("F").append(std::to_string(i)), 0x40));
  dir.write("ONDRIX.DAT", file_of(records));
  const std::uint64_t whole = static_cast<std::uint64_t>(kRecords) * ForumRecord::kSize;

  auto saver = [&](int id) {
    // `id` is copied because it is a parameter of the outer lambda and gone when the inner one
    // runs; the rest refers to locals of the test, which outlive both.
    return [&, id] {
      std::FILE* log = std::fopen((dir / ("saver" + std::to_string(id))).c_str(), "w");
      if (!log) return 2;
      // Exit codes tell the parent what went wrong: 2 log not opened, 3 wrong number of forums
      // read, 4 a save failed for another reason than a change, 5 log not written out.
      int status = 0;
      for (int k = 0; k < kRounds && status == 0; ++k) {
        // A fresh list each round, since loading appends to what is there.
        ForumLists lists;
        const LoadResult loaded = load_forum_file(path, lists);
        if (lists.count() != kRecords) status = 3;
        const std::string base = lists.count() ? lists.name(1) : "";
        // Unique over both savers and all rounds, from S1-0 to S2-149, so a name stands for
        // exactly one save.
        const std::string mine = std::string("S").append(std::to_string(id)).append("-").append(std::to_string(k));
        const auto saved = save_forum_file(path, renamed_first(lists, mine), loaded.as_read);
        if (saved) {
          // One line per successful save: the version replaced, then the new one. A save refused
          // because of the other's change logs nothing, and the next round reads again.
          std::fprintf(log, "%s %s\n", base.c_str(), mine.c_str());
        } else if (!saved.error().changed_elsewhere) {
          std::fprintf(log, "ERROR %s\n", saved.error().message.c_str());
          status = 4;
        }
      }
      // Closing writes out the buffered lines; if that failed, the chain built from the log would
      // have gaps.
      return std::fclose(log) == 0 ? status : 5;
    };
  };
  // Two processes, not threads: fcntl locks belong to a process, so threads of one process would
  // not keep each other out.
  const pid_t one = testing::start_child(saver(1));
  const pid_t two = testing::start_child(saver(2));

  int reads = 0, torn = 0;
  int status_one = -1, status_two = -1;
  while (status_one < 0 || status_two < 0) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ++reads;
    // The size is tested first, so the span over the first record is formed only when the bytes
    // are there.
    if (got.size() != whole || testing::from_bytes<ForumRecord>(std::span(reinterpret_cast<const std::uint8_t*>(got.data()),
                                                                 ForumRecord::kSize)).area_name().empty())
      ++torn;
    int st = 0;
    // WNOHANG keeps the parent reading while the savers work, instead of waiting for one to end.
    if (status_one < 0 && ::waitpid(one, &st, WNOHANG) == one) status_one = testing::exit_code_of(st);
    if (status_two < 0 && ::waitpid(two, &st, WNOHANG) == two) status_two = testing::exit_code_of(st);
  }
  EXPECT_EQ(status_one, 0);
  EXPECT_EQ(status_two, 0);
  EXPECT_EQ(torn, 0) << "of " << reads << " reads";

  // Every successful save names the version it replaced: one chain from INIT.
  std::map<std::string, std::string> next;
  int successes = 0;
  for (const char* log : {"saver1", "saver2"}) {
    std::ifstream in(dir / log);
    std::string base, mine;
    while (in >> base >> mine) {
      ASSERT_NE(base, "ERROR") << mine;
      // A second entry for the same base means two saves both replaced that version, so one of
      // them was lost.
      EXPECT_TRUE(next.emplace(base, mine).second) << base << " was replaced twice";
      ++successes;
    }
  }
  std::string at = "INIT";
  int steps = 0;
  // Follows for example INIT, S1-0, S2-0, S2-1 until no save names the current version as its
  // base. Fewer steps than successes means some save started from a version outside this chain.
  while (next.count(at)) {
    at = next[at];
    ++steps;
  }
  EXPECT_GT(successes, 1);
  EXPECT_EQ(steps, successes) << "a save left the chain";
  ForumLists final_lists;
  (void)load_forum_file(path, final_lists);
  EXPECT_EQ(final_lists.name(1), at) << "the last save in the chain is what the file holds";
  EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"ONDRIX.DAT", "saver1", "saver2"}));
}

}  // namespace
}  // namespace ondrix::config
