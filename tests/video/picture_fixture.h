// Small pictures for the renderer tests: a glyph font, a sprite set, the screen_buffer hash
// and a PNG of it for looking at (written when KIVO_PICTURE_DIR names a folder).
#pragma once
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "machine/machine.h"

// Six-pixel glyphs (bits 7..2): blank, K, I, V, O, block, checker.
inline constexpr uint8_t test_glyphs[7][8] = {
    {0, 0, 0, 0, 0, 0, 0, 0},
    {0x88, 0x90, 0xA0, 0xC0, 0xA0, 0x90, 0x88, 0x00},
    {0x70, 0x20, 0x20, 0x20, 0x20, 0x20, 0x70, 0x00},
    {0x88, 0x88, 0x88, 0x88, 0x50, 0x50, 0x20, 0x00},
    {0x70, 0x88, 0x88, 0x88, 0x88, 0x88, 0x70, 0x00},
    {0xFC, 0xFC, 0xFC, 0xFC, 0xFC, 0xFC, 0xFC, 0x00},
    {0xA8, 0x54, 0xA8, 0x54, 0xA8, 0x54, 0xA8, 0x54},
};

// 256 characters: code c shows glyph c % 7.
inline void put_test_font(uint8_t* patterns) {
  for (int c = 0; c < 256; ++c)
    for (int y = 0; y < 8; ++y) patterns[c * 8 + y] = test_glyphs[c % 7][y];
}

// A 16 x 16 ring and an 8 x 8 diamond.
inline constexpr uint8_t ring16[32] = {
    0x07, 0x1F, 0x38, 0x60, 0x60, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0x60, 0x60, 0x38, 0x1F, 0x07,
    0xE0, 0xF8, 0x1C, 0x06, 0x06, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x06, 0x06, 0x1C, 0xF8, 0xE0};
inline constexpr uint8_t disc16[32] = {
    0x07, 0x1F, 0x3F, 0x7F, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x7F, 0x3F, 0x1F, 0x07,
    0xE0, 0xF8, 0xFC, 0xFE, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFE, 0xFC, 0xF8, 0xE0};

struct TestSprite {
  uint8_t y, x, pattern, colour;  // colour: EC in bit 7 (mode 1), CC in bit 6 (mode 2)
};
// Overlapping pairs, an EC sprite, one wrapping over the top, one at X = 240 and one at 241.
inline constexpr TestSprite test_sprites[] = {
    {40, 40, 0, 15},   {48, 48, 4, 8},    {100, 120, 4, 0x40 | 2}, {104, 128, 4, 4},
    {0xF8, 60, 4, 10}, {150, 240, 0, 11}, {150, 241, 0, 13},       {120, 48, 4, 0x80 | 7},
};
constexpr int TEST_SPRITE_COUNT = sizeof test_sprites / sizeof test_sprites[0];

// Puts the sprite set at the current table pointers: 16 x 16 patterns 0 (ring) and 4 (disc),
// the attribute list with its end marker and, for sprite mode 2, a colour per line.
inline void put_test_sprites(Machine& m, bool mode2, uint8_t end_marker) {
  VdpState& v = m.vdp;
  for (int i = 0; i < 32; ++i) {
    v.vram[v.sprite_pattern_table + i] = ring16[i];
    v.vram[v.sprite_pattern_table + 32 + i] = disc16[i];
  }
  uint8_t* a = v.vram + v.sprite_attr_table;
  for (int n = 0; n < TEST_SPRITE_COUNT; ++n) {
    const TestSprite& s = test_sprites[n];
    uint8_t mode1_colour = s.colour & 0x8F;
    a[n * 4 + 0] = s.y;
    a[n * 4 + 1] = s.x;
    a[n * 4 + 2] = s.pattern;
    a[n * 4 + 3] = mode1_colour;
    if (!mode2) continue;
    for (int r = 0; r < 16; ++r) {
      uint8_t colour = s.colour & 15;
      if (n == 0 && r >= 8) colour = 9;  // a per-line colour change
      v.vram[((v.sprite_attr_table - 512) & 0x1FFFF) + n * 16 + r] = uint8_t((s.colour & 0xC0) | colour);
    }
  }
  a[TEST_SPRITE_COUNT * 4] = end_marker;
  v.regs[1] |= 0x02;  // 16 x 16
}

inline uint64_t picture_hash(const Machine& m) {
  uint64_t h = 1469598103934665603ull;
  const uint8_t* p = m.render.screen_buffer;
  for (int i = 0; i < SCREEN_ROWS * m.render.buffer_width; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

// The picture as a PNG, for a person to look at: the host index is the MSX colour (the
// start palette), or a 3-3-2 colour in graphic 7.
inline void write_picture_png(const Machine& m, const std::string& name) {
  const char* dir = std::getenv("KIVO_PICTURE_DIR");
  if (!dir) return;
  std::string path = std::string(dir) + "/" + name + ".png";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return;
  }
  int width = m.render.buffer_width;
  const char* scale_text = std::getenv("KIVO_PICTURE_SCALE");  // whole pixels per buffer byte
  int scale = scale_text ? std::atoi(scale_text) : 1;
  if (scale < 1 || scale > 4) scale = 1;
  png_init_io(png, f);
  png_set_IHDR(png, info, width * scale, SCREEN_ROWS * scale, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  static uint8_t row[SCREEN_MAX_WIDTH * 3 * 4];
  for (int y = 0; y < SCREEN_ROWS; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t i = m.render.screen_buffer[y * width + x];
      uint8_t rgb[3];
      if (m.vdp.screen_mode == 8) {
        rgb[0] = uint8_t(((i >> 2) & 7) * 255 / 7);
        rgb[1] = uint8_t((i >> 5) * 255 / 7);
        rgb[2] = uint8_t((i & 3) * 255 / 3);
      } else {
        const PaletteEntry& p = m.vdp.palette[i & 15];
        rgb[0] = p.red;
        rgb[1] = p.green;
        rgb[2] = p.blue;
      }
      for (int k = 0; k < scale; ++k) std::memcpy(row + (x * scale + k) * 3, rgb, 3);
    }
    for (int k = 0; k < scale; ++k) png_write_row(png, row);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}
