// The character-cell graphic modes: graphic 1, 2 and multicolour redraw the whole screen
// with sprite mode 1; graphic 3 draws line ranges with sprite mode 2.
#include <cstring>

#include "machine/machine.h"
#include "video/render.h"
#include "video/render_merge.h"
#include "video/sprites.h"

static bool display_enabled(const Machine& m) { return m.vdp.regs[1] & 0x40; }
static bool sprites_enabled(const Machine& m) { return !(m.vdp.regs[8] & 0x02); }
static int character_rows(const Machine& m) { return (m.vdp.regs[9] & 0x80) ? 26 : 24; }

// Eight pixels of a pattern byte in two colours, written as two words.
static inline void put_cell(uint8_t* out, uint8_t bits, uint8_t ink, uint8_t paper) {
  uint32_t fg = ink * 0x01010101u, bg = paper * 0x01010101u;
  uint32_t left = nibble_mask[bits >> 4], right = nibble_mask[bits & 15];
  uint32_t a = (fg & left) | (bg & ~left), b = (fg & right) | (bg & ~right);
  std::memcpy(out, &a, 4);
  std::memcpy(out + 4, &b, 4);
}

void refresh_graphic1(Machine& m, int first, int last) {
  if (!display_enabled(m)) return fill_disabled_lines(m, first, last);
  const VdpState& v = m.vdp;
  const RenderState& r = m.render;
  const uint8_t* patterns = m.roms.text_font ? m.roms.text_font : v.vram + v.pattern_table;
  const uint8_t* names = v.vram + v.name_table;
  const uint8_t* colours = v.vram + v.colour_table;
  int column = (r.buffer_width - 256) / 2 + v.h_adjust;
  int rows = character_rows(m);
  for (int row = 0; row < rows; ++row, names += 32) {
    for (int y = 0; y < 8; ++y) {
      uint8_t* out = picture_row(m, row * 8 + y) + column;
      for (int c = 0; c < 32; ++c, out += 8) {
        uint8_t code = names[c];
        uint8_t colour = colours[code >> 3];
        put_cell(out, patterns[code * 8 + y], r.host_colour[colour >> 4], r.host_colour[colour & 15]);
      }
    }
  }
  if (sprites_enabled(m)) draw_sprites_mode1(m);
}

void refresh_graphic2(Machine& m, int first, int last) {
  if (!display_enabled(m)) return fill_disabled_lines(m, first, last);
  const VdpState& v = m.vdp;
  const RenderState& r = m.render;
  const uint8_t* names = v.vram + v.name_table;
  int column = (r.buffer_width - 256) / 2 + v.h_adjust;
  int rows = character_rows(m);
  // Table bases of each third of the screen; a fourth third reuses the third's.
  uint32_t pattern_base[3] = {v.pattern_table, v.pattern_table + ((v.regs[4] & 0x02) ? 0x800u : 0u),
                              v.pattern_table + ((v.regs[4] & 0x01) ? 0x1000u : 0u)};
  uint32_t colour_base[3] = {v.colour_table, v.colour_table + ((v.regs[3] & 0x40) ? 0x800u : 0u),
                             v.colour_table + ((v.regs[3] & 0x20) ? 0x1000u : 0u)};
  for (int row = 0; row < rows; ++row, names += 32) {
    int third = row < 16 ? row / 8 : 2;
    const uint8_t* patterns = v.vram + pattern_base[third];
    const uint8_t* colours = v.vram + colour_base[third];
    for (int y = 0; y < 8; ++y) {
      uint8_t* out = picture_row(m, row * 8 + y) + column;
      for (int c = 0; c < 32; ++c, out += 8) {
        int offset = names[c] * 8 + y;
        uint8_t colour = colours[offset];
        put_cell(out, patterns[offset], r.host_colour[colour >> 4], r.host_colour[colour & 15]);
      }
    }
  }
  if (sprites_enabled(m)) draw_sprites_mode1(m);
}

void refresh_multicolour(Machine& m, int first, int last) {
  if (!display_enabled(m)) return fill_disabled_lines(m, first, last);
  const VdpState& v = m.vdp;
  const RenderState& r = m.render;
  const uint8_t* names = v.vram + v.name_table;
  const uint8_t* patterns = v.vram + v.pattern_table;
  int column = (r.buffer_width - 256) / 2 + v.h_adjust;
  int rows = character_rows(m);
  for (int row = 0; row < rows; ++row, names += 32) {
    for (int y = 0; y < 8; ++y) {
      uint8_t* out = picture_row(m, row * 8 + y) + column;
      for (int c = 0; c < 32; ++c, out += 8) {
        uint8_t colours = patterns[names[c] * 8 + (row & 3) * 2 + (y >> 2)];
        std::memset(out, r.host_colour[colours >> 4], 4);
        std::memset(out + 4, r.host_colour[colours & 15], 4);
      }
    }
  }
  if (sprites_enabled(m)) draw_sprites_mode1(m);
}

void refresh_graphic3(Machine& m, int first, int last) {
  if (!display_enabled(m)) return fill_disabled_lines(m, first, last);
  const VdpState& v = m.vdp;
  RenderState& r = m.render;
  std::memset(r.sprite_buffer + first * SPRITE_WIDTH, 0, size_t(last - first + 1) * SPRITE_WIDTH);
  draw_sprites_mode2(m, first, last);
  int column = (r.buffer_width - 256) / 2 + v.h_adjust;
  for (int y = first; y <= last; ++y) {
    int line = (y + v.regs[23]) & 0xFF;
    const uint8_t* names = v.vram + v.name_table + (line >> 3) * 32;
    uint32_t third = uint32_t(line & 0xC0) << 5;
    const uint8_t* patterns = v.vram + v.pattern_table + third + (line & 7);
    const uint8_t* colours = v.vram + v.colour_table + third + (line & 7);
    uint8_t* out = picture_row(m, y) + column;
    for (int c = 0; c < 32; ++c) {
      int offset = names[c] * 8;
      uint8_t colour = colours[offset];
      put_cell(out + c * 8, patterns[offset], r.host_colour[colour >> 4], r.host_colour[colour & 15]);
    }
    overlay_sprites<1>(out, r.sprite_buffer + y * SPRITE_WIDTH, r.host_colour, false);
  }
}
