// fuzz_seeds <source dir> <out dir>: writes the small seed corpus of every
// harness into <out dir>/<harness>/, from the demo board and a few made
// inputs. The tree's fuzz/corpus is its output.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/title_image.h"
#include "fido/fido_header.h"
#include "hostbase/host_format.h"
#include "runstate/intent_record.h"
#include "fuzz_board.h"
#include "fuzz_support.h"

namespace {

using namespace ondrix;
using namespace ondrix::fuzz;

// Both paths are set in main before the first builder runs; demo() and seed() read them directly,
// so neither may be called earlier.
std::string source;
std::string out_dir;

// A plain literal becomes a string_view that ends at its first NUL, so a seed with a NUL inside
// needs an explicit length.
Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }
Bytes demo(const std::string& relative) { return read_file(source + "/examples/demo/" + relative); }
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The harness name is the directory and the name is the file in it, so two seeds of one harness
// need different names. Nothing here removes older files: a renamed seed leaves its old file
// behind.
void seed(const std::string& harness, const std::string& name, const Bytes& bytes) {
  std::filesystem::create_directories(out_dir + "/" + harness);
  write_file(out_dir + "/" + harness + "/" + name, bytes);
}

// Builds a message file with the header zeroed first, which ends each field with a NUL as long as
// the text is shorter than its field: under 36 bytes for the sender, under 72 for the subject. A
// longer sender would run into the bytes at 36. The body follows the header with no NUL added.
Bytes fido_msg(std::string_view from, std::string_view subject, std::string_view body, std::uint16_t attributes = 0) {
  Bytes b(exchange::FidoHeader::kSize, 0);
  std::copy(from.begin(), from.end(), b.begin());
  std::copy_n("All", 3, b.begin() + 36);
  std::copy(subject.begin(), subject.end(), b.begin() + 72);
  // With two spaces before it the time starts at offset 11, one of the two forms the date check of
  // the msg_text harness accepts.
  std::string_view date = "05 Jan 92  13:45:10";
  std::copy(date.begin(), date.end(), b.begin() + 144);
  // The attribute word is stored low byte first: 0x0100 would become 0x00, 0x01.
  b[186] = static_cast<std::uint8_t>(attributes & 0xFF);
  b[187] = static_cast<std::uint8_t>(attributes >> 8);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// A seed of the well-formed base of the import harness: text block count,
// then a header, then the text.
Bytes base_seed(std::uint8_t text_blocks, std::string_view from, std::string_view text_bytes) {
  // The block count travels in front of the header, not inside it. The text is not padded here, so
  // the caller must pass as many bytes as the count promises.
  Bytes h(exchange::kHostBlockSize, ' ');
  std::copy(from.begin(), from.end(), h.begin() + exchange::HostHeader::kFrom);
  h[exchange::HostHeader::kFlagByte] = 0xE1;
  Bytes out{text_blocks};
  out.insert(out.end(), h.begin(), h.end());
  out.insert(out.end(), text_bytes.begin(), text_bytes.end());
  return out;
}

// A seed message of the export harness's built base.
Bytes export_seed(bool flagged, std::uint8_t text_blocks, std::string_view from, std::string_view body) {
  Bytes h(exchange::kHostBlockSize, ' ');
  // Eight characters of date and five of time go in with one copy, so the time lands directly
  // behind the date.
  std::string_view date = "07-04-9213:05";
  std::copy(date.begin(), date.end(), h.begin() + exchange::HostHeader::kDate);
  std::copy(from.begin(), from.end(), h.begin() + exchange::HostHeader::kFrom);
  // Bit 0 is the flag and the bits above it the block count: flagged with one block gives 3. A
  // count above 127 would lose its top bit in the cast.
  Bytes out{static_cast<std::uint8_t>((flagged ? 1 : 0) | (text_blocks << 1))};
  out.insert(out.end(), h.begin(), h.end());
  Bytes text(body.begin(), body.end());
  // Pads the body with spaces to whole blocks, or cuts it; with a count of 0 no body is left.
  text.resize(text_blocks * exchange::kHostBlockSize, ' ');
  out.insert(out.end(), text.begin(), text.end());
  return out;
}

// These seeds are not joined from parts, because the harness takes its whole input as one message
// file.
void msg_text() {
  seed("msg_text", "demo_pascal", demo("FIDO/PASCAL/2.MSG"));
  seed("msg_text", "demo_sysop", demo("FIDO/SYSOP/3.MSG"));
  // At 22 bytes this is shorter than a header, so the harness returns before converting anything.
  seed("msg_text", "short", text("too short for a header"));
  seed("msg_text", "kludges_seen_by",
       fido_msg("Ann", "kludges", "\x01MSGID: 2:250/1 1\rHello\n\rSEEN-BY: 250/1\r\x01PATH: 250/1\rBye\r"));
  // Spaces fall at indexes 60, 69, 78 and so on. Index 69 is column 70, the last where check_text
  // allows a stored space; index 78 lies beyond it.
  std::string long_line(150, 'x');
  for (std::size_t i = 60; i < long_line.size(); i += 9) long_line[i] = ' ';
  seed("msg_text", "long_line", fido_msg("Bob", "long line", long_line + "\r\x8D" + "end"));
  // Whole lines of 36 bytes are added until 13000 is reached: 362 lines, 13032 bytes. The SEEN-BY
  // line then stands at the very end, behind all of them.
  std::string big;
  while (big.size() < 13000) big += "A line of some length that goes on.\r";
  seed("msg_text", "two_parts", fido_msg("Cy", "two parts", big + "SEEN-BY: 250/1\r"));
  // The lengths 8 and 11 are given because the literals hold a NUL; without them the junk behind
  // it would be dropped.
  seed("msg_text", "garbage_behind_nul", fido_msg(std::string_view("Dee\0junk", 8), "sub", std::string_view("text\0behind", 11)));
}

// Parts are told apart by position: control bytes, the base, a third part that is empty, a torn
// tail or the index, then the files to import. An empty part must therefore stay in its place.
void import_run() {
  const Bytes empty;
  // Fresh base, DeleteImported on, the demo's two messages.
  seed("import_run", "fresh_demo", join_parts({Bytes{1, 0, 0}, empty, empty, demo("FIDO/SYSOP/2.MSG"), demo("FIDO/SYSOP/3.MSG")}));
  // A well-formed base of two messages, one more to import, a gap before it.
  seed("import_run", "well_formed",
       join_parts({Bytes{1 << 1, 1, 0, 0, 0}, cat({base_seed(1, "OLD ONE", std::string(128, 't')), base_seed(0, "OLD TWO", "")}),
                   empty, demo("FIDO/PASCAL/2.MSG")}));
  // The same with a torn tail behind the last message, and no .NDX.
  Bytes torn(40, ' ');
  // The header claims three text blocks that never follow. The offset written must lie within the
  // 40 bytes.
  torn[exchange::HostHeader::kBlockCount] = 3;
  seed("import_run", "torn_tail_no_index",
       join_parts({Bytes{2 << 1, 0, 0}, base_seed(0, "OLD", ""), torn, demo("FIDO/DOSHELP/2.MSG")}));
  // Numbers at the top of what the base can hold.
  seed("import_run", "numbers_full",
       join_parts({Bytes{(1 << 1) | 16, 0, 0}, base_seed(0, "LAST", ""), empty, demo("FIDO/PASCAL/2.MSG")}));
  // A body repeated 30 times: several host messages from one file.
  seed("import_run", "long_body",
       join_parts({Bytes{1, 0, 29}, empty, empty, fido_msg("Long", "long", std::string(400, 'w') + "\r" + std::string(100, 'z'))}));
  // The demo's host base as raw files, its own outgoing message, a short file.
  Bytes own = fido_msg("Sam", "out", "Hi\r\r--- Ondrix v2.1\r * Origin: x (2:250/17)\rSEEN-BY: 250/17",
                       exchange::FidoHeader::kAttrLocal);
  seed("import_run", "raw_demo",
       join_parts({Bytes{3 << 1, 0, 0}, demo("QBOX/PASCAL"), demo("QBOX/PASCAL.NDX"), own, text("short"), demo("FIDO/SYSOP/2.MSG")}));
}

void export_run() {
  const Bytes control{0, 0, 0, 0, 250, 0, 17, 0, 'M', 'y', ' ', 'B', 'o', 'a', 'r', 'd'};
  seed("export_run", "raw_demo", join_parts({control, demo("QBOX/PASCAL")}));
  Bytes with_files = control;
  with_files[0] = 1 | 2;     // built base, 1.MSG there
  // Bit i stands for number i + 2: 0x05 has bits 0 and 2 set, hence 2 and 4.
  with_files[1] = 0x05;      // 2.MSG and 4.MSG there
  with_files[2] = 7;         // highwater 7
  seed("export_run", "built_with_files",
       join_parts({with_files, cat({Bytes(12, 0), export_seed(true, 1, "SYSOP", "Line one\xE3" "Line two\xE3"),
                                    export_seed(false, 0, "KEPT", ""), export_seed(true, 0, "EMPTY TEXT", "")})}));
  // Copied from with_files, so the highwater byte keeps its 7.
  Bytes odd_names = with_files;
  odd_names[0] = 1 | 4 | 8;  // built base, the highest number a directory, lower-case names
  odd_names[1] = 0x0B;       // 2, 3 and 5 taken
  seed("export_run", "directory_and_lower_case",
       join_parts({odd_names, cat({Bytes(12, 0), export_seed(true, 0, "ONE", ""), export_seed(true, 0, "TWO", "")})}));
  // The demo base must hold at least 50 bytes, or the unsigned subtraction wraps.
  Bytes partial = demo("QBOX/PASCAL");
  partial.resize(partial.size() - 50);
  seed("export_run", "cut_short", join_parts({control, partial}));
}

void config_load() {
  seed("config_load", "demo", join_parts({demo("ONDRIX.CFG"), demo("ONDRIX.DAT")}));
  seed("config_load", "empty", join_parts({Bytes{}, Bytes{}}));
  Bytes dat = demo("ONDRIX.DAT");
  dat.resize(1289 + 100);
  // The lines end in a lone CR, a lone LF and a CR LF. The literal is split after \x1A because a
  // hex escape would take the "a" of "after" as another digit.
  seed("config_load", "odd_lines_partial_record",
       join_parts({text("first\rSam\n\r\n2\x1A" "after the end"), dat}));
  seed("config_load", "long_line", join_parts({text(std::string(300, 'a') + "\r\n" + std::string(300, 'b') + "\r\n"), Bytes(1289, 0xFF)}));
}

void title_decoder() {
  const auto image = app::title_image();
  seed("title_decoder", "title", cat({Bytes{0, 0}, Bytes(image.begin(), image.end())}));
  seed("title_decoder", "runs_and_lines", Bytes{160, 0, 1, 17, 'A', 27, 'B', 24, 25, 10, 26, 5, '#', 24, 24, 26, 255, '*'});
  seed("title_decoder", "past_the_end", Bytes{0x90, 0x0F, 26, 255, 'x', 26, 255, 'y', 25});
  // Stops after 26 and its number, where the other seeds have a character to follow.
  seed("title_decoder", "truncated", Bytes{0, 0, 'a', 'b', 26, 3});
}

void terminal_keys() {
  seed("terminal_keys", "keys", text("ab\r\t\x7f\x1b[A\x1b[B\x1bOP\x1b[15~\x1b[Z\x1b[[C\x1bx\x1b"));
  // The last two sequences use the older mouse form, three bytes each offset by 32: "#$" is column
  // 3, row 4.
  seed("terminal_keys", "mouse", text("\x1b[<0;10;5M\x1b[<0;10;5m\x1b[<0;10;5M\x1b[M !!\x1b[M #$"));
  // After three whole characters come a lead byte followed by "(" and a three-byte character cut
  // after its second byte.
  seed("terminal_keys", "utf8", text("\xc3\xa9\xe2\x94\x80\xf0\x9f\x98\x80\xc3(\xe2\x82"));
  seed("terminal_keys", "overlong", text("\x1b[" + std::string(40, '1') + "~x\x1b[?1;2c\x1b]0;title\x07y"));
}

void settings() {
  seed("settings", "example", read_file(source + "/examples/ondrix.toml"));
  seed("settings", "quoted_forum_lower_drive",
       text("[drives]\nc = \"/srv/c\"\n[forum.\"MY ECHO\"]\naddress = \"2:250/99\"\n[import]\ndupe_history = 10000000\n"));
  // The second key must stay misspelt; it is the unknown one.
  seed("settings", "unknown_key", text("[export]\nmsgid = true\nmsgidd = 1\n"));
  seed("settings", "bad_value", text("[forum.A]\naddress = \"2:250\"\n"));
  seed("settings", "parse_error", text("[import\ndupes = yes\n"));
}

void intent_record() {
  exchange::ImportIntent in;
  in.committed_end = 12800;
  in.first_offset = 12800;
  in.first_number = 7;
  in.last_number = 9;
  in.files = {{2, {2049, 131, 400, 1700000000000000000}}, {3, {2049, 132, 90, 1700000001000000000}}};
  const Bytes import = in.encode();
  Bytes exports;
  for (std::uint32_t n = 1; n <= 3; ++n) {
    exchange::ExportedFile e{128 * (n + 1), {0, 0, static_cast<std::uint8_t>(n), 0x81}, n + 1, {2049, 200 + n, 300}};
    const auto b = e.encode();
    exports.insert(exports.end(), b.begin(), b.end());
  }
  // Fields: the import record's, 2 files, then 3 export entries and the damage.
  Bytes fields(8 * 2 + 8 * 2, 0x11);
  fields.push_back(2);
  // Each file takes 40 bytes: eight for its number, since the harness's u32() reads a whole u64
  // and drops the upper half, and 32 for the four stamp values.
  fields.insert(fields.end(), 2 * (8 + 32), 0x22);
  fields.insert(fields.end(), {0x05, 0x00, 0x00, 3});
  fields.insert(fields.end(), 3 * (8 + 8 + 8 + 24), 0x33);
  fields.insert(fields.end(), {1, 17, 0, 0x40});
  seed("intent_record", "import", join_parts({import, fields}));
  seed("intent_record", "export", join_parts({exports, fields}));
  // Only the last entry loses bytes, so the two before it still decode.
  Bytes torn = exports;
  torn.resize(torn.size() - 5);
  seed("intent_record", "export_torn", join_parts({torn, Bytes{}}));
  Bytes grown = import;
  grown.push_back(0);
  seed("intent_record", "import_grown", join_parts({grown, Bytes{}}));
}

void dupe_history() {
  Bytes file;
  // Each value becomes eight bytes, low byte first. The list holds zeros between and behind the
  // others, and 0x1111 twice.
  for (std::uint64_t v : {0x1111u, 0x2222u, 0u, 0x3333u, 0x1111u, 0u, 0u})
    for (int i = 0; i < 8; ++i) file.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  file.insert(file.end(), {1, 2, 3});  // a torn record
  seed("dupe_history", "zeros_repeat_torn", join_parts({file, Bytes{3, 5, 0, 6, 0, 5, 0, 0, 0, 7, 0}}));
  seed("dupe_history", "empty", join_parts({Bytes{}, Bytes{1, 1, 0, 2, 0, 3, 0, 4, 0}}));
  Bytes many;
  // All forty records differ and none is zero, as the low byte counts from 1 and the top byte is
  // 0x80.
  for (std::uint8_t n = 1; n <= 40; ++n) many.insert(many.end(), {n, 0, 0, 0, 0, 0, 0, 0x80});
  seed("dupe_history", "past_twice_the_bound", join_parts({many, Bytes{4, 9, 0, 10, 0}}));
}

// The harness makes three runs and these 33 bytes feed them exactly. It takes the block as 1 +
// byte % 16, so 4, 1 and 16 give 5, 2 and 1. The clock steps back within the first run, starts
// lower in the second, and stands still for three readings in the third.
void msgid_serials() {
  // Per run: the block, how many serials, then each clock reading (u16, shift).
  const Bytes runs{4, 3, 0x00, 0x60, 16, 0x00, 0x60, 16, 0x00, 0x50, 16,
                   1, 2, 0x00, 0x40, 16, 0x01, 0x00, 0,
                   16, 4, 0x00, 0x60, 16, 0x00, 0x60, 16, 0x00, 0x60, 16, 0x00, 0x70, 16};
  seed("msgid_serials", "ahead_of_clock", join_parts({text("1700000000\n"), runs}));
  seed("msgid_serials", "none", join_parts({Bytes{}, runs}));
  // The last line has twenty digits and exceeds what 64 bits can hold.
  seed("msgid_serials", "garbage", join_parts({text("12ab\n\n99999999999999999999"), runs}));
  // This mark is above 0xFFFF0000, where the harness stops checking for repeats because serials
  // may wrap.
  seed("msgid_serials", "near_the_top", join_parts({text("4294967290\n"), runs}));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s SOURCE_DIR OUT_DIR\n", argv[0]);
    return 2;
  }
  source = argv[1];
  out_dir = argv[2];
  // The builders share no state but the two paths, and each fills its own directory, so their
  // order is free. A new harness needs its builder called here to get seeds.
  msg_text();
  import_run();
  export_run();
  config_load();
  title_decoder();
  terminal_keys();
  settings();
  intent_record();
  dupe_history();
  msgid_serials();
  return 0;
}
