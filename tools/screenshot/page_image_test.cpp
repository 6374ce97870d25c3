#include "page_image.h"

#include <png.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "testing/peer_program.h"
#include "testing/temp_dir.h"

namespace ondrix::tools {
namespace {

struct Png {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  Rgb at(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
    return Rgb{rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

// Read back with libpng's own reader, so the test sees what a viewer sees.
Png read_png(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  Png out;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    ADD_FAILURE() << "cannot read " << path << ": " << image.message;
    return out;
  }
  image.format = PNG_FORMAT_RGB;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) ADD_FAILURE() << image.message;
  return out;
}

TEST(PageImage, APngOfAKnownPageHasTheVgaColoursAndTheRightGlyphsAtChosenPixels) {
  if (!std::filesystem::exists(SCREENSHOT_FONT)) {
    if (testing::peers_required()) FAIL() << SCREENSHOT_FONT << " is missing (console-setup-linux)";
    GTEST_SKIP() << SCREENSHOT_FONT << " is missing (console-setup-linux)";
  }
  const PsfFont font = PsfFont::load(SCREENSHOT_FONT);
  ASSERT_EQ(font.width(), 8);
  ASSERT_EQ(font.height(), 16);

  screen::CellBuffer page;
  for (int r = 1; r <= screen::kRows; ++r)
    for (int c = 1; c <= screen::kColumns; ++c) page.set(c, r, ' ', 0x07);
  page.set(1, 1, 219, 0x0C);   // full block, light red on black
  page.set(2, 1, ' ', 0x1F);   // blank on blue
  page.set(3, 1, 223, 0x4E);   // upper half block, yellow on red
  page.set(4, 1, 205, 0x0F);   // double horizontal line (Latin-1 0xCD would be a letter)
  page.set(5, 1, 251, 0x0A);   // the tag mark, light green
  page.set(6, 1, ' ', 0x9C);   // blink bit set: background blue, not light blue
  page.set(80, 25, 178, 0x01); // dark shade, blue on black, in the far corner

  testing::TempDir dir;
  write_png(render_page(page, font), dir / "page.png");
  const Png png = read_png(dir / "page.png");
  ASSERT_EQ(png.width, 640);
  ASSERT_EQ(png.height, 400);

  const Rgb black{0, 0, 0}, blue{0, 0, 170}, red{170, 0, 0}, light_red{255, 85, 85}, yellow{255, 255, 85},
      white{255, 255, 255}, light_green{85, 255, 85}, grey{170, 170, 170};
  for (int y : {0, 7, 15})
    for (int x : {0, 4, 7}) EXPECT_EQ(png.at(x, y), light_red) << x << "," << y;
  EXPECT_EQ(png.at(12, 8), blue);
  EXPECT_EQ(png.at(20, 1), yellow);
  EXPECT_EQ(png.at(20, 14), red);
  EXPECT_EQ(png.at(44, 8), blue);
  EXPECT_EQ(png.at(300, 200), black) << "an untouched blank cell";

  // The double line: down the middle of its cell, exactly two white strokes.
  int strokes = 0;
  for (int y = 0; y < 16; ++y)
    if (png.at(28, y) == white && (y == 0 || png.at(28, y - 1) != white)) ++strokes;
  EXPECT_EQ(strokes, 2);

  int green = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 32; x < 40; ++x) green += png.at(x, y) == light_green;
  EXPECT_GT(green, 3) << "the tag mark is drawn";

  int shade_on = 0, shade_off = 0;
  for (int y = 384; y < 400; ++y)
    for (int x = 632; x < 640; ++x) {
      const Rgb p = png.at(x, y);
      shade_on += p == blue;
      shade_off += p == black;
      EXPECT_TRUE(p == blue || p == black) << x << "," << y;
    }
  EXPECT_GT(shade_on, shade_off) << "a dark shade is mostly foreground";
  EXPECT_GT(shade_off, 0);
  EXPECT_NE(png.at(300, 200), grey);
}

TEST(PageImage, FontsThatAreNotConsoleFontsAreRefusedWithTheirName) {
  const std::vector<std::uint8_t> cases[] = {
      {},                                    // empty
      {'P', 'K', 3, 4},                      // some other file
      {0x36, 0x04, 0x00, 16, 0, 0},          // PSF1 cut short in its glyphs
  };
  for (const auto& bytes : cases) {
    try {
      PsfFont::parse(bytes, "bad.psf");
      ADD_FAILURE() << "accepted " << bytes.size() << " bytes";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()).rfind("bad.psf: ", 0), 0u) << e.what();
    }
  }
  // Whole glyphs but no Unicode table: cells could not be matched to glyphs.
  std::vector<std::uint8_t> no_table = {0x36, 0x04, 0x00, 16};
  no_table.resize(4 + 256 * 16, 0);
  EXPECT_THROW(PsfFont::parse(no_table, "plain.psf"), std::runtime_error);
}

}  // namespace
}  // namespace ondrix::tools
