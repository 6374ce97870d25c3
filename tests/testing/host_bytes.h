#pragma once
// Host message base files for the tests: blocks, index files, the block chain.
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "hostbase/host_format.h"
#include "hostbase/mbf.h"
#include "platform/file.h"
#include "testing/fixed_bytes.h"
#include "testing/message_bytes.h"
#include "testing/subprocess.h"
#include "testing/temp_dir.h"

namespace ondrix::exchange::test {

inline void put_mbf(Bytes& out, std::size_t at, std::int32_t v) {
  const Mbf m = int_to_mbf(v);
  for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = m[static_cast<std::size_t>(i)];
}

// An index file: one MBF block number a message.
inline Bytes index_of(std::initializer_list<int> blocks) {
  Bytes out(blocks.size() * 4);
  std::size_t at = 0;
  for (int b : blocks) {
    put_mbf(out, at, b);
    at += 4;
  }
  return out;
}

// A block-0 base header with the three numbers; the other bytes as given.
inline Bytes base_block(std::int32_t high, std::int32_t low, std::int32_t count,
                        std::uint8_t filler = 0) {
  Bytes out(128, filler);
  put_mbf(out, 0, high);
  put_mbf(out, 4, low);
  put_mbf(out, 8, count);
  return out;
}

// One host message: header block and the text padded with spaces to whole blocks.
inline Bytes host_message(std::int32_t number, std::string_view from, std::string_view subject,
                          std::string_view text, bool flagged, std::string_view to = "ALL") {
  Bytes out(128, 0);
  out[0] = ' ';
  put_mbf(out, 1, number);
  put(out, 10, "07-04-92");
  put(out, 18, "13:05");
  put(out, 23, std::string(25, ' '));
  put(out, 23, to);
  put(out, 58, std::string(25, ' '));
  put(out, 58, from);
  put(out, 83, std::string(25, ' '));
  put(out, 83, subject);
  out[120] = 0xE1;
  out[121] = flagged ? 'E' : ' ';
  Bytes body(text.begin(), text.end());
  body.resize((body.size() + 127) / 128 * 128, ' ');
  out[9] = static_cast<std::uint8_t>(body.size() / 128 + 1);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// One message as found by walking a host file's block chain.
struct ChainedMessage {
  std::uint64_t offset = 0;
  HostHeader header;
  Bytes text;
};

// Walks the chain of messages from offset 128; `whole` tells whether it ends
// exactly at the end of the file.
inline std::vector<ChainedMessage> walk_chain(const Bytes& file, bool* whole = nullptr) {
  std::vector<ChainedMessage> out;
  std::size_t pos = 128;
  bool ok = true;
  while (pos < file.size()) {
    if (pos + 128 > file.size()) {
      ok = false;
      break;
    }
    ChainedMessage m;
    m.offset = pos;
    m.header = testing::from_bytes<HostHeader>(file, pos);
    const std::size_t end = pos + 128 + m.header.text_blocks() * 128;
    if (end > file.size()) {
      ok = false;
      break;
    }
    m.text.assign(file.begin() + static_cast<std::ptrdiff_t>(pos + 128),
                  file.begin() + static_cast<std::ptrdiff_t>(end));
    out.push_back(std::move(m));
    pos = end;
  }
  if (whole != nullptr) *whole = ok;
  return out;
}

// A folder with a forum's host files in HOST/.
struct HostFiles {
  testing::TempDir dir;

  HostFiles() { dir.mkdir("HOST"); }
  std::string host_file() const { return dir / "HOST/GENERAL.MSG"; }
  std::string index_file() const { return dir / "HOST/GENERAL.MSG.NDX"; }
  Bytes host() const { return testing::read_bytes(host_file()); }
  Bytes index() const { return testing::read_bytes(index_file()); }
};

// A second process holds the forum's message file locked while `body` runs.
inline void while_locked_elsewhere(const std::string& path, const std::function<void()>& body) {
  int ready[2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t pid = testing::start_child([&] {
    platform::File f(path, platform::File::Mode::ReadWrite);
    char c = f.lock_exclusive(0) ? 'y' : 'n';
    if (::write(ready[1], &c, 1) != 1) return 1;
    (void)!::read(done[0], &c, 1);
    return 0;
  });
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  body();
  ASSERT_EQ(::write(done[1], &c, 1), 1);
  testing::wait_child(pid);
  for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
}

}  // namespace ondrix::exchange::test
