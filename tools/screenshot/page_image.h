#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "psf_font.h"
#include "screen/cell_buffer.h"

namespace ondrix::tools {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// The 16 colours of the VGA text palette, by colour attribute nibble.
const std::array<Rgb, 16>& vga_palette();

// An 80x25 page drawn cell by cell: each cell's code page 437 character in
// the font's glyph, foreground (low nibble) on background (bits 4 to 6); the
// blink bit is drawn as steady. Characters the font lacks show as a box.
struct PageImage {
  int width = 0, height = 0;
  std::vector<Rgb> pixels;  // row by row from the top left
  Rgb at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)]; }
};
PageImage render_page(const screen::CellBuffer& cells, const PsfFont& font);

// Writes the image as an 8-bit RGB PNG; throws std::runtime_error on failure.
void write_png(const PageImage& image, const std::string& path);

}  // namespace ondrix::tools
