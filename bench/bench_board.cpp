// Makes the benchmark board and flags its messages for export.
//
//   bench_board make DIR COUNT   ONDRIX.CFG, ONDRIX.DAT (one forum GENERAL,
//                                imported files erased), DIR/host/ with an
//                                empty index, DIR/fido/ with COUNT .msg files
//                                of 1 to 8 KB numbered from 2
//   bench_board flag FILE...     sets the export flag of every message of
//                                these host message files; prints how many
//   bench_board forums DIR N     ONDRIX.CFG, ONDRIX.DAT with N forums F01..
//                                (imported files erased), DIR/host/Fnn with
//                                an empty index, empty DIR/fido/Fnn/
//   bench_board bases DIR N PER  as forums, each base holding PER messages of
//                                3 to 11 blocks (one in a hundred flagged for
//                                export) with a whole index: a big board for
//                                ondrix CHECK
//   bench_board msgs DIR COUNT   COUNT small .msg files (1 to 2 KB) in DIR,
//                                numbered from 2
//   bench_board shape DIR N PER  the board of `forums DIR N` with PER .msg
//                                files waiting in each forum's directory:
//                                the messages of `make DIR N*PER`, the first
//                                PER in F01, the next in F02, and so on, so
//                                every shape of the same count holds the
//                                same mail
//   bench_board packets DIR COUNT PER AREA
//                                the messages of `make DIR COUNT` as FidoNet
//                                packets (type 2+, 2:250/1 to 2:250/10) of
//                                PER messages each in echo area AREA, for a
//                                tosser to take in the same mail
//   bench_board pktcount FILE... the number of messages in these packets
//   bench_board base DIR COUNT FLAGGED
//                                the board of `make` with no .msg files but
//                                a host base of COUNT messages of 1 to 2 KB
//                                (as the import stores them) and its index,
//                                FLAGGED of them spread evenly flagged for
//                                export; their header offsets, one a
//                                line, in DIR/flagged
//   bench_board reflag FILE LIST flags again the headers at the offsets in
//                                LIST; prints how many
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "config/forum_record.h"
#include "convert/header_conversion.h"
#include "convert/text_conversion.h"
#include "fido/fido_header.h"
#include "hostbase/host_format.h"
#include "platform/file.h"
#include "runstate/dupe_history.h"
#include "testing/text_oracles.h"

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

struct Message {
  std::string from, to, subject, date_time, body;  // body without its NUL
};

// One message of roughly `size` bytes as stored, shaped like a tosser's output.
Message make_parts(std::mt19937& rng, std::uint32_t n, std::size_t size) {
  Message m{"Remote User " + std::to_string(n % 97), "All", "Benchmark topic " + std::to_string(n),
            "22 Dec 26  01:56:59", ""};
  std::string& body = m.body;
  body = "\x01MSGID: 2:250/1 " + std::to_string(0x10000000u + n) + "\r";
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
  return m;
}

std::vector<std::uint8_t> make_message(std::mt19937& rng, std::uint32_t n, std::size_t size) {
  const Message m = make_parts(rng, n, size);
  FidoHeader h;
  put_text(h.from_field(), m.from);
  put_text(h.to_field(), m.to);
  put_text(h.subject_field(), m.subject);
  put_text(h.date_time_field(), m.date_time);
  h.set_orig_net(250);
  h.set_orig_node(1);
  h.set_dest_net(250);
  h.set_dest_node(10);
  std::vector<std::uint8_t> out(h.bytes().size() + m.body.size() + 1, 0);
  std::copy(h.bytes().begin(), h.bytes().end(), out.begin());
  std::copy(m.body.begin(), m.body.end(), out.begin() + static_cast<std::ptrdiff_t>(h.bytes().size()));
  return out;
}

void put16(std::vector<std::uint8_t>& out, unsigned v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

void put_string(std::vector<std::uint8_t>& out, const std::string& s) {
  out.insert(out.end(), s.begin(), s.end());
  out.push_back(0);
}

// The 58-byte header of a type 2+ packet from 2:250/1 to 2:250/10.
std::vector<std::uint8_t> packet_header() {
  std::vector<std::uint8_t> h;
  for (unsigned v : {1u, 10u, 2026u, 11u, 22u, 1u, 56u, 59u, 0u, 2u, 250u, 250u}) put16(h, v);
  h.push_back(0xFE);  // product code, low byte: none registered
  h.push_back(1);     // its major revision
  h.insert(h.end(), 8, 0);  // no password
  for (unsigned v : {2u, 2u, 0u, 0x0100u}) put16(h, v);  // zones, aux net, capability word swapped
  h.push_back(0);  // product code, high byte
  h.push_back(0);  // minor revision
  for (unsigned v : {0x0001u, 2u, 2u, 0u, 0u}) put16(h, v);  // capability word, zones, points
  h.insert(h.end(), 4, 0);  // product data
  return h;
}

int make_packets(const std::string& dir, std::uint32_t count, std::uint32_t per, const std::string& area) {
  if (per == 0) throw std::runtime_error("a packet holds at least one message");
  std::mt19937 rng(20261222);  // as make_board, so the messages are the same
  std::uniform_int_distribution<std::size_t> size(1024, 8192);
  std::vector<std::uint8_t> packet;
  std::uint32_t in_packet = 0, packets = 0;
  const auto finish = [&] {
    put16(packet, 0);
    char name[16];
    std::snprintf(name, sizeof name, "%08x.pkt", packets++);
    write_file(dir + "/" + name, packet);
    packet.clear();
    in_packet = 0;
  };
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t n = i + 2;
    const std::size_t bytes = size(rng);
    const Message m = make_parts(rng, n, bytes);
    if (packet.empty()) packet = packet_header();
    for (unsigned v : {2u, 1u, 10u, 250u, 250u, 0u, 0u}) put16(packet, v);  // type, nodes, nets, attributes, cost
    put_string(packet, m.date_time);
    put_string(packet, m.to);
    put_string(packet, m.from);
    put_string(packet, m.subject);
    put_string(packet, "AREA:" + area + "\r" + m.body);
    if (++in_packet == per) finish();
  }
  if (in_packet > 0) finish();
  return 0;
}

const std::vector<std::uint8_t> kConfig = {'O', 'n', 'd', 'r', 'i', 'x', '\r', '\n', 'S', 'y', 's',
                                           'o', 'p', '\r', '\n', '2', '\r', '\n'};

// One forum of the benchmark boards: node 2:250/10, uplink 2:250/1, imports erased.
ondrix::config::ForumRecord bench_forum(const std::string& name, const std::string& msg_file,
                                        const std::string& host_path, const std::string& fido_path) {
  ondrix::config::ForumRecord forum;
  forum.set_area_name(name);
  forum.set_msg_file_name(msg_file);
  forum.set_host_path(host_path);
  forum.set_fido_path(fido_path);
  forum.set_origin_line("Ondrix benchmark board");
  forum.set_orig_net(250);
  forum.set_orig_node(10);
  forum.set_dest_net(250);
  forum.set_dest_node(1);
  forum.set_delete_imported_byte(1);
  return forum;
}

int make_board(const std::string& dir, std::uint32_t count) {
  write_file(dir + "/ONDRIX.CFG", kConfig);
  const ondrix::config::ForumRecord forum =
      bench_forum("GENERAL", "GENERAL.MSG", dir + "/host/", dir + "/fido/");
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
    const ondrix::config::ForumRecord forum =
        bench_forum(name, name, dir + "/host/", dir + "/fido/" + name + "/");
    records.insert(records.end(), forum.bytes().begin(), forum.bytes().end());
    // A board that has run before: each forum's base (block 0 of an empty
    // one) and its dupe history (empty) are there already.
    write_file(dir + "/host/" + name, std::vector<std::uint8_t>(kHostBlockSize, 0));
    write_file(dir + "/host/" + name + ".NDX", {});
    write_file(dir + "/" + ondrix::exchange::DupeHistory::file_name(name), {});
  }
  write_file(dir + "/ONDRIX.DAT", records);
  return 0;
}

int make_bases(const std::string& dir, std::uint32_t forums, std::uint32_t per) {
  make_forums(dir, forums);
  std::mt19937 rng(forums * 7919u + per);
  std::uniform_int_distribution<int> text_blocks(2, 10);
  for (std::uint32_t i = 1; i <= forums; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%02u", i);
    std::vector<std::uint8_t> base, index;
    ondrix::exchange::BaseHeader top;
    top.set_high(per);
    top.set_low(per > 0 ? 1 : 0);
    top.set_count(per);
    top.blank_text();
    base.assign(top.bytes().begin(), top.bytes().end());
    for (std::uint32_t n = 1; n <= per; ++n) {
      const auto blocks = static_cast<std::size_t>(text_blocks(rng));
      HostHeader h;
      h.set_number(n);
      h.set_block_count(static_cast<std::uint8_t>(blocks + 1));
      put_text(h.from(), "Some Sender");
      put_text(h.to(), "All");
      put_text(h.subject(), "Bench message " + std::to_string(n));
      h.set_export_flag(n % 100 == 0 ? HostHeader::kExportMark : ' ');
      const ondrix::exchange::Mbf record = ondrix::exchange::index_value(base.size());
      index.insert(index.end(), record.begin(), record.end());
      base.insert(base.end(), h.bytes().begin(), h.bytes().end());
      base.insert(base.end(), blocks * kHostBlockSize, 'x');
    }
    write_file(dir + "/host/" + name, base);
    write_file(dir + "/host/" + name + ".NDX", index);
  }
  return 0;
}

int make_shape(const std::string& dir, std::uint32_t forums, std::uint32_t per) {
  make_forums(dir, forums);
  std::mt19937 rng(20261222);  // as make_board, so the messages are the same
  std::uniform_int_distribution<std::size_t> size(1024, 8192);
  for (std::uint32_t i = 0; i < forums * per; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%02u", i / per + 1);
    const std::string fido = dir + "/fido/" + name;
    if (i % per == 0) std::filesystem::create_directories(fido);
    write_file(fido + "/" + std::to_string(i % per + 2) + ".msg", make_message(rng, i + 2, size(rng)));
  }
  return 0;
}

int make_messages(const std::string& dir, std::uint32_t count) {
  std::mt19937 rng(count);
  std::uniform_int_distribution<std::size_t> size(1024, 2048);
  for (std::uint32_t i = 0; i < count; ++i)
    write_file(dir + "/" + std::to_string(i + 2) + ".msg", make_message(rng, i + 2, size(rng)));
  return 0;
}

std::uint32_t flag_all(const std::string& path) {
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
  return flagged;
}

int make_base(const std::string& dir, std::uint32_t count, std::uint32_t flagged) {
  write_file(dir + "/ONDRIX.CFG", kConfig);
  const ondrix::config::ForumRecord forum =
      bench_forum("GENERAL", "GENERAL.MSG", dir + "/host/", dir + "/fido/");
  write_file(dir + "/ONDRIX.DAT", {forum.bytes().begin(), forum.bytes().end()});

  // A few hundred different messages over and over: the scan reads headers,
  // and making a million texts would take longer than the runs timed.
  constexpr std::uint32_t kKinds = 509;
  std::mt19937 rng(count);
  std::uniform_int_distribution<std::size_t> size(1024, 2048);
  std::vector<std::vector<std::uint8_t>> kinds;
  for (std::uint32_t k = 0; k < kKinds; ++k) {
    const std::vector<std::uint8_t> msg = make_message(rng, k + 2, size(rng));
    const FidoHeader fido = FidoHeader::from_bytes(std::span(msg).first<FidoHeader::kSize>());
    HostHeader header = ondrix::exchange::build_host_header(fido);
    const auto text = ondrix::exchange::convert_import_text(std::span(msg).subspan(FidoHeader::kSize));
    header.set_block_count(static_cast<std::uint8_t>(1 + text.text_blocks));
    std::vector<std::uint8_t> blocks(header.bytes().begin(), header.bytes().end());
    blocks.insert(blocks.end(), text.bytes.begin(), text.bytes.end());
    kinds.push_back(std::move(blocks));
  }

  File base(dir + "/host/GENERAL.MSG", File::Mode::CreateOrTruncate);
  File index(dir + "/host/GENERAL.MSG.NDX", File::Mode::CreateOrTruncate);
  const std::uint32_t every = flagged == 0 ? 0 : std::max<std::uint32_t>(count / flagged, 1);
  std::vector<std::uint8_t> out, records;
  std::string offsets;
  std::uint64_t pos = kHostBlockSize, written = kHostBlockSize, records_at = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::vector<std::uint8_t>& kind = kinds[i % kKinds];
    const std::size_t at = out.size();
    out.insert(out.end(), kind.begin(), kind.end());
    const ondrix::exchange::Mbf number = ondrix::exchange::int_to_mbf(static_cast<std::int32_t>(i + 1));
    std::copy(number.begin(), number.end(), out.begin() + static_cast<std::ptrdiff_t>(at + HostHeader::kNumber));
    if (every != 0 && i % every == every / 2 && i / every < flagged) {
      out[at + HostHeader::kExportFlag] = HostHeader::kExportMark;
      offsets += std::to_string(pos) + "\n";
    }
    const ondrix::exchange::Mbf value = ondrix::exchange::index_value(pos);
    records.insert(records.end(), value.begin(), value.end());
    pos += kind.size();
    if (out.size() >= (8u << 20) || i + 1 == count) {
      base.write_at(written, out);
      written += out.size();
      out.clear();
      index.write_at(records_at, records);
      records_at += records.size();
      records.clear();
    }
  }
  ondrix::exchange::BaseHeader top;
  top.set_high(count);
  top.set_low(count == 0 ? 0 : 1);
  top.set_count(count);
  top.blank_text();
  base.write_at(0, top.bytes());
  base.close();
  index.close();
  write_file(dir + "/flagged", {offsets.begin(), offsets.end()});
  return 0;
}

int reflag(const std::string& path, const std::string& list) {
  File f(path, File::Mode::ReadWrite);
  File offsets(list, File::Mode::ReadOnly);
  std::vector<std::uint8_t> text(offsets.size());
  if (offsets.read_at(0, text) != text.size()) throw std::runtime_error(list + ": short read");
  const std::uint8_t mark = HostHeader::kExportMark;
  std::uint32_t flagged = 0;
  std::uint64_t at = 0;
  for (const std::uint8_t c : text) {
    if (c != '\n') {
      at = at * 10 + (c - '0');
      continue;
    }
    f.write_at(at + HostHeader::kExportFlag, std::span(&mark, 1));
    ++flagged;
    at = 0;
  }
  f.close();
  std::printf("%u\n", flagged);
  return 0;
}

// Walks a packet's messages; a packet that does not parse is an error.
std::uint64_t count_packet(const std::string& path) {
  File f(path, File::Mode::ReadOnly);
  std::vector<std::uint8_t> bytes(f.size());
  if (f.read_at(0, bytes) != bytes.size()) throw std::runtime_error(path + ": short read");
  std::size_t pos = 58;
  std::uint64_t messages = 0;
  const auto skip_string = [&] {
    while (pos < bytes.size() && bytes[pos] != 0) ++pos;
    if (pos == bytes.size()) throw std::runtime_error(path + ": a message runs past the end");
    ++pos;
  };
  for (;;) {
    if (pos + 2 > bytes.size()) throw std::runtime_error(path + ": no end mark");
    const unsigned type = bytes[pos] | (static_cast<unsigned>(bytes[pos + 1]) << 8);
    if (type == 0) return messages;
    if (type != 2) throw std::runtime_error(path + ": a message of type " + std::to_string(type));
    pos += 14 + 20;  // type, nodes, nets, attributes, cost, date and time
    for (int i = 0; i < 4; ++i) skip_string();  // to, from, subject, text
    ++messages;
  }
}

// Erases every file of `dir` on `threads` threads, each taking the next
// name: the floor under an import's erases, which run on as many.
int erase_all(const std::string& dir, unsigned threads) {
  std::vector<std::string> paths;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.is_regular_file()) paths.push_back(e.path());
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::vector<std::thread> hands;
  for (unsigned t = 0; t < std::max(threads, 1u); ++t)
    hands.emplace_back([&] {
      for (std::size_t i; (i = next.fetch_add(1)) < paths.size();)
        if (::unlink(paths[i].c_str()) != 0) failed = true;
    });
  for (std::thread& h : hands) h.join();
  if (failed) throw std::runtime_error("cannot erase every file of " + dir);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "make" && argc == 4) return make_board(argv[2], static_cast<std::uint32_t>(std::stoul(argv[3])));
    if (what == "flag" && argc >= 3) {
      std::uint64_t total = 0;
      for (int i = 2; i < argc; ++i) total += flag_all(argv[i]);
      std::printf("%llu\n", static_cast<unsigned long long>(total));
      return 0;
    }
    if (what == "shape" && argc == 5)
      return make_shape(argv[2], static_cast<std::uint32_t>(std::stoul(argv[3])),
                        static_cast<std::uint32_t>(std::stoul(argv[4])));
    if (what == "forums" && argc == 4) return make_forums(argv[2], static_cast<std::uint32_t>(std::stoul(argv[3])));
    if (what == "bases" && argc == 5)
      return make_bases(argv[2], static_cast<std::uint32_t>(std::stoul(argv[3])),
                        static_cast<std::uint32_t>(std::stoul(argv[4])));
    if (what == "msgs" && argc == 4) return make_messages(argv[2], static_cast<std::uint32_t>(std::stoul(argv[3])));
    if (what == "packets" && argc == 6)
      return make_packets(argv[2], static_cast<std::uint32_t>(std::stoul(argv[3])),
                          static_cast<std::uint32_t>(std::stoul(argv[4])), argv[5]);
    if (what == "base" && argc == 5)
      return make_base(argv[2], static_cast<std::uint32_t>(std::stoul(argv[3])),
                       static_cast<std::uint32_t>(std::stoul(argv[4])));
    if (what == "reflag" && argc == 4) return reflag(argv[2], argv[3]);
    if (what == "erase" && argc == 4) return erase_all(argv[3], static_cast<unsigned>(std::stoul(argv[2])));
    if (what == "pktcount" && argc >= 3) {
      std::uint64_t total = 0;
      for (int i = 2; i < argc; ++i) total += count_packet(argv[i]);
      std::printf("%llu\n", static_cast<unsigned long long>(total));
      return 0;
    }
    std::fprintf(stderr,
                 "usage: bench_board make DIR COUNT | bench_board flag FILE... | bench_board forums DIR N | "
                 "bench_board bases DIR N PER | bench_board shape DIR N PER | "
                 "bench_board msgs DIR COUNT | bench_board packets DIR COUNT PER AREA | bench_board pktcount FILE... | "
                 "bench_board base DIR COUNT FLAGGED | bench_board reflag FILE LIST | bench_board erase THREADS DIR\n");
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_board: %s\n", e.what());
    return 1;
  }
}
