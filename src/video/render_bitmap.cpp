// The bitmap modes graphic 4 to 7: line ranges with sprite mode 2 merged from sprite_buffer.
// Each call first turns the colour mapping into a table from a VRAM byte to its output pixels,
// so that a line is converted several pixels per step and written a word at a time.
#include <cstring>

#include "machine/machine.h"
#include "video/render.h"
#include "video/render_merge.h"
#include "video/sprites.h"

static bool display_enabled(const Machine& m) { return m.vdp.regs[1] & 0x40; }

// Picture lines first..last shown from VRAM lines (y + scroll) mod 256, as at most two runs
// of consecutive VRAM lines: up to the end of the 256-line page, then from its line 0.
template <class DrawRun>
static void for_each_block(int first, int last, int scroll, DrawRun draw_run) {
  int start = (first + scroll) & 0xFF;
  int split = first + 255 - start < last ? first + 255 - start : last;
  draw_run(first, split, start);
  if (split < last) draw_run(split + 1, last, 0);
}

static void clear_sprite_rows(RenderState& r, int first, int last) {
  std::memset(r.sprite_buffer + first * SPRITE_WIDTH, 0, size_t(last - first + 1) * SPRITE_WIDTH);
}

static inline void put16(uint8_t* out, uint16_t v) { std::memcpy(out, &v, 2); }
static inline void put32(uint8_t* out, uint32_t v) { std::memcpy(out, &v, 4); }

void refresh_graphic4(Machine& m, int first, int last) {
  if (!display_enabled(m)) return fill_disabled_lines(m, first, last);
  const VdpState& v = m.vdp;
  RenderState& r = m.render;
  draw_sprites_mode2(m, first, last);
  uint16_t pixels[256];
  for (int b = 0; b < 256; ++b) pixels[b] = uint16_t(r.host_colour[b >> 4] | r.host_colour[b & 15] << 8);
  int column = (r.buffer_width - 256) / 2 + v.h_adjust;
  for_each_block(first, last, v.regs[23], [&](int from, int to, int line) {
    const uint8_t* src = v.vram + v.name_table + line * 128;
    for (int y = from; y <= to; ++y, src += 128) {
      uint8_t* out = picture_row(m, y) + column;
      for (int i = 0; i < 128; i += 2) put32(out + i * 2, pixels[src[i]] | uint32_t(pixels[src[i + 1]]) << 16);
      overlay_sprites<1>(out, r.sprite_buffer + y * SPRITE_WIDTH, r.host_colour, true);
    }
  });
}

// 512-pixel modes at 640: the picture starts 64 columns in, between 8 border columns.
static uint8_t* wide_line(Machine& m, int y, uint8_t border) {
  uint8_t* out = picture_row(m, y) + 64 + m.vdp.h_adjust;
  std::memset(out - 8, border, 8);
  std::memset(out + 512, border, 8);
  return out;
}

void refresh_graphic5(Machine& m, int first, int last) {
  if (!display_enabled(m)) return fill_disabled_lines(m, first, last);
  const VdpState& v = m.vdp;
  RenderState& r = m.render;
  clear_sprite_rows(r, first, last);
  draw_sprites_mode2(m, first, last);
  const uint8_t* h = r.host_colour;
  if (r.buffer_width == 640) {
    uint32_t pixels[256];
    for (int b = 0; b < 256; ++b)
      pixels[b] = h[b >> 6] | h[(b >> 4) & 3] << 8 | h[(b >> 2) & 3] << 16 | uint32_t(h[b & 3]) << 24;
    uint8_t border = border_colour(m);
    for (int y = first; y <= last; ++y) {
      const uint8_t* src = v.vram + v.name_table + ((y + v.regs[23]) & 0xFF) * 128;
      uint8_t* out = wide_line(m, y, border);
      for (int i = 0; i < 128; ++i) put32(out + i * 4, pixels[src[i]]);
      overlay_sprites<2>(out, r.sprite_buffer + y * SPRITE_WIDTH, h, false);
    }
    return;
  }
  // Drawn 256 wide: the first and third pixel of each byte.
  uint16_t pixels[256];
  for (int b = 0; b < 256; ++b) pixels[b] = uint16_t(h[b >> 6] | h[(b >> 2) & 3] << 8);
  int column = (r.buffer_width - 256) / 2 + v.h_adjust / r.x_divisor;
  for (int y = first; y <= last; ++y) {
    const uint8_t* src = v.vram + v.name_table + ((y + v.regs[23]) & 0xFF) * 128;
    uint8_t* out = picture_row(m, y) + column;
    for (int i = 0; i < 128; i += 2) put32(out + i * 2, pixels[src[i]] | uint32_t(pixels[src[i + 1]]) << 16);
    overlay_sprites<1>(out, r.sprite_buffer + y * SPRITE_WIDTH, h, false);
  }
}

void refresh_graphic6(Machine& m, int first, int last) {
  if (!display_enabled(m)) return fill_disabled_lines(m, first, last);
  const VdpState& v = m.vdp;
  RenderState& r = m.render;
  clear_sprite_rows(r, first, last);
  draw_sprites_mode2(m, first, last);
  const uint8_t* h = r.host_colour;
  if (r.buffer_width == 640) {
    uint16_t pixels[256];
    for (int b = 0; b < 256; ++b) pixels[b] = uint16_t(h[b >> 4] | h[b & 15] << 8);
    uint8_t border = border_colour(m);
    for (int y = first; y <= last; ++y) {
      const uint8_t* src = v.vram + v.name_table + ((y + v.regs[23]) & 0xFF) * 256;
      uint8_t* out = wide_line(m, y, border);
      for (int i = 0; i < 256; i += 2) put32(out + i * 2, pixels[src[i]] | uint32_t(pixels[src[i + 1]]) << 16);
      overlay_sprites<2>(out, r.sprite_buffer + y * SPRITE_WIDTH, h, false);
    }
    return;
  }
  // Drawn 256 wide: the high nibble of each byte.
  int column = (r.buffer_width - 256) / 2 + v.h_adjust / r.x_divisor;
  for (int y = first; y <= last; ++y) {
    const uint8_t* src = v.vram + v.name_table + ((y + v.regs[23]) & 0xFF) * 256;
    uint8_t* out = picture_row(m, y) + column;
    for (int i = 0; i < 256; i += 4)
      put32(out + i, h[src[i] >> 4] | h[src[i + 1] >> 4] << 8 | h[src[i + 2] >> 4] << 16 | uint32_t(h[src[i + 3] >> 4]) << 24);
    overlay_sprites<1>(out, r.sprite_buffer + y * SPRITE_WIDTH, h, false);
  }
}

// Graphic 7 shows VRAM bytes as they are (the host palette is the 3-3-2 cube); sprites keep
// sixteen fixed colours of that cube.
static constexpr uint8_t graphic7_sprite_colours[16] = {0x00, 0x02, 0x10, 0x12, 0x80, 0x82, 0x90, 0x92,
                                                        0x49, 0x4B, 0x59, 0x5B, 0xC9, 0xCB, 0xD9, 0xDB};

void refresh_graphic7(Machine& m, int first, int last) {
  if (!display_enabled(m)) return fill_disabled_lines(m, first, last);
  const VdpState& v = m.vdp;
  RenderState& r = m.render;
  draw_sprites_mode2(m, first, last);
  int column = (r.buffer_width - 256) / 2 + v.h_adjust;
  for_each_block(first, last, v.regs[23], [&](int from, int to, int line) {
    const uint8_t* src = v.vram + v.name_table + line * 256;
    for (int y = from; y <= to; ++y, src += 256) {
      uint8_t* out = picture_row(m, y) + column;
      std::memcpy(out, src, 256);
      overlay_sprites<1>(out, r.sprite_buffer + y * SPRITE_WIDTH, graphic7_sprite_colours, true);
    }
  });
}
