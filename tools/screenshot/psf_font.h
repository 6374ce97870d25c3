#pragma once
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace ondrix::tools {

// A Linux console font (PSF version 1 or 2, gzipped or not) with its Unicode
// table, so a code page 437 cell is drawn with the glyph the font gives that
// character, whatever order the font keeps its glyphs in.
class PsfFont {
 public:
  // Throws std::runtime_error with the file name and the reason.
  static PsfFont load(const std::string& path);
  // From the (unzipped) bytes of a font file; `name` is for messages.
  static PsfFont parse(std::span<const std::uint8_t> bytes, const std::string& name);

  int width() const { return width_; }
  int height() const { return height_; }
  // The glyph for a Unicode character, or -1 when the font has none.
  int glyph_for(char32_t c) const;
  // Whether pixel (x, y) of glyph `glyph` is set; x from the left, y from the top.
  bool pixel(int glyph, int x, int y) const;
  // Takes over the glyphs of `other` (same cell size) for the characters
  // this font lacks; throws std::runtime_error when the sizes differ.
  void fill_from(const PsfFont& other);

 private:
  int width_ = 0, height_ = 0, glyphs_ = 0, row_bytes_ = 0;
  std::vector<std::uint8_t> bitmaps_;
  std::map<char32_t, int> unicode_;
};

}  // namespace ondrix::tools
