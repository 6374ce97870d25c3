#pragma once
// Small builders shared by the tests of the import and export runs.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "config/forum_record.h"
#include "runs/exchange_settings.h"
#include "hostbase/host_format.h"
#include "hostbase/mbf.h"
#include "runs/transfer_progress.h"
#include "platform/file.h"
#include "testing/subprocess.h"
#include "testing/temp_dir.h"

namespace ondrix::exchange::test {

using Bytes = std::vector<std::uint8_t>;

inline void put(Bytes& out, std::size_t at, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) out[at + i] = static_cast<std::uint8_t>(text[i]);
}

inline void put_u16(Bytes& out, std::size_t at, std::uint16_t v) {
  out[at] = static_cast<std::uint8_t>(v & 0xFF);
  out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

inline void put_mbf(Bytes& out, std::size_t at, std::int32_t v) {
  const Mbf m = int_to_mbf(v);
  for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = m[static_cast<std::size_t>(i)];
}

// A stored FidoNet message: 190-byte header, then the body as given.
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

inline Bytes fido_msg(std::string_view from, std::string_view to, std::string_view subject,
                      std::string_view body, std::uint16_t attributes = 0,
                      std::string_view date_time = "05 Jan 92  13:45:10") {
  Bytes out(190, 0);
  put(out, 0, from);
  put(out, 36, to);
  put(out, 72, subject);
  put(out, 144, date_time);
  put_u16(out, 186, attributes);
  out.insert(out.end(), body.begin(), body.end());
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

inline void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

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
    m.header = HostHeader::from_bytes(std::span(file).subspan(pos, 128));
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

inline std::string text_of(std::span<const std::uint8_t> field) {
  return std::string(field.begin(), field.end());
}

// `s` cut or filled to `width`, as a fixed-width header field holds it.
inline std::string padded(std::string s, std::size_t width, char fill = ' ') {
  s.resize(width, fill);
  return s;
}

// A forum whose host files lie in <tmp>/HOST/ and whose FidoNet directory is <tmp>/FIDO/.
struct Board {
  testing::TempDir dir;
  config::ForumRecord forum;
  ExchangeSettings settings;

  Board() {
    dir.mkdir("HOST");
    dir.mkdir("FIDO");
    forum.set_area_name("GENERAL");
    forum.set_msg_file_name("GENERAL.MSG");
    forum.set_host_path(dir.path() + "/HOST/");
    forum.set_fido_path(dir.path() + "/FIDO/");
    forum.set_origin_line("My Board");
    forum.set_orig_net(250);
    forum.set_orig_node(17);
    forum.set_dest_net(250);
    forum.set_dest_node(1);
    forum.set_delete_imported_byte(1);
    settings.config.sysop_name = "JOHN DOE";
    settings.config.zone = "2:";
    settings.lock_wait_ms = 100;
    // Runs as the unprivileged user get no lease: a short settle keeps them quick.
    settings.settle_ms = 200;
  }
  std::string host_file() const { return dir / "HOST/GENERAL.MSG"; }
  std::string index_file() const { return dir / "HOST/GENERAL.MSG.NDX"; }
  std::string fido(const std::string& name) const { return dir / ("FIDO/" + name); }
  Bytes host() const { return testing::read_bytes(host_file()); }
  Bytes index() const { return testing::read_bytes(index_file()); }
};

// Everything a run reported, for the tests to look at.
struct RecordingProgress : TransferProgress {
  int begins = 0, ends = 0;
  TransferKind kind = TransferKind::Import;
  std::string area;
  std::vector<ImportItem> imports;
  std::vector<ExportItem> scans;
  std::vector<std::uint32_t> exports;
  std::vector<std::string> problems;
  ForumTally tally;

  void begin(TransferKind k, std::string_view a) override {
    ++begins;
    kind = k;
    area = a;
  }
  void importing(const ImportItem& item) override { imports.push_back(item); }
  void scanning(const ExportItem& item) override { scans.push_back(item); }
  void exporting(std::uint32_t n) override { exports.push_back(n); }
  void problem(std::string_view m) override { problems.emplace_back(m); }
  void end(const ForumTally& t) override {
    ++ends;
    tally = t;
  }
};

// Lets the unprivileged user of testing::run_in_child() into the board's directories and files.
inline void open_to_all(const Board& b) {
  for (const std::string& dir : {b.dir.path(), b.dir / "HOST", b.dir / "FIDO"}) ::chmod(dir.c_str(), 0777);
  for (const std::string& file : {b.host_file(), b.index_file()}) ::chmod(file.c_str(), 0666);
}

// A child's problems, one a line, kept where the parent reads them back.
inline void save_problems(const Board& b, const RecordingProgress& p) {
  std::string out;
  for (const auto& m : p.problems) out += m + "\n";
  b.dir.write("problems", out);
}
inline std::string saved_problems(const Board& b) {
  const Bytes bytes = testing::read_bytes(b.dir / "problems");
  return std::string(bytes.begin(), bytes.end());
}

// Runs `body` in a child and kills it `after` this long; true when the kill
// came before the child had ended by itself.
inline bool killed_while_running(std::chrono::nanoseconds after, const std::function<void()>& body) {
  const pid_t pid = testing::start_child([&] {
    body();
    return 0;
  });
  std::this_thread::sleep_for(after);
  ::kill(pid, SIGKILL);
  return testing::wait_child(pid) > 128;  // ended by a signal
}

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
