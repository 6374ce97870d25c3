#include "hostbase/host_base.h"

#include "hostbase/base_survey.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "testing/fixed_bytes.h"
#include "testing/host_bytes.h"

namespace ondrix::exchange {
namespace {

using namespace test;

// Where the next message goes after whatever an earlier run or the board
// left: behind the last message block 0 counts, with anything after it cut.
TEST(HostBase, NextMessageGoesBehindTheLastCountedMessage) {
  Bytes one = base_block(1, 1, 1);
  append(one, host_message(1, "A", "ONE", "first", false));  // blocks 1-2, ends at 384
  Bytes torn = one;
  Bytes cut = host_message(2, "B", "TWO", std::string(300, 't'), false);  // 4 blocks
  cut.resize(256);                                                        // killed after 2
  append(torn, cut);
  Bytes orphan = one;
  append(orphan, host_message(2, "B", "TWO", "whole but never counted", false));
  Bytes partial_block = one;
  partial_block.resize(one.size() + 6, 0);  // too short even to hold a block count
  // Block 0 of an odd board: no counted number to go by, so whole messages stay.
  Bytes odd = base_block(7, 0, 2);
  append(odd, host_message(1, "A", "ONE", "first", false));
  append(odd, host_message(2, "B", "TWO", "second", false));
  Bytes empty_base_with_orphan = base_block(0, 0, 0);
  append(empty_base_with_orphan, host_message(1, "A", "ONE", "never counted", false));

  struct Case {
    const char* name;
    Bytes host;
    Bytes index;
    std::uint64_t append_at;
  };
  const std::vector<Case> cases = {
      {"consistent base and index", one, index_of({2}), 384},
      {"torn last message, index behind it", torn, index_of({2}), 384},
      {"torn last message, no index", torn, {}, 384},
      {"whole message block 0 does not count", orphan, index_of({2}), 384},
      {"uncounted message with its index record", orphan, index_of({2, 4}), 384},
      {"index pointing nowhere", one, index_of({40}), 384},
      {"partial block at the end", partial_block, index_of({2}), 384},
      {"no counted number, whole messages", odd, {}, 128 + 512},
      {"empty base with a message behind block 0", empty_base_with_orphan, {}, 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostFiles b;
    b.dir.write("HOST/GENERAL.MSG", c.host);
    if (!c.index.empty()) b.dir.write("HOST/GENERAL.MSG.NDX", c.index);
    // CHECK's survey foretells the mend: where it cuts, and whether it rebuilds.
    const BaseSurvey survey = survey_base(b.host_file(), b.index_file(), 0);
    EXPECT_EQ(survey.next_offset, c.append_at);
    EXPECT_EQ(survey.tail_bytes(), c.host.size() > c.append_at ? c.host.size() - c.append_at : 0);
    {
      HostBase base = HostBase::open_for_import(b.host_file(), b.index_file(), 0);
      const bool rebuilt = !base.mend().empty();
      EXPECT_EQ(rebuilt, survey.records_present < survey.records && survey.records_rebuilt > 0);
      const Bytes message = host_message(3, "C", "NEW", "x", false);
      const HostHeader h = testing::from_bytes<HostHeader>(message);
      EXPECT_EQ(base.append(h, std::span(message).subspan(128)), c.append_at);
      base.write_appended();
    }
    const Bytes after = b.host();
    ASSERT_EQ(after.size(), c.append_at + 256);
    EXPECT_TRUE(std::equal(after.begin(), after.begin() + static_cast<std::ptrdiff_t>(c.append_at), c.host.begin()))
        << "a kept byte changed";
    bool whole = false;
    const auto chain = walk_chain(after, &whole);
    EXPECT_TRUE(whole);
    EXPECT_EQ(chain.back().offset, c.append_at);
    // No index record is left behind the last counted number.
    const double high = BaseHeader::from_bytes(after).high(), low = BaseHeader::from_bytes(after).low();
    if (low >= 1) {
      EXPECT_LE(b.index().size(), static_cast<std::size_t>(high - low + 1) * 4);
    }
  }
}

// Header block numbers past 2^24 are no longer exact in the index's MBF.
TEST(HostBase, BlockNumbersPastTwoToTheTwentyFourthDoNotFit) {
  HostFiles b;
  // The last counted message takes block number 2^24 - 1 and 2^24; the next would be 2^24 + 1.
  const std::uint64_t last_at = (16777216ull - 2) * 128;
  Bytes head = base_block(1, 1, 1);
  b.dir.write("HOST/GENERAL.MSG", head);
  {
    platform::File f(b.host_file(), platform::File::Mode::ReadWrite);
    const Bytes message = host_message(1, "A", "ONE", "x", false);
    f.write_at(last_at, message);
  }
  b.dir.write("HOST/GENERAL.MSG.NDX", index_of({16777216 - 1}));
  HostBase base = HostBase::open_for_import(b.host_file(), b.index_file(), 0);
  EXPECT_TRUE(base.mend().empty());
  EXPECT_EQ(base.next_offset(), 16777216ull * 128);
  EXPECT_FALSE(base.next_block_fits());
}

TEST(HostBase, RefusesFilesWithNoSoundPlaceForAMessage) {
  for (const Bytes& host : {Bytes(126, 0), Bytes{}}) {
    HostFiles b;
    b.dir.write("HOST/GENERAL.MSG", host);
    EXPECT_THROW(HostBase::open_for_import(b.host_file(), b.index_file(), 0), platform::IoError);
    EXPECT_EQ(b.host(), host);
  }
}

TEST(HostBase, BaseHeaderRewriteLeavesByte127Alone) {
  HostFiles b;
  Bytes block = base_block(3, 1, 3, 0xAA);
  b.dir.write("HOST/GENERAL.MSG", block);
  b.dir.write("HOST/GENERAL.MSG.NDX", Bytes{});
  HostBase base = HostBase::open_for_import(b.host_file(), b.index_file(), 0);
  BaseHeader top = base.base_header();
  top.set_high(4);
  top.bytes()[127] = 0x00;
  base.commit(top, true);
  Bytes expected = block;
  put_mbf(expected, 0, 4);
  EXPECT_EQ(b.host(), expected);
}

}  // namespace
}  // namespace ondrix::exchange
