/*
 * Checks on disk where a base opened for import puts its next message and which bytes it may
 * touch. Each test lays out a message file in a fresh Board, some with an index, opens it with a
 * lock wait of 0 and compares the bytes afterwards. The starting files are consistent, torn,
 * uncounted or too damaged to accept.
 */
#include "exchange/host_base.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/exchange_run.h"

namespace ondrix::exchange {
namespace {

using namespace test;

// Each record is a 4-byte MBF number holding a block number counted from 1, so the header at
// offset 128 is block 2.
Bytes index_of(std::initializer_list<int> blocks) {
  Bytes out(blocks.size() * 4);
  std::size_t at = 0;
  for (int b : blocks) {
    put_mbf(out, at, b);
    at += 4;
  }
  return out;
}

// Where the next message goes after whatever an earlier run or the board left.
TEST(HostBase, NextMessageGoesBehindTheChainWithoutOverwritingAByte) {
  Bytes one = base_block(1, 1, 1);
  append(one, host_message(1, "A", "ONE", "first", false));  // blocks 1-2, ends at 384
  Bytes torn = one;
  Bytes cut = host_message(2, "B", "TWO", std::string(300, 't'), false);  // 4 blocks
  // The file now ends at 640 while the header still claims 4 blocks, so the next message belongs
  // at 384 + 512 = 896.
  cut.resize(256);                                                        // killed after 2
  append(torn, cut);
  Bytes orphan = one;
  append(orphan, host_message(2, "B", "TWO", "whole but never counted", false));

  struct Case {
    const char* name;
    Bytes host;
    Bytes index;
    std::uint64_t append_at;
  };
  const std::vector<Case> cases = {
      {"consistent base and index", one, index_of({2}), 384},
      {"torn last message, index behind it", torn, index_of({2}), 384 + 512},
      {"torn last message, no index", torn, {}, 384 + 512},
      {"whole message the index does not count", orphan, index_of({2}), 384 + 256},
      {"index pointing nowhere", one, index_of({40}), 384},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board b;
    b.dir.write("HOST/GENERAL.MSG", c.host);
    // An empty list here stands for a missing index file, not an empty one.
    if (!c.index.empty()) b.dir.write("HOST/GENERAL.MSG.NDX", c.index);
    {
      HostBase base = HostBase::open_for_import(b.host_file(), b.index_file(), 0);
      const Bytes message = host_message(3, "C", "NEW", "x", false);
      const HostHeader h = HostHeader::from_bytes(message);
      EXPECT_EQ(base.append(h, std::span(message).subspan(128)), c.append_at);
    }
    const Bytes after = b.host();
    ASSERT_EQ(after.size(), c.append_at + 256);
    EXPECT_TRUE(std::equal(c.host.begin(), c.host.end(), after.begin())) << "an old byte changed";
    // Only the torn cases have a gap to check: offsets 640 to 895.
    for (std::size_t i = c.host.size(); i < c.append_at; ++i) ASSERT_EQ(after[i], ' ') << "offset " << i;
    bool whole = false;
    const auto chain = walk_chain(after, &whole);
    EXPECT_TRUE(whole);
    EXPECT_EQ(chain.back().offset, c.append_at);
  }
}

TEST(HostBase, RefusesFilesWithNoSoundPlaceForAMessage) {
  Bytes partial = base_block(1, 1, 1);
  append(partial, host_message(1, "A", "ONE", "x", false));
  partial.resize(partial.size() + 6, 0);  // a block too short to hold a block count
  // 126 bytes is one short of the minimum, and an existing empty file is refused although a
  // missing one is created.
  for (const Bytes& host : {Bytes(126, 0), Bytes{}, partial}) {
    Board b;
    b.dir.write("HOST/GENERAL.MSG", host);
    EXPECT_THROW(HostBase::open_for_import(b.host_file(), b.index_file(), 0), platform::IoError);
    EXPECT_EQ(b.host(), host);
  }
}

TEST(HostBase, BaseHeaderRewriteLeavesByte127Alone) {
  Board b;
  Bytes block = base_block(3, 1, 3, 0xAA);
  b.dir.write("HOST/GENERAL.MSG", block);
  b.dir.write("HOST/GENERAL.MSG.NDX", Bytes{});
  HostBase base = HostBase::open_for_import(b.host_file(), b.index_file(), 0);
  BaseHeader top = base.base_header();
  top.set_high(4);
  // Differs from the byte in the file, so writing all 128 bytes would fail the comparison.
  top.bytes()[127] = 0x00;
  base.write_base_header(top);
  Bytes expected = block;
  put_mbf(expected, 0, 4);
  EXPECT_EQ(b.host(), expected);
}

}  // namespace
}  // namespace ondrix::exchange
