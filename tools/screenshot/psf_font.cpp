/*
 * Reads a Linux console font into a bitmap array and a map from characters to glyph numbers. load
 * unpacks the file and passes the bytes to parse, which takes the header, the glyphs and the
 * Unicode table in that order, each starting where the last one ended. Callers then get a number
 * from glyph_for and test its pixels with pixel. Throughout, bitmaps_ holds glyphs_ * height_ *
 * row_bytes_ bytes, and the map's numbers stay below glyphs_; fill_from keeps this true as it
 * appends.
 */
#include "psf_font.h"

#include <zlib.h>

#include <stdexcept>

namespace ondrix::tools {
namespace {

// Builds the value low byte first whatever the host's byte order. The caller must make sure that
// four bytes are there.
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// Being noreturn, it lets the checks below go straight on without an else branch.
[[noreturn]] void bad(const std::string& name, const std::string& why) {
  throw std::runtime_error(name + ": " + why);
}

}  // namespace

PsfFont PsfFont::load(const std::string& path) {
  // gzread reads plain files as they are, so both forms come through here.
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) bad(path, "cannot open");
  std::vector<std::uint8_t> bytes;
  std::uint8_t buf[16384];
  for (;;) {
    const int n = gzread(f, buf, sizeof buf);
    if (n < 0) {
      gzclose(f);
      bad(path, "cannot read");
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), buf, buf + n);
    // The limit counts unpacked bytes, so a small gzip file that expands enormously is stopped
    // too, at most one buffer past 16 MiB.
    if (bytes.size() > (16u << 20)) {
      gzclose(f);
      bad(path, "larger than any console font");
    }
  }
  // A gzip file cut off in mid-stream can read without an error and is reported only here, so this
  // result matters.
  if (gzclose(f) != Z_OK) bad(path, "cannot read");
  return parse(bytes, path);
}

PsfFont PsfFont::parse(std::span<const std::uint8_t> b, const std::string& name) {
  PsfFont font;
  std::size_t table = 0;
  bool has_table = false, utf8_table = false;
  if (b.size() >= 4 && b[0] == 0x36 && b[1] == 0x04) {  // PSF1: always 8 wide
    const std::uint8_t mode = b[2];
    font.width_ = 8;
    font.height_ = b[3];
    font.glyphs_ = (mode & 0x01) ? 512 : 256;
    has_table = (mode & 0x06) != 0;
    font.row_bytes_ = 1;
    // One byte per row, so a glyph takes as many bytes as it has rows: 256 glyphs of 16 rows are
    // 4096 bytes, and the table starts at 4100.
    const std::size_t size = static_cast<std::size_t>(font.glyphs_) * static_cast<std::size_t>(font.height_);
    if (b.size() < 4 + size) bad(name, "cut short in its glyphs");
    font.bitmaps_.assign(b.begin() + 4, b.begin() + 4 + static_cast<std::ptrdiff_t>(size));
    table = 4 + size;
  } else if (b.size() >= 32 && le32(b, 0) == 0x864ab572u) {  // PSF2
    const std::uint32_t header = le32(b, 8), flags = le32(b, 12), count = le32(b, 16), bytes_per = le32(b, 20);
    const std::uint32_t height = le32(b, 24), width = le32(b, 28);
    // These limits keep the sizes below small enough not to overflow, and header <= b.size() keeps
    // the later subtraction from wrapping. Rows are padded to whole bytes: a 12x24 glyph needs 2 *
    // 24 = 48.
    if (width == 0 || width > 64 || height == 0 || height > 64 || count == 0 || count > 65536 ||
        bytes_per != (width + 7) / 8 * height || header < 32 || header > b.size())
      bad(name, "a PSF2 header that makes no sense");
    font.width_ = static_cast<int>(width);
    font.height_ = static_cast<int>(height);
    font.glyphs_ = static_cast<int>(count);
    font.row_bytes_ = static_cast<int>((width + 7) / 8);
    const std::size_t size = static_cast<std::size_t>(count) * bytes_per;
    if (b.size() - header < size) bad(name, "cut short in its glyphs");
    font.bitmaps_.assign(b.begin() + header, b.begin() + static_cast<std::ptrdiff_t>(header + size));
    has_table = (flags & 1) != 0;
    utf8_table = true;
    table = header + size;
  } else {
    bad(name, "not a PSF console font");
  }
  if (!has_table) bad(name, "has no Unicode table, so its glyphs cannot be matched to characters");

  // One entry per glyph: its characters, then (after a start mark) sequences
  // we skip, then the end mark. Only single characters are mapped.
  std::size_t at = table;
  for (int g = 0; g < font.glyphs_; ++g) {
    bool in_sequence = false;
    for (;;) {
      if (utf8_table) {
        if (at >= b.size()) bad(name, "cut short in its Unicode table");
        const std::uint8_t c = b[at];
        // 0xFF and 0xFE cannot occur in UTF-8, so they can serve as marks between the characters.
        if (c == 0xFF) { ++at; break; }
        if (c == 0xFE) { in_sequence = true; ++at; continue; }
        // The lead byte tells how many bytes follow; a stray continuation byte gives -1 and is
        // refused. For E2 95 90, extra is 2 and the mask 0x0F leaves 2, then 0x95, then 0x2550,
        // the double horizontal line.
        const int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        if (extra < 0 || b.size() - at <= static_cast<std::size_t>(extra)) bad(name, "bad UTF-8 in its Unicode table");
        char32_t cp = extra == 0 ? char32_t{c} : static_cast<char32_t>(c & (0x3F >> extra));
        for (int k = 1; k <= extra; ++k)
          cp = (cp << 6) | static_cast<char32_t>(b[at + static_cast<std::size_t>(k)] & 0x3F);
        at += static_cast<std::size_t>(extra) + 1;
        // emplace keeps the first entry, so when two glyphs claim a character the lower number
        // wins.
        if (!in_sequence) font.unicode_.emplace(cp, g);
      } else {
        if (b.size() - at < 2 || at >= b.size()) bad(name, "cut short in its Unicode table");
        // PSF1 stores 16-bit units, low byte first: 50 25 is U+2550.
        const char32_t u = static_cast<char32_t>(b[at] | b[at + 1] << 8);
        at += 2;
        if (u == 0xFFFF) break;
        if (u == 0xFFFE) { in_sequence = true; continue; }
        if (!in_sequence) font.unicode_.emplace(u, g);
      }
    }
  }
  return font;
}

int PsfFont::glyph_for(char32_t c) const {
  const auto it = unicode_.find(c);
  return it == unicode_.end() ? -1 : it->second;
}

// Characters already present keep their glyph, so with several fallbacks the earliest font that
// has a character supplies it. A glyph that serves several missing characters is copied once for
// each.
void PsfFont::fill_from(const PsfFont& other) {
  if (other.width_ != width_ || other.height_ != height_)
    throw std::runtime_error("fonts of different sizes cannot be joined");
  const std::size_t glyph_bytes = static_cast<std::size_t>(height_) * static_cast<std::size_t>(row_bytes_);
  for (const auto& [c, g] : other.unicode_) {
    if (unicode_.count(c)) continue;
    const auto from = other.bitmaps_.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(g) * glyph_bytes);
    bitmaps_.insert(bitmaps_.end(), from, from + static_cast<std::ptrdiff_t>(glyph_bytes));
    // The old count is the new glyph's number, as its bitmap was just appended: with 256 glyphs it
    // becomes 256 and the count 257.
    unicode_.emplace(c, glyphs_++);
  }
}

// Out-of-range arguments read as unset, including the -1 that glyph_for returns for a missing
// character.
bool PsfFont::pixel(int glyph, int x, int y) const {
  if (glyph < 0 || glyph >= glyphs_ || x < 0 || x >= width_ || y < 0 || y >= height_) return false;
  const std::size_t row = (static_cast<std::size_t>(glyph) * static_cast<std::size_t>(height_) +
                           static_cast<std::size_t>(y)) * static_cast<std::size_t>(row_bytes_);
  // The leftmost pixel is the high bit: x = 10 reads byte 1 of the row, shifted right by 7 - 2 =
  // 5.
  return (bitmaps_[row + static_cast<std::size_t>(x / 8)] >> (7 - x % 8)) & 1;
}

}  // namespace ondrix::tools
