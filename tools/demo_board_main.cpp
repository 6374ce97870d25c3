// demo_board <dir>: writes the bundled demo board (examples/demo) into <dir>:
// ONDRIX.CFG, ONDRIX.DAT with three forums, their FidoNet directories with a
// few stored messages, and the (empty) host directory. The forum records name
// their directories in DOS form on drive C:, which `make demo` maps onto the
// copy of the board through ONDRIX_DRIVE_C.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "config/forum_file.h"
#include "config/forum_lists.h"
#include "config/forum_record.h"
#include "hostbase/host_format.h"
#include "hostbase/mbf.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Lays the demo board's files out as byte vectors in memory and writes each one whole under a
// single directory. main makes each directory before the files inside it, collects one record per
// row of its forum table, saves them together, then writes the stored messages and one host base.
// The helpers place values at fixed offsets of buffers that are already full size, so the caller
// must size the buffer first. Failures travel as exceptions to main, which prints them and returns
// 1. Existing directories are accepted and files truncated, so a second run writes over the same
// names.
void put_u16(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v & 0xFF);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// Copies at most width - 1 characters and relies on the buffer being zeroed beforehand, so the
// field's last byte stays NUL and longer text is cut. The 19 characters of "01 Jan 26  10:00:00"
// just fit the 20-byte date field: bytes 144 to 162, with 163 left as the NUL.
void put_text(Bytes& b, std::size_t at, std::size_t width, const std::string& s) {
  for (std::size_t i = 0; i < s.size() && i + 1 < width; ++i) b[at + i] = static_cast<std::uint8_t>(s[i]);
}

// A stored message: the 190-byte header, then the text ended by a NUL.
Bytes stored_message(const std::string& from, const std::string& to, const std::string& subject,
                     const std::string& date, std::uint16_t orig_net, std::uint16_t orig_node,
                     const std::string& body) {
  // The zero fill ends the text fields below and also gives the header words that are not set
  // here, such as those at 164 and 170, their value of 0.
  Bytes b(190, 0);
  put_text(b, 0, 36, from);
  put_text(b, 36, 36, to);
  put_text(b, 72, 72, subject);
  put_text(b, 144, 20, date);
  put_u16(b, 166, 1);          // destination node
  put_u16(b, 168, orig_node);  // origin node
  put_u16(b, 172, orig_net);   // origin net
  // Low byte first: 250 is stored as FA 00.
  put_u16(b, 174, 250);        // destination net
  put_u16(b, 186, 0);          // attributes: none, as a tosser leaves tossed echomail
  b.insert(b.end(), body.begin(), body.end());
  b.push_back(0);
  return b;
}

// Makes one level only, so the parent must already exist. A path that is already there counts as
// success, which lets the tool run again on the same directory.
void make_dir(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
    throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno));
}

// The stream is tested once, after close, so a failed open, a short write and an error in the last
// flush all end in the same exception.
void write_file(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
}

void write_text(const std::string& path, const std::string& text) { write_file(path, Bytes(text.begin(), text.end())); }

// Unlike put_text this fills the whole field, with blanks after the text and no terminator; text
// longer than the field is cut.
void put_field(std::span<std::uint8_t> field, const std::string& s) {
  for (std::size_t i = 0; i < field.size(); ++i)
    field[i] = i < s.size() ? static_cast<std::uint8_t>(s[i]) : ' ';
}

// A host message base holding one message the sysop wrote on the board and
// marked for export, so the demo's OUT has something to send.
void write_host_base_with_outgoing(const std::string& path, const std::string& text) {
  using namespace ondrix::exchange;
  // High, low and count are all 1 because the base holds a single message, whose number is set to
  // 1 below; these values have to agree.
  BaseHeader base;
  base.set_high(1);
  base.set_low(1);
  base.set_count(1);
  base.blank_text();

  Bytes blocks;
  // A carriage return in the text is stored as the byte 0xE3; other characters go in unchanged.
  for (char c : text) blocks.push_back(c == '\r' ? 0xE3 : static_cast<std::uint8_t>(c));
  // Rounds up with at least one blank to spare: a text of exactly kHostBlockSize bytes gives 1 + 1
  // = 2 blocks, the second all blanks.
  std::size_t text_blocks = blocks.size() / kHostBlockSize + 1;
  blocks.resize(text_blocks * kHostBlockSize, ' ');

  HostHeader h;
  auto b = h.bytes();
  // Clearing comes before the setters, since it would wipe what they store.
  std::fill(b.begin(), b.end(), 0);
  b[0] = ' ';
  h.set_number(1);
  // One more than the text blocks, to count the header block too. The value is kept in one byte,
  // so this holds for at most 254 text blocks.
  h.set_block_count(static_cast<std::uint8_t>(text_blocks + 1));
  put_field(h.date(), "12-22-26");
  put_field(h.time(), "09:00");
  put_field(h.to(), "ALL");
  put_field(h.from(), "SYSOP");
  put_field(h.subject(), "PASCAL ON THE BOARD");
  b[57] = ' ';
  for (std::size_t i = 108; i < 120; ++i) b[i] = ' ';
  b[120] = 0xE1;
  h.set_export_flag('E');

  // Sized once and copied into: gcc 12 misjudges growing inserts of fixed blocks at -O3.
  Bytes file(2 * kHostBlockSize + blocks.size());
  // Block 0 is the base header, block 1 the message header, and the text starts at block 2.
  std::copy(base.bytes().begin(), base.bytes().end(), file.begin());
  std::copy(h.bytes().begin(), h.bytes().end(), file.begin() + kHostBlockSize);
  std::copy(blocks.begin(), blocks.end(), file.begin() + 2 * kHostBlockSize);
  write_file(path, file);
  // The single index entry is made from the byte offset at which the message header was placed
  // above; if the header moves, this must move with it.
  Mbf index = index_value(kHostBlockSize);
  write_file(path + ".NDX", Bytes(index.begin(), index.end()));
}

// The area name is kept apart from the names on disk because they can differ: DOS_HELP is stored
// as DOSHELP.
struct Forum {
  std::string area, file, fido_dir;
  std::uint16_t dest_net, dest_node;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: demo_board <dir>\n";
    return 2;
  }
  try {
    const std::string dir = argv[1];
    make_dir(dir);
    write_text(dir + "/ONDRIX.CFG", "Ondrix demo board\r\nSam Sysop\r\n2\r\n");

    const Forum forums[] = {
        {"FIDO_SYSOP", "SYSOP", "SYSOP", 250, 1},
        {"PASCAL", "PASCAL", "PASCAL", 250, 1},
        {"DOS_HELP", "DOSHELP", "DOSHELP", 250, 1},
    };
    ondrix::config::ForumLists lists;
    make_dir(dir + "/QBOX");
    make_dir(dir + "/FIDO");
    for (const Forum& f : forums) {
      ondrix::config::ForumRecord r;
      r.set_area_name(f.area);
      r.set_msg_file_name(f.file);
      r.set_host_path("C:\\QBOX\\");
      // For PASCAL this gives C:\FIDO\PASCAL\, which names the directory made at the end of this
      // pass once C: is mapped to the board.
      r.set_fido_path("C:\\FIDO\\" + f.fido_dir + "\\");
      r.set_origin_line("The Ondrix demo board");
      // The board itself is 250/99, while the messages stored below come from 250/12.
      r.set_orig_net(250);
      r.set_orig_node(99);
      r.set_dest_net(f.dest_net);
      r.set_dest_node(f.dest_node);
      r.set_delete_imported_byte(1);
      if (!lists.append(r)) throw std::runtime_error("out of memory");
      make_dir(dir + "/FIDO/" + f.fido_dir);
    }
    if (const auto saved = ondrix::config::save_forum_file(dir + "/ONDRIX.DAT", lists); !saved)
      throw std::runtime_error(saved.error());

    // The closing lines of an echomail message. SEEN-BY gives the net once for the nodes after it,
    // so "250/1 12 99" lists the forums' destination node, the messages' origin node and this
    // board.
    const std::string trailer = "--- \r * Origin: A far away board (2:250/12)\rSEEN-BY: 250/1 12 99\r";
    // By FidoNet custom 1.MSG in an echo directory holds the high-water mark, so the messages are
    // numbered from 2.
    write_file(dir + "/FIDO/SYSOP/2.MSG",
               stored_message("Ann Other", "All", "Welcome to the echo", "01 Jan 26  10:00:00", 250, 12,
                              "Hello all,\r\rthis area is for sysops running small boards.\r\r" + trailer));
    write_file(dir + "/FIDO/SYSOP/3.MSG",
               stored_message("Bob Builder", "Ann Other", "Re: Welcome to the echo", "02 Jan 26  09:30:00", 250,
                              12, "Thanks Ann, glad to be here.\r\r" + trailer));
    write_file(dir + "/FIDO/PASCAL/2.MSG",
               stored_message("Carl Coder", "All", "Records on disk", "03 Jan 26  21:15:00", 250, 12,
                              "Read them byte by byte, least significant first.\r\r" + trailer));
    write_file(dir + "/FIDO/DOSHELP/2.MSG",
               stored_message("Dora Dos", "All", "PATH and drive letters", "04 Jan 26  08:05:00", 250, 12,
                              "Map C: with ONDRIX_DRIVE_C and the old names still work.\r\r" + trailer));
    write_host_base_with_outgoing(dir + "/QBOX/PASCAL",
                                  "Welcome to the Pascal forum of the demo board.\r\r"
                                  "This message was written on the board and waits for export.\r");
    write_text(dir + "/QBOX/README.TXT",
               "The host message bases of the demo forums live here. PASCAL already holds\r\n"
               "one message marked for export; SYSOP and DOSHELP are made by the first\r\n"
               "ondrix IN, each with its .NDX index.\r\n");
    std::cout << "demo board written to " << dir << '\n';
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "demo_board: " << e.what() << '\n';
    return 1;
  }
}
