// The console fonts behind the text mode glyphs: PSF files with their Unicode tables, read
// safely whatever they hold, and code page 437 assembled from them.
#include "pc/vga_font.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A PSF1 font of 256 glyphs: glyph g has every row g; the table maps glyph g to `codes[g]`.
Bytes psf1(const std::vector<std::vector<uint16_t>>& codes) {
  Bytes b = {0x36, 0x04, 0x02, 16};
  for (int g = 0; g < 256; ++g) b.insert(b.end(), 16, uint8_t(g));
  for (int g = 0; g < 256; ++g) {
    if (g < int(codes.size()))
      for (uint16_t u : codes[g]) b.push_back(uint8_t(u)), b.push_back(uint8_t(u >> 8));
    b.push_back(0xFF), b.push_back(0xFF);
  }
  return b;
}

// A PSF2 font of `count` glyphs with a UTF-8 table.
Bytes psf2(int count, const std::vector<std::string>& utf8) {
  Bytes b = {0x72, 0xB5, 0x4A, 0x86};
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
  };
  put32(0), put32(32), put32(1), put32(uint32_t(count)), put32(16), put32(16), put32(8);
  for (int g = 0; g < count; ++g) b.insert(b.end(), 16, uint8_t(0x80 | g));
  for (int g = 0; g < count; ++g) {
    if (g < int(utf8.size())) b.insert(b.end(), utf8[g].begin(), utf8[g].end());
    b.push_back(0xFF);
  }
  return b;
}

TEST(ConsoleFont, ReadsBothFormatsWithTheirTables) {
  auto font = std::make_unique<PsfFont>();
  Bytes one = psf1({{}, {'A', 0x00C4}, {0x2500, 0xFFFE, 'e', 0x0301}});
  ASSERT_TRUE(psf_parse(one.data(), one.size(), *font));
  EXPECT_EQ(font->glyph_count, 256);
  EXPECT_EQ(font->glyph_for['A'], 1);
  EXPECT_EQ(font->glyph_for[0x00C4], 1) << "two code points for one glyph";
  EXPECT_EQ(font->glyph_for[0x2500], 2);
  EXPECT_EQ(font->glyph_for['e'], -1) << "a combining sequence is no single character";

  Bytes two = psf2(3, {"", "\xE2\x95\x90" "B", "\xE2\x94\x80"});  // U+2550 and B; U+2500
  ASSERT_TRUE(psf_parse(two.data(), two.size(), *font));
  EXPECT_EQ(font->glyph_count, 3);
  EXPECT_EQ(font->glyph_for[0x2550], 1);
  EXPECT_EQ(font->glyph_for['B'], 1);
  EXPECT_EQ(font->glyph_for[0x2500], 2);
  EXPECT_EQ(font->glyph_for['A'], -1) << "nothing left over from the first font";
}

TEST(ConsoleFont, DamagedFilesAreRefused) {
  const Bytes good = psf1({{'A'}});
  Bytes no_table = good;
  no_table[2] = 0x00;
  Bytes wrong_height = good;
  wrong_height[3] = 14;
  Bytes bad_utf8 = psf2(2, {"\xC3", "A"});
  Bytes wide = psf2(1, {"A"});
  wide[28] = 9;  // 9 dots wide
  Bytes huge_count = psf2(1, {"A"});
  huge_count[19] = 0x7F;
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"empty", {}},
      {"not a font", {'h', 'e', 'l', 'l', 'o'}},
      {"glyphs cut short", Bytes(good.begin(), good.begin() + 100)},
      {"no Unicode table", no_table},
      {"8 x 14", wrong_height},
      {"broken UTF-8", bad_utf8},
      {"9 dots wide", wide},
      {"more glyphs than bytes", huge_count},
  };
  for (const auto& c : cases) {
    auto font = std::make_unique<PsfFont>();
    EXPECT_FALSE(psf_parse(c.bytes.data(), c.bytes.size(), *font)) << c.name;
    EXPECT_EQ(font->glyph_count, 0) << c.name;
  }
  auto font = std::make_unique<PsfFont>();
  EXPECT_FALSE(psf_load("/nonexistent/font.psf.gz", *font));
}

TEST(ConsoleFont, CodePage437ComesFromTheFirstFontThatHasEachCharacter) {
  auto first = std::make_unique<PsfFont>(), second = std::make_unique<PsfFont>();
  Bytes a = psf1({{}, {'A'}, {0x00C7}});                  // A and Ç
  Bytes b = psf1({{}, {}, {}, {'A'}, {0x2591}, {0x25B6}});  // A again, ░ and ▶ for ►
  ASSERT_TRUE(psf_parse(a.data(), a.size(), *first));
  ASSERT_TRUE(psf_parse(b.data(), b.size(), *second));
  const PsfFont* fonts[] = {first.get(), second.get()};
  const VgaGlyphs g = glyphs_from_fonts(fonts, 2);
  EXPECT_TRUE(g.loaded);
  EXPECT_EQ(g.rows['A'][0], 1) << "the first font wins";
  EXPECT_EQ(g.rows[0x80][5], 2) << "Ç is code 0x80";
  EXPECT_EQ(g.rows[0xB0][0], 4) << "░ from the second font";
  EXPECT_EQ(g.rows[0x10][0], 5) << "► drawn with ▶";
  EXPECT_EQ(g.rows['B'][0], 0) << "a character no font has stays blank";
  EXPECT_FALSE(glyphs_from_fonts(fonts, 0).loaded);
}

TEST(ConsoleFont, TheInstalledFontsCoverCodePage437) {
  const VgaGlyphs& g = console_glyphs();
  if (!g.loaded) GTEST_SKIP() << "no console font (console-setup-linux) installed";
  int blank = 0;
  for (int c = 0; c < 256; ++c) {
    bool any = false;
    for (uint8_t row : g.rows[c]) any |= row != 0;
    blank += !any;
  }
  EXPECT_EQ(blank, 3) << "only NUL, space and the no-break space are empty";
  for (uint8_t row : g.rows[0xDB]) EXPECT_EQ(row, 0xFF) << "the full block";
}

}  // namespace
