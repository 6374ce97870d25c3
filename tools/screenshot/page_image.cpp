/*
 * Paints a text page into an RGB pixel array and writes such an array as a PNG through libpng.
 * render_page looks up one glyph per cell and colours its pixels from the palette without touching
 * a file; write_png then flattens the pixels to three bytes each and passes libpng pointers to the
 * rows. Failures while writing come out as std::runtime_error.
 */
#include "page_image.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "screen/cp437.h"

namespace ondrix::tools {

// In the index, bit 0 is blue, bit 1 green, bit 2 red and bit 3 bright. A colour bit gives 170 and
// bright adds 85 to all three, so 12 is {255, 85, 85}. Entry 6 breaks the pattern: its green is
// halved to 85, which makes brown.
const std::array<Rgb, 16>& vga_palette() {
  static const std::array<Rgb, 16> palette = {{
      {0, 0, 0},       {0, 0, 170},     {0, 170, 0},     {0, 170, 170},
      {170, 0, 0},     {170, 0, 170},   {170, 85, 0},    {170, 170, 170},
      {85, 85, 85},    {85, 85, 255},   {85, 255, 85},   {85, 255, 255},
      {255, 85, 85},   {255, 85, 255},  {255, 255, 85},  {255, 255, 255},
  }};
  return palette;
}

namespace {

// The console fonts draw the two pointers of code page 437 (16 and 17) only
// under their other Unicode names.
int glyph_of(const PsfFont& font, std::uint8_t code) {
  // Code 0 is drawn as a blank. The result can still be -1, which render_page turns into the
  // hollow box.
  const char32_t u = code == 0 ? U' ' : screen::cp437_to_unicode(code);
  int g = font.glyph_for(u);
  if (g < 0 && u == U'\u25BA') g = font.glyph_for(U'\u25B6');
  if (g < 0 && u == U'\u25C4') g = font.glyph_for(U'\u25C0');
  return g;
}

}  // namespace

PageImage render_page(const screen::CellBuffer& cells, const PsfFont& font) {
  PageImage img;
  const int cw = font.width(), ch = font.height();
  img.width = screen::kColumns * cw;
  img.height = screen::kRows * ch;
  img.pixels.resize(static_cast<std::size_t>(img.width) * static_cast<std::size_t>(img.height));
  for (int row = 1; row <= screen::kRows; ++row) {
    for (int col = 1; col <= screen::kColumns; ++col) {
      const std::uint8_t code = cells.ch(col, row), attr = cells.attr(col, row);
      // Attribute 0x9C gives foreground 12 and background 9 & 7 = 1, plain blue, because the mask
      // drops the blink bit.
      const Rgb fg = vga_palette()[attr & 0x0F], bg = vga_palette()[(attr >> 4) & 0x07];
      const int glyph = glyph_of(font, code);
      for (int y = 0; y < ch; ++y) {
        for (int x = 0; x < cw; ++x) {
          bool on = font.pixel(glyph, x, y);
          if (glyph < 0) on = x == 0 || y == 0 || x == cw - 1 || y == ch - 1;  // missing: a hollow box
          // Cells count from 1 and pixels from 0. With an 8x16 font, column 80 of row 25 starts at
          // pixel (632, 384).
          const int px = (col - 1) * cw + x, py = (row - 1) * ch + y;
          img.pixels[static_cast<std::size_t>(py) * static_cast<std::size_t>(img.width) + static_cast<std::size_t>(px)] =
              on ? fg : bg;
        }
      }
    }
  }
  return img;
}

void write_png(const PageImage& image, const std::string& path) {
  // Closes the file on each throw below until release() hands it over.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
  if (!file) throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno));
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("libpng: out of memory");
  }
  std::vector<png_bytep> rows(static_cast<std::size_t>(image.height));
  // The row pointers point into this buffer, so it must keep its size until libpng has finished.
  // Both vectors are built before setjmp, so a longjmp skips no destructor.
  std::vector<std::uint8_t> data(image.pixels.size() * 3);
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    data[3 * i] = image.pixels[i].r;
    data[3 * i + 1] = image.pixels[i].g;
    data[3 * i + 2] = image.pixels[i].b;
  }
  for (int y = 0; y < image.height; ++y)
    rows[static_cast<std::size_t>(y)] = data.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) * 3;
  // libpng reports errors by longjmp; nothing here needs unwinding past it.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("cannot write " + path + " as PNG");
  }
  png_init_io(png, file.get());
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Taken out of the smart pointer because that would discard fclose's result, and a full disk may
  // show only when buffered data is flushed.
  std::FILE* f = file.release();
  if (std::fflush(f) != 0 || std::ferror(f) != 0) {
    std::fclose(f);
    throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
  }
  if (std::fclose(f) != 0) throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
}

}  // namespace ondrix::tools
