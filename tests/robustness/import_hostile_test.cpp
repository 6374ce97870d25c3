// The import run fed directories of broken, random and mutated .MSG files,
// and bases whose numbers and tails are garbage: it must never crash, never
// lose or half-store a message, and leave a base the board can walk.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>

#include "runs/import_run.h"
#include "platform/file.h"
#include "robustness/hostile.h"
#include "testing/exchange_run.h"
#include "testing/fixed_bytes.h"

namespace ondrix::robustness {
namespace {

using exchange::HostHeader;
using exchange::mbf_to_double;
using exchange::test::Board;
using exchange::test::ChainedMessage;
using exchange::test::RecordingProgress;

// Lines of lower-case words (never a kludge, a SEEN-BY or a NUL) ended by
// CR, CR LF or a soft CR, `length` bytes long.
Bytes plain_body(Rng& rng, std::size_t length) {
  Bytes out;
  std::size_t line = 0;
  const std::size_t line_limit = rng.size(5, 160);
  while (out.size() < length) {
    if (line >= line_limit && rng.percent(30)) {
      out.push_back(0x0D);
      if (rng.percent(30)) out.push_back(0x0A);
      line = 0;
      continue;
    }
    if (rng.percent(3)) out.push_back(0x8D);
    const std::size_t word = rng.size(1, rng.percent(5) ? 90 : 9);
    for (std::size_t i = 0; i < word; ++i) out.push_back(static_cast<std::uint8_t>('a' + rng.below(26)));
    out.push_back(' ');
    line += word + 1;
  }
  out.resize(length);
  return out;
}

// What must survive the trip whatever the line breaking: every byte that is
// neither blank nor a line end, in order.
Bytes visible(std::span<const std::uint8_t> text) {
  Bytes out;
  for (std::uint8_t c : text)
    if (c != ' ' && c != 0x0D && c != 0x0A && c != 0x8D && c != 0xE3) out.push_back(c);
  return out;
}

Bytes message(const std::string& from, const Bytes& body, bool terminated = true) {
  Bytes out = exchange::test::fido_msg(from, "ALL", "Test " + from, "", 0,
                                       "22 Dec 26  01:56:59");
  out.insert(out.end(), body.begin(), body.end());
  if (terminated) out.push_back(0);
  return out;
}

// A FidoNet body ends at its first NUL.
std::span<const std::uint8_t> body_of(const Bytes& file) {
  const auto body = std::span(file).subspan(190);
  return body.first(static_cast<std::size_t>(std::find(body.begin(), body.end(), 0) - body.begin()));
}

std::string trimmed_field(std::span<const std::uint8_t> field) {
  std::string s(field.begin(), field.end());
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// Everything wrong with a base the import built from nothing: the chain of
// blocks must reach the end exactly, block 0 must count every message, and
// every index record must point at the header of its own number.
std::vector<std::string> base_faults(const Board& b, std::vector<ChainedMessage>& messages) {
  std::vector<std::string> faults;
  const Bytes host = b.host();
  const Bytes index = b.index();
  bool whole = false;
  messages = exchange::test::walk_chain(host, &whole);
  if (!whole) faults.push_back("the block chain does not end at the end of the file");
  const auto base = exchange::BaseHeader::from_bytes(host);
  const double n = static_cast<double>(messages.size());
  if (base.count() != n) faults.push_back("block 0 counts " + std::to_string(base.count()));
  if (!messages.empty() && (base.low() != 1 || base.high() != n))
    faults.push_back("block 0 numbers run from " + std::to_string(base.low()) + " to " +
                     std::to_string(base.high()));
  if (index.size() != 4 * messages.size())
    faults.push_back("the index holds " + std::to_string(index.size()) + " bytes");
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const HostHeader& h = messages[i].header;
    const std::string at = "message at " + std::to_string(messages[i].offset) + ": ";
    if (h.number() != static_cast<double>(i + 1)) faults.push_back(at + "number " + std::to_string(h.number()));
    if (h.block_count() < 2) faults.push_back(at + "no text block");
    if (h.export_flag() != ' ' || h.bytes()[HostHeader::kFlagByte] != 0xE1)
      faults.push_back(at + "flags not as imported");
    for (std::uint8_t c : messages[i].text)
      if (c == 0x00 || c == 0x01 || c == 0x0A || c == 0x0D || c == 0x8D) {
        faults.push_back(at + "text keeps byte " + std::to_string(c));
        break;
      }
    if (4 * i + 4 <= index.size()) {
      const double block = mbf_to_double(std::span<const std::uint8_t, 4>(index.data() + 4 * i, 4));
      if (block != static_cast<double>(messages[i].offset / 128 + 1))
        faults.push_back("index record " + std::to_string(i) + " points at block " + std::to_string(block));
    }
  }
  return faults;
}

struct Planted {
  std::string name;   // in FIDO/
  Bytes bytes;
  bool pristine = false;  // a well-formed message: it must go in, its text intact
  std::string from;
};

// One directory's worth of hostile files under distinct numbers from 2 up.
std::vector<Planted> hostile_directory(Rng& rng, int round) {
  std::vector<std::uint32_t> numbers;
  for (std::uint32_t n = 2; n < 70; ++n) numbers.push_back(n);
  for (std::size_t i = numbers.size(); i > 1; --i) std::swap(numbers[i - 1], numbers[rng.below(i)]);

  std::vector<Planted> out;
  std::size_t next = 0;
  auto add = [&](Bytes bytes, bool pristine = false, std::string from = "") {
    const std::uint32_t n = numbers[next++];
    out.push_back({std::to_string(n) + (rng.percent(50) ? ".msg" : ".MSG"), std::move(bytes), pristine, from});
  };
  auto valid = [&](std::size_t length, const std::string& from) { return message(from, plain_body(rng, length)); };

  add(rng.bytes(rng.size(0, 700)));                                        // random
  add(rng.bytes(rng.size(0, 189)));                                        // short, random
  { Bytes v = valid(300, "CUT"); v.resize(rng.size(0, 189)); add(v); }     // short, a cut message
  add(Bytes(189, 0));
  add(rng.bytes(190));                                                     // header only, random
  add(Bytes(rng.size(0, 1000), 0x00));                                     // NUL-filled
  add(Bytes(rng.size(0, 1000), 0xFF));                                     // 0xFF-filled
  for (int k = 0; k < 3; ++k) {                                            // mutated valid
    Bytes v = valid(rng.size(0, 2000), "MUT");
    for (std::size_t flips = rng.size(1, 12); flips > 0; --flips) v[rng.below(v.size())] = rng.byte();
    if (rng.percent(30)) v.resize(rng.size(0, v.size()));
    add(v);
  }
  { Bytes header_only = valid(0, "H190"); header_only.resize(190); add(header_only, true, "H190"); }
  for (int k = 0; k < 3; ++k) {                                            // well-formed, some long
    const std::string from = "F" + std::to_string(next);
    const std::size_t length = k == 0 ? rng.size(12800, 45000) : rng.size(0, 3000);
    add(message(from, plain_body(rng, length), rng.percent(70)), true, from);
  }
  if (round == 0) add(valid(1 << 20, "HUGE"), true, "HUGE");               // one huge body
  return out;
}

// Each broken message file is reported or stored whole, and the base stays walkable.
TEST(HostileImport, BrokenFilesAreReportedOrStoredWhole) {
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Rng rng(0x1A2B3C00u + static_cast<unsigned>(round));
    Board b;
    const std::vector<Planted> planted = hostile_directory(rng, round);
    for (const Planted& p : planted) b.dir.write("FIDO/" + p.name, p.bytes);
    // Neighbours the run must not touch: 1.MSG, names that are not numbers,
    // a directory named like a message, a file in the host directory.
    b.dir.write("FIDO/1.MSG", rng.bytes(250));
    b.dir.write("FIDO/07.msg", rng.bytes(250));
    b.dir.write("FIDO/x2.msg", rng.bytes(250));
    b.dir.write("FIDO/3.msg.bak", rng.bytes(250));
    b.dir.mkdir("FIDO/99.msg");
    b.dir.write("HOST/OTHER.MSG", rng.bytes(300));
    const auto before = snapshot(b.dir.path());

    RecordingProgress progress;
    const exchange::ForumTally tally = exchange::import_forum(b.forum, b.settings, progress);
    std::string problems;
    for (const std::string& m : progress.problems) problems += m + "\n";
    SCOPED_TRACE(problems);
    EXPECT_EQ(progress.begins, 1);
    EXPECT_EQ(progress.ends, 1);

    std::uint32_t erased = 0;
    std::set<std::string> planted_names;
    for (const Planted& p : planted) {
      SCOPED_TRACE(p.name + " of " + std::to_string(p.bytes.size()) + " bytes");
      planted_names.insert(p.name);
      const std::string path = b.fido(p.name);
      const bool named = problems.find(path) != std::string::npos;
      if (p.bytes.size() < 190 || !p.pristine) {
        if (std::filesystem::exists(path)) {
          EXPECT_EQ(testing::read_bytes(path), p.bytes);
          // Outgoing mail (Local without Sent) waits for the tosser quietly.
          const std::uint16_t attr =
              p.bytes.size() < 190 ? 0 : static_cast<std::uint16_t>(p.bytes[186] | p.bytes[187] << 8);
          const bool outgoing = (attr & 0x0100) != 0 && (attr & 0x0008) == 0;
          EXPECT_TRUE(named || outgoing) << "left without a word";
        } else {
          EXPECT_GE(p.bytes.size(), 190u) << "a short file was erased";
          ++erased;
        }
      } else {
        EXPECT_FALSE(std::filesystem::exists(path)) << "a well-formed message was not imported";
        EXPECT_FALSE(named);
        ++erased;
      }
    }
    EXPECT_EQ(tally.imported, erased);
    std::uint32_t private_mail = 0;
    for (const std::string& m : progress.problems) private_mail += m.find(" is private mail;") != std::string::npos;
    EXPECT_EQ(tally.failed + private_mail, progress.problems.size());

    // Nothing else in either directory changed.
    const auto after = snapshot(b.dir.path());
    for (const auto& [rel, bytes] : before) {
      if (rel.rfind("FIDO/", 0) == 0 && planted_names.count(rel.substr(5))) continue;
      if (rel == "HOST/GENERAL.MSG" || rel == "HOST/GENERAL.MSG.NDX") continue;
      ASSERT_TRUE(after.count(rel)) << rel << " vanished";
      EXPECT_EQ(after.at(rel), bytes) << rel << " changed";
    }
    for (const auto& [rel, bytes] : after)
      EXPECT_TRUE(before.count(rel) || rel == "HOST/GENERAL.MSG" || rel == "HOST/GENERAL.MSG.NDX")
          << rel << " appeared";

    std::vector<ChainedMessage> messages;
    EXPECT_THAT(base_faults(b, messages), ::testing::IsEmpty());
    EXPECT_GE(messages.size(), tally.imported);

    // Every well-formed message arrives whole, in order, over as many host
    // messages as it needs.
    for (const Planted& p : planted) {
      if (!p.pristine) continue;
      SCOPED_TRACE(p.name);
      Bytes stored;
      for (const ChainedMessage& m : messages)
        if (trimmed_field(m.header.from()) == p.from) stored.insert(stored.end(), m.text.begin(), m.text.end());
      const auto body = body_of(p.bytes);
      const Bytes want = visible(body), got = visible(stored);
      EXPECT_EQ(got.size(), want.size());
      EXPECT_TRUE(got == want) << "text differs";
    }
  }
}

// What a base must hold after a run that failed part-way: every message that
// block 0 counts is whole, numbered in turn and found through its index
// record. A torn message behind them, which no count or record names, may stay.
std::vector<std::string> counted_faults(const Board& b, std::vector<ChainedMessage>& counted) {
  std::vector<std::string> faults;
  const Bytes host = b.host();
  const Bytes index = b.index();
  const auto chain = exchange::test::walk_chain(host);
  const auto base = exchange::BaseHeader::from_bytes(host);
  counted.clear();
  const auto count = static_cast<std::size_t>(base.count());
  if (base.count() != static_cast<double>(count) || count > chain.size())
    return {"block 0 counts " + std::to_string(base.count()) + " of " + std::to_string(chain.size())};
  if (count > 0 && (base.low() != 1 || base.high() != static_cast<double>(count)))
    faults.push_back("block 0 numbers do not run from 1 to the count");
  if (index.size() < 4 * count) faults.push_back("the index misses counted messages");
  for (std::size_t r = 0; r < count && 4 * r + 4 <= index.size(); ++r) {
    const double block = mbf_to_double(std::span<const std::uint8_t, 4>(index.data() + 4 * r, 4));
    const auto at = std::find_if(chain.begin(), chain.end(), [&](const ChainedMessage& m) {
      return static_cast<double>(m.offset / 128 + 1) == block;
    });
    if (at == chain.end()) {
      faults.push_back("index record " + std::to_string(r) + " points at no whole message");
      continue;
    }
    if (at->header.number() != static_cast<double>(r + 1)) faults.push_back("record " + std::to_string(r) + " finds another number");
    counted.push_back(*at);
  }
  return faults;
}

// The disk fills part-way through a run over a hostile directory; a second
// run with room must bring in everything, each message whole, and at most the
// one in flight when the disk filled may show its first parts twice.
TEST(HostileImport, DiskFullPartWayThenARerunLosesNothing) {
  for (int round = 1; round <= 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Rng rng(0xD15CF000u + static_cast<unsigned>(round));
    Board b;
    const std::vector<Planted> planted = hostile_directory(rng, round);
    for (const Planted& p : planted) b.dir.write("FIDO/" + p.name, p.bytes);
    const auto limit = static_cast<rlim_t>(rng.size(1000, 50000));
    ASSERT_EQ(testing::run_in_child([&] {
      RecordingProgress progress;
      exchange::import_forum(b.forum, b.settings, progress);
      return 0;
    }, {.unprivileged = false, .file_size_limit = limit}), 0);

    std::vector<ChainedMessage> counted;
    EXPECT_THAT(counted_faults(b, counted), ::testing::IsEmpty()) << "after the disk filled";
    for (const Planted& p : planted)
      if (std::filesystem::exists(b.fido(p.name))) {
        EXPECT_EQ(testing::read_bytes(b.fido(p.name)), p.bytes) << p.name;
      }

    RecordingProgress progress;
    exchange::import_forum(b.forum, b.settings, progress);
    EXPECT_THAT(counted_faults(b, counted), ::testing::IsEmpty()) << "after the second run";
    std::size_t twice = 0;
    for (const Planted& p : planted) {
      if (!p.pristine) continue;
      SCOPED_TRACE(p.name);
      EXPECT_FALSE(std::filesystem::exists(b.fido(p.name)));
      Bytes stored;
      for (const ChainedMessage& m : counted)
        if (trimmed_field(m.header.from()) == p.from) stored.insert(stored.end(), m.text.begin(), m.text.end());
      const Bytes want = visible(body_of(p.bytes)), got = visible(stored);
      ASSERT_GE(got.size(), want.size());
      const std::size_t extra = got.size() - want.size();
      EXPECT_TRUE(extra <= want.size() &&
                  std::equal(want.begin(), want.end(), got.begin() + static_cast<std::ptrdiff_t>(extra)) &&
                  std::equal(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(extra), want.begin()))
          << "text lost or mangled";
      if (extra != 0) ++twice;
    }
    EXPECT_LE(twice, 1u);
  }
}

// Block 0 and the tail of an existing base as another program or a killed
// run may leave them.
struct BaseCase {
  const char* name;
  std::function<Bytes(Rng&, Bytes&)> make;  // host file; fills the index
};

Bytes mbf_of(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t e) { return {b0, b1, b2, e}; }

// A sound base of three messages with its index.
Bytes sound_base(Bytes& index) {
  using exchange::test::append;
  using exchange::test::host_message;
  Bytes host = exchange::test::base_block(3, 1, 3, 0x5A);
  index.clear();
  for (int n = 1; n <= 3; ++n) {
    const exchange::Mbf v = exchange::index_value(host.size());
    index.insert(index.end(), v.begin(), v.end());
    append(host, host_message(n, "OLD", "OLD " + std::to_string(n), std::string(static_cast<std::size_t>(100 * n), 'o'), false));
  }
  return host;
}

Bytes with_numbers(Bytes host, const Bytes& high, const Bytes& low, const Bytes& count) {
  std::copy(high.begin(), high.end(), host.begin());
  std::copy(low.begin(), low.end(), host.begin() + 4);
  std::copy(count.begin(), count.end(), host.begin() + 8);
  return host;
}

const std::vector<BaseCase>& base_cases() {
  static const std::vector<BaseCase> cases = {
      {"exponent 0xFF everywhere",
       [](Rng& r, Bytes& ix) { return with_numbers(sound_base(ix), mbf_of(r.byte(), r.byte(), r.byte(), 0xFF),
                                                    mbf_of(r.byte(), r.byte(), r.byte(), 0xFF),
                                                    mbf_of(r.byte(), r.byte(), r.byte(), 0xFF)); }},
      {"negative high", [](Rng&, Bytes& ix) { return with_numbers(sound_base(ix), mbf_of(0, 0, 0xA0, 0x83),
                                                                   mbf_of(0, 0, 0, 0x81), mbf_of(0, 0, 0, 0x82)); }},
      {"negative low", [](Rng&, Bytes& ix) { return with_numbers(sound_base(ix), mbf_of(0, 0, 0x40, 0x82),
                                                                  mbf_of(0, 0, 0x80, 0x81), mbf_of(0, 0, 0x40, 0x82)); }},
      {"fractions", [](Rng&, Bytes& ix) { return with_numbers(sound_base(ix), mbf_of(0, 0, 0x60, 0x82),
                                                               mbf_of(0, 0, 0x40, 0x81), mbf_of(0, 0, 0, 0x80)); }},
      {"random numbers", [](Rng& r, Bytes& ix) { return with_numbers(sound_base(ix), r.bytes(4), r.bytes(4), r.bytes(4)); }},
      {"torn last message", [](Rng& r, Bytes& ix) {
         Bytes host = sound_base(ix);
         Bytes torn = exchange::test::host_message(4, "TORN", "TORN", std::string(600, 't'), false);
         torn.resize(r.size(10, torn.size() - 1));
         exchange::test::append(host, torn);
         return host; }},
      {"random tail", [](Rng& r, Bytes& ix) {
         Bytes host = sound_base(ix);
         exchange::test::append(host, r.bytes(r.size(1, 1500)));
         return host; }},
      {"random file, random index", [](Rng& r, Bytes& ix) {
         ix = r.bytes(4 * r.size(0, 8));
         return r.bytes(r.size(0, 1200)); }},
  };
  return cases;
}

// Where the first of the `imported` newest messages of `host` begins, by its index record.
std::size_t first_new_offset(const Bytes& host, const Bytes& ndx, std::size_t imported) {
  const auto top = exchange::BaseHeader::from_bytes(host);
  const double number = top.high() - static_cast<double>(imported - 1);
  const auto at = static_cast<std::size_t>(std::trunc(number) - std::trunc(top.low())) * 4;
  if (at + 4 > ndx.size()) return 0;
  return static_cast<std::size_t>(mbf_to_double(std::span<const std::uint8_t, 4>(ndx.data() + at, 4)) - 1) * 128;
}

TEST(HostileImport, GarbageInAnExistingBaseNeverCostsAMessageOrAnOldByte) {
  for (const BaseCase& c : base_cases()) {
    for (int round = 0; round < 6; ++round) {
      SCOPED_TRACE(std::string(c.name) + ", round " + std::to_string(round));
      Rng rng(0x5EED0000u + static_cast<unsigned>(round) * 7919u + static_cast<unsigned>(c.name[0]));
      Board b;
      Bytes index;
      const Bytes host = c.make(rng, index);
      b.dir.write("HOST/GENERAL.MSG", host);
      b.dir.write("HOST/GENERAL.MSG.NDX", index);
      std::vector<Planted> planted;
      for (std::uint32_t n = 2; n <= 4; ++n) {
        const std::string from = "F" + std::to_string(n);
        planted.push_back({std::to_string(n) + ".msg", message(from, plain_body(rng, rng.size(0, 900))), true, from});
        b.dir.write("FIDO/" + planted.back().name, planted.back().bytes);
      }

      RecordingProgress progress;
      const exchange::ForumTally tally = exchange::import_forum(b.forum, b.settings, progress);
      std::string problems;
      for (const std::string& m : progress.problems) problems += m + "\n";
      SCOPED_TRACE(problems);

      // Each message file is either gone into the base or still there as it was, with a word why.
      std::vector<const Planted*> imported;
      for (const Planted& p : planted) {
        if (std::filesystem::exists(b.fido(p.name))) {
          EXPECT_EQ(testing::read_bytes(b.fido(p.name)), p.bytes) << p.name;
          EXPECT_FALSE(progress.problems.empty()) << p.name << " left without a word";
        } else {
          imported.push_back(&p);
        }
      }
      ASSERT_EQ(tally.imported, imported.size());

      // Only bytes 0 to 126 of block 0 may change among the old bytes that
      // stay; what is cut lies behind every message block 0 counts.
      const Bytes after = b.host();
      const auto old_top = exchange::BaseHeader::from_bytes(host);
      const std::size_t kept = imported.empty() ? after.size() : first_new_offset(after, b.index(), imported.size());
      ASSERT_LE(kept, host.size() < 128 ? 128 : host.size());
      for (std::size_t i = 127; i < std::min(kept, host.size()); ++i)
        ASSERT_EQ(after[i], host[i]) << "old byte " << i << " overwritten";
      for (std::size_t r = 0; old_top.low() >= 1 && old_top.high() >= old_top.low() && r + 4 <= index.size() &&
                              r / 4 <= static_cast<std::size_t>(old_top.high() - old_top.low());
           r += 4) {
        const double block = mbf_to_double(std::span<const std::uint8_t, 4>(index.data() + r, 4));
        if (block < 2 || block != std::trunc(block) || (block - 1) * 128 + 128 > static_cast<double>(host.size())) continue;
        const auto at = static_cast<std::size_t>(block - 1) * 128;
        if (testing::from_bytes<HostHeader>(host, at).number() == old_top.low() + static_cast<double>(r / 4)) {
          EXPECT_LE(at + 128, kept) << "a counted message was cut";
        }
      }
      if (imported.empty()) continue;

      // The new messages follow one another to the end of the file, each
      // numbered up to the high number and found through the index.
      const auto base = exchange::BaseHeader::from_bytes(after);
      const Bytes ndx = b.index();
      std::uint64_t expect_at = 0;
      for (std::size_t k = 0; k < imported.size(); ++k) {
        SCOPED_TRACE(imported[k]->name);
        const double number = base.high() - static_cast<double>(imported.size() - 1 - k);
        const double record = std::trunc(number) - std::trunc(base.low());
        ASSERT_GE(record, 0);
        const auto at = static_cast<std::size_t>(record) * 4;
        ASSERT_LE(at + 4, ndx.size());
        const double block = mbf_to_double(std::span<const std::uint8_t, 4>(ndx.data() + at, 4));
        ASSERT_GE(block, 2);
        const auto offset = static_cast<std::uint64_t>(block - 1) * 128;
        if (k != 0) {
          EXPECT_EQ(offset, expect_at);
        }
        ASSERT_LE(offset + 128, after.size());
        const HostHeader h = testing::from_bytes<HostHeader>(after, offset);
        EXPECT_EQ(h.number(), number);
        EXPECT_EQ(trimmed_field(h.from()), imported[k]->from);
        expect_at = offset + 128 * (1 + h.text_blocks());
        ASSERT_LE(expect_at, after.size());
        const auto body = body_of(imported[k]->bytes);
        EXPECT_TRUE(visible(std::span(after).subspan(offset + 128, expect_at - offset - 128)) == visible(body));
      }
      EXPECT_EQ(expect_at, after.size()) << "bytes behind the last new message";
    }
  }
}

// An MBF single holds whole numbers only up to 2^24: one more message fits,
// the next would share its number and take over its index record.
TEST(HostileImport, NumberingStopsAtTheLastWholeMbfNumber) {
  Board b;
  Bytes index;
  const auto h = exchange::int_to_mbf(16777215);
  const Bytes host = with_numbers(sound_base(index), Bytes(h.begin(), h.end()), mbf_of(0, 0, 0, 0x81),
                                  mbf_of(0, 0, 0x40, 0x82));
  b.dir.write("HOST/GENERAL.MSG", host);
  b.dir.write("HOST/GENERAL.MSG.NDX", index);
  for (int n = 2; n <= 4; ++n)
    b.dir.write("FIDO/" + std::to_string(n) + ".msg", message("F" + std::to_string(n), testing::bytes_of("hi\r")));

  RecordingProgress progress;
  const exchange::ForumTally tally = exchange::import_forum(b.forum, b.settings, progress);
  EXPECT_EQ(tally.imported, 1u);
  EXPECT_FALSE(std::filesystem::exists(b.fido("2.msg")));
  EXPECT_TRUE(std::filesystem::exists(b.fido("3.msg")));
  EXPECT_TRUE(std::filesystem::exists(b.fido("4.msg")));
  EXPECT_THAT(progress.problems, ::testing::Contains(::testing::HasSubstr("16777216")));

  const Bytes after = b.host();
  ASSERT_EQ(after.size(), host.size() + 256);
  const auto base = exchange::BaseHeader::from_bytes(after);
  EXPECT_EQ(base.high(), 16777216.0);
  const HostHeader last = testing::from_bytes<HostHeader>(std::span(after).subspan(host.size(), 128));
  EXPECT_EQ(last.number(), 16777216.0);
  // Record 16777215 is the only one written, and it points at that message.
  const platform::File ndx(b.index_file(), platform::File::Mode::ReadOnly);
  EXPECT_EQ(ndx.size(), 4ull * 16777216);
  std::array<std::uint8_t, 4> record{};
  ASSERT_EQ(ndx.read_at(4ull * 16777215, record), 4u);
  EXPECT_EQ(mbf_to_double(record), static_cast<double>(host.size() / 128 + 1));
}

}  // namespace
}  // namespace ondrix::robustness
