// Makes the benchmark board and flags its messages for export.
//
//   bench_board make DIR COUNT   ONDRIX.CFG, ONDRIX.DAT (one forum GENERAL,
//                                imported files erased), DIR/host/ with an
//                                empty index, DIR/fido/ with COUNT .msg files
//                                of 1 to 8 KB numbered from 2
//   bench_board flag FILE        sets the export flag of every message of a
//                                host message file; prints how many
//   bench_board forums DIR N     ONDRIX.CFG, ONDRIX.DAT with N forums F01..
//                                (imported files erased), DIR/host/Fnn with
//                                an empty index, empty DIR/fido/Fnn/
//   bench_board msgs DIR COUNT   COUNT small .msg files (1 to 2 KB) in DIR,
//                                numbered from 2
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <random>
#include <string>
#include <vector>

#include "config/forum_record.h"
#include "exchange/fido_header.h"
#include "exchange/host_format.h"
#include "platform/file.h"

namespace {

using ondrix::exchange::FidoHeader;
using ondrix::exchange::HostHeader;
using ondrix::exchange::kHostBlockSize;
using ondrix::platform::File;

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  File f(path, File::Mode::CreateOrTruncate);
  f.write_at(0, bytes);
  f.close();
}

void put_text(std::span<std::uint8_t> field, const std::string& text) {
  std::memcpy(field.data(), text.data(), std::min(text.size(), field.size() - 1));
}

const char* const kWords[] = {"echo",   "mail",  "board", "message", "network", "the",   "a",
                              "of",     "node",  "point", "tosser",  "packet",  "sysop", "and",
                              "reply",  "areas", "FidoNet", "modem", "BBS",     "call",  "zone"};

// One stored message of roughly `size` bytes, shaped like a tosser's output.
std::vector<std::uint8_t> make_message(std::mt19937& rng, std::uint32_t n, std::size_t size) {
  FidoHeader h;
  put_text(h.from_field(), "Remote User " + std::to_string(n % 97));
  put_text(h.to_field(), "All");
  put_text(h.subject_field(), "Benchmark topic " + std::to_string(n));
  put_text(h.date_time_field(), "22 Dec 26  01:56:59");
  h.set_orig_net(250);
  h.set_orig_node(1);
  h.set_dest_net(250);
  h.set_dest_node(10);
  std::vector<std::uint8_t> out(h.bytes().begin(), h.bytes().end());

  std::string body = "\x01MSGID: 2:250/1 " + std::to_string(0x10000000u + n) + "\r";
  const std::string tail = "--- Remote\r * Origin: Benchmark uplink (2:250/1)\rSEEN-BY: 250/1 10\r\x01PATH: 250/1\r";
  const std::size_t want = size > FidoHeader::kSize + tail.size() + 1 ? size - FidoHeader::kSize - tail.size() - 1 : 0;
  std::uniform_int_distribution<std::size_t> word(0, std::size(kWords) - 1);
  std::string line;
  while (body.size() + line.size() < want) {
    line += kWords[word(rng)];
    if (line.size() > 60) {
      body += line + "\r";
      line.clear();
    } else {
      line += ' ';
    }
  }
  body += line + "\r" + tail;
  out.insert(out.end(), body.begin(), body.end());
  out.push_back(0);
  return out;
}

const std::vector<std::uint8_t> kConfig = {'O', 'n', 'd', 'r', 'i', 'x', '\r', '\n', 'S', 'y', 's',
                                           'o', 'p', '\r', '\n', '2', '\r', '\n'};

int make_board(const std::string& dir, std::uint32_t count) {
  write_file(dir + "/ONDRIX.CFG", kConfig);
  ondrix::config::ForumRecord forum;
  forum.set_area_name("GENERAL");
  forum.set_msg_file_name("GENERAL.MSG");
  forum.set_host_path(dir + "/host/");
  forum.set_fido_path(dir + "/fido/");
  forum.set_origin_line("Ondrix benchmark board");
  forum.set_orig_net(250);
  forum.set_orig_node(10);
  forum.set_dest_net(250);
  forum.set_dest_node(1);
  forum.set_delete_imported_byte(1);
  write_file(dir + "/ONDRIX.DAT", {forum.bytes().begin(), forum.bytes().end()});
  write_file(dir + "/host/GENERAL.MSG.NDX", {});

  std::mt19937 rng(20261222);
  std::uniform_int_distribution<std::size_t> size(1024, 8192);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t n = i + 2;
    write_file(dir + "/fido/" + std::to_string(n) + ".msg", make_message(rng, n, size(rng)));
  }
  return 0;
}

int make_forums(const std::string& dir, std::uint32_t forums) {
  write_file(dir + "/ONDRIX.CFG", kConfig);
  std::vector<std::uint8_t> records;
  for (std::uint32_t i = 1; i <= forums; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%02u", i);
    ondrix::config::ForumRecord forum;
    forum.set_area_name(name);
    forum.set_msg_file_name(name);
    forum.set_host_path(dir + "/host/");
    forum.set_fido_path(dir + "/fido/" + name + "/");
    forum.set_origin_line("Ondrix benchmark board");
    forum.set_orig_net(250);
    forum.set_orig_node(10);
    forum.set_dest_net(250);
    forum.set_dest_node(1);
    forum.set_delete_imported_byte(1);
    records.insert(records.end(), forum.bytes().begin(), forum.bytes().end());
    write_file(dir + "/host/" + name + ".NDX", {});
  }
  write_file(dir + "/ONDRIX.DAT", records);
  return 0;
}

int make_messages(const std::string& dir, std::uint32_t count) {
  std::mt19937 rng(count);
  std::uniform_int_distribution<std::size_t> size(1024, 2048);
  for (std::uint32_t i = 0; i < count; ++i)
    write_file(dir + "/" + std::to_string(i + 2) + ".msg", make_message(rng, i + 2, size(rng)));
  return 0;
}

int flag_all(const std::string& path) {
  File f(path, File::Mode::ReadWrite);
  const std::uint64_t size = f.size();
  std::uint8_t block_count = 0;
  std::uint32_t flagged = 0;
  const std::uint8_t mark = HostHeader::kExportMark;
  for (std::uint64_t pos = kHostBlockSize; pos + kHostBlockSize <= size;) {
    if (f.read_at(pos + HostHeader::kBlockCount, std::span(&block_count, 1)) != 1) break;
    f.write_at(pos + HostHeader::kExportFlag, std::span(&mark, 1));
    ++flagged;
    pos += kHostBlockSize * (block_count == 0 ? 256u : block_count);
  }
  f.close();
  std::printf("%u\n", flagged);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "make" && argc == 4) return make_board(argv[2], static_cast<std::uint32_t>(std::stoul(argv[3])));
    if (what == "flag" && argc == 3) return flag_all(argv[2]);
    if (what == "forums" && argc == 4) return make_forums(argv[2], static_cast<std::uint32_t>(std::stoul(argv[3])));
    if (what == "msgs" && argc == 4) return make_messages(argv[2], static_cast<std::uint32_t>(std::stoul(argv[3])));
    std::fprintf(stderr,
                 "usage: bench_board make DIR COUNT | bench_board flag FILE | bench_board forums DIR N | "
                 "bench_board msgs DIR COUNT\n");
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_board: %s\n", e.what());
    return 1;
  }
}
