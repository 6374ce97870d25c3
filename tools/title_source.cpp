/*
 * Turns a text drawing into the byte codes that paint it, and those bytes into C++ source. Parsing
 * fills a TitlePage: art rows become code page 437 cells marked as written, and colour rules then
 * change attributes of cells already placed. The encoder walks the written cells row by row while
 * tracking the colour the decoder will hold at that point, and the last step prints its bytes as
 * an array. Bad input ends in a std::runtime_error, not in a partial result.
 */
#include "title_source.h"

#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "ondrix_version.h"
#include "screen/cp437.h"

namespace ondrix::tools {
namespace {

// Written in the art where the picture shows the version.
constexpr std::string_view kVersionMark = "@VERSION@";

// Inverts cp437_to_unicode once, on first use. emplace keeps an entry that is already there, so
// when two codes give the same character the one inserted first wins.
const std::map<char32_t, std::uint8_t>& unicode_to_cp437() {
  static const std::map<char32_t, std::uint8_t> table = [] {
    std::map<char32_t, std::uint8_t> t;
    // Printable codes first so a blank is 32, never a control code that shows as one.
    for (int code = 32; code < 256; ++code) t.emplace(screen::cp437_to_unicode(static_cast<std::uint8_t>(code)), code);
    for (int code = 0; code < 32; ++code) t.emplace(screen::cp437_to_unicode(static_cast<std::uint8_t>(code)), code);
    return t;
  }();
  return table;
}

// Being noreturn, it may end a function that has to return a value, as in parse_range.
[[noreturn]] void fail(int line, const std::string& why) {
  throw std::runtime_error("title source line " + std::to_string(line) + ": " + why);
}

std::vector<std::uint8_t> to_cp437(std::string_view utf8, int line) {
  std::vector<std::uint8_t> out;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    // The lead byte says how many bytes follow: none below 0x80, else one, two or three. The check
    // after it wants extra + 1 bytes left, so the loop cannot read past the end.
    int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
    if (extra < 0 || utf8.size() - i <= static_cast<std::size_t>(extra))
      fail(line, "bad UTF-8");
    // The shifted mask keeps only the payload bits of the lead byte. E2 98 BA gives 2, then 0x98,
    // then 0x263A.
    char32_t cp = extra == 0 ? char32_t{b} : static_cast<char32_t>(b & (0x3F >> extra));
    for (int k = 1; k <= extra; ++k) {
      const auto c = static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]);
      if ((c & 0xC0) != 0x80) fail(line, "bad UTF-8");
      cp = (cp << 6) | (c & 0x3F);
    }
    i += static_cast<std::size_t>(extra) + 1;
    auto it = unicode_to_cp437().find(cp);
    if (it == unicode_to_cp437().end()) fail(line, "a character with no code page 437 glyph");
    out.push_back(it->second);
  }
  return out;
}

// A lone number is a range of one: "5" gives {5, 5}.
std::pair<int, int> parse_range(const std::string& s, int line, int low, int high) {
  const std::size_t dash = s.find('-');
  try {
    const int a = std::stoi(s.substr(0, dash));
    const int b = dash == std::string::npos ? a : std::stoi(s.substr(dash + 1));
    // fail throws a runtime_error, which the handler below lets through; that one is for the
    // logic_errors stoi throws on text without a number or on overflow.
    if (a < low || b > high || a > b) fail(line, "range " + s + " is off the page");
    return {a, b};
  } catch (const std::logic_error&) {
    fail(line, "bad range " + s);
  }
}

}  // namespace

TitlePage parse_title_source(std::string_view text) {
  TitlePage page;
  for (int row = 1; row <= screen::kRows; ++row)
    for (int col = 1; col <= screen::kColumns; ++col) page.cells.set(col, row, ' ', 0x0F);

  enum { None, Art, Colours } section = None;
  int art_row = 0;
  int line_number = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line == "[art]") { section = Art; continue; }
    if (line == "[colours]") { section = Colours; continue; }
    if (section == None) continue;  // the comment block at the top
    if (section == Art) {
      if (++art_row > screen::kRows) fail(line_number, "more rows than the screen has");
      // The mark is replaced before the row is measured, so the width limit applies to the version
      // text.
      std::string art(line);
      for (auto at = art.find(kVersionMark); at != std::string::npos; at = art.find(kVersionMark, at))
        art.replace(at, kVersionMark.size(), ONDRIX_SHORT_VERSION);
      // Trailing blanks go before the width check and stay unwritten, while blanks between
      // characters count as part of the picture.
      std::vector<std::uint8_t> cells = to_cp437(art, line_number);
      while (!cells.empty() && cells.back() == ' ') cells.pop_back();
      if (cells.size() > static_cast<std::size_t>(screen::kColumns)) fail(line_number, "row wider than 80 columns");
      for (std::size_t i = 0; i < cells.size(); ++i) {
        const int col = static_cast<int>(i) + 1;
        // Placing a cell resets its colour to 0x0F, so a colour rule must come after the art row
        // it colours.
        page.cells.set(col, art_row, cells[i], 0x0F);
        page.written[static_cast<std::size_t>((art_row - 1) * screen::kColumns + (col - 1))] = true;
      }
      continue;
    }
    if (line.empty() || line.front() == '#') continue;
    std::istringstream in{std::string(line)};
    std::string rows, cols, colour, chars;
    in >> rows >> cols >> colour >> chars;
    // A missing field leaves colour empty. Two hex digits reach at most FF, which fits the
    // attribute byte.
    if (colour.empty() || colour.size() > 2) fail(line_number, "expected: rows columns colour [characters]");
    auto [r1, r2] = parse_range(rows, line_number, 1, screen::kRows);
    auto [c1, c2] = parse_range(cols, line_number, 1, screen::kColumns);
    std::uint8_t attribute = 0;
    try {
      attribute = static_cast<std::uint8_t>(std::stoi(colour, nullptr, 16));
    } catch (const std::logic_error&) {
      fail(line_number, "bad colour " + colour);
    }
    // With no characters given, the rule colours its whole rectangle. Rules run in file order, so
    // a later one overrides an earlier one where they overlap.
    const std::vector<std::uint8_t> only = to_cp437(chars, line_number);
    for (int row = r1; row <= r2; ++row)
      for (int col = c1; col <= c2; ++col) {
        const std::uint8_t ch = page.cells.ch(col, row);
        bool match = only.empty();
        for (std::uint8_t o : only) match = match || o == ch;
        if (match) page.cells.set_attr(col, row, attribute);
      }
  }
  if (section == None) fail(line_number, "no [art] section");
  return page;
}

std::vector<std::uint8_t> encode_title(const TitlePage& page) {
  std::vector<std::uint8_t> out;
  std::uint8_t current = 0;  // the decoder starts black on black

  // Emits only the codes needed to get from current to want. From 0x8F to 0xCE that is 14, 27 and
  // 20: foreground, blink, then background 4.
  auto set_attribute = [&](std::uint8_t want) {
    // Mask 0x8F compares foreground and blink together, because turning blink off also takes a
    // foreground code.
    if ((current & 0x8F) != (want & 0x8F)) {
      // A foreground code also clears blink; blink comes back with a toggle.
      out.push_back(want & 0x0F);
      current = static_cast<std::uint8_t>((current & 0x70) | (want & 0x0F));
      if (want & 0x80) {
        out.push_back(27);
        current |= 0x80;
      }
    }
    if ((current & 0x70) != (want & 0x70)) {
      out.push_back(static_cast<std::uint8_t>(16 + ((want >> 4) & 7)));
      current = static_cast<std::uint8_t>((current & 0x8F) | (want & 0x70));
    }
  };

  int pending_lines = 0;  // next-line codes owed before the next drawn row
  for (int row = 1; row <= screen::kRows; ++row) {
    int last = 0;
    for (int col = 1; col <= screen::kColumns; ++col)
      if (page.is_written(col, row)) last = col;
    // The codes written here cannot skip a cell within a row. Parsed pages always fill a row from
    // column 1, so this catches pages built another way.
    for (int col = 1; col <= last; ++col)
      if (!page.is_written(col, row))
        throw std::runtime_error("row " + std::to_string(row) + ": a gap before column " + std::to_string(last) +
                                 " cannot be left untouched");
    if (last > 0) {
      // Empty rows only add to the debt: with rows 1 and 3 drawn, two codes go out before row 3.
      // Empty rows at the bottom cost nothing.
      out.insert(out.end(), static_cast<std::size_t>(pending_lines), 24);
      pending_lines = 0;
      int col = 1;
      while (col <= last) {
        const std::uint8_t ch = page.cells.ch(col, row);
        const std::uint8_t a = page.cells.attr(col, row);
        int run = 1;
        while (col + run <= last && page.cells.ch(col + run, row) == ch && page.cells.attr(col + run, row) == a) ++run;
        set_attribute(a);
        // Two blanks are as short written plainly; from three on, this two-byte form wins.
        if (ch == ' ' && run >= 3) {
          out.insert(out.end(), {25, static_cast<std::uint8_t>(run - 1)});
        } else if (ch < 28 || run >= 4) {
          // Codes below 28 act as commands when they stand alone, so such characters need the
          // repeat form even for a run of one. The count is stored less one: seven y become 26, 6,
          // 121.
          out.insert(out.end(), {26, static_cast<std::uint8_t>(run - 1), ch});
        } else {
          out.insert(out.end(), static_cast<std::size_t>(run), ch);
        }
        col += run;
      }
    }
    ++pending_lines;
  }
  return out;
}

std::string title_image_cpp(const std::vector<std::uint8_t>& coded) {
  std::ostringstream s;
  s << "// Made by tools/title_encoder from tools/title_image.txt; change the picture there.\n"
       "#include \"app/title_image.h\"\n\n"
       "#include <array>\n\n"
       "namespace ondrix::app {\n"
       "namespace {\n\n"
       "constexpr std::array<std::uint8_t, "
    << coded.size() << "> kTitleImage{\n";
  for (std::size_t i = 0; i < coded.size(); ++i) {
    if (i % 16 == 0) s << "    ";
    // Without the cast the stream would print the byte as a character instead of a number.
    s << static_cast<int>(coded[i]) << ',';
    s << ((i % 16 == 15 || i + 1 == coded.size()) ? "\n" : " ");
  }
  s << "};\n\n"
       "}  // namespace\n\n"
       "std::span<const std::uint8_t> title_image() { return kTitleImage; }\n\n"
       "}  // namespace ondrix::app\n";
  return s.str();
}

}  // namespace ondrix::tools
