// Text 40 and text 80: whole-screen modes of 6-pixel character cells, no sprites.
#include <cstring>

#include "machine/machine.h"
#include "video/render.h"

static const uint8_t* character_patterns(const Machine& m) {
  return m.roms.text_font ? m.roms.text_font : m.vdp.vram + m.vdp.pattern_table;
}

static bool display_enabled(const Machine& m) { return m.vdp.regs[1] & 0x40; }

void refresh_text40(Machine& m, int first, int last) {
  if (!display_enabled(m)) return fill_disabled_lines(m, first, last);
  const VdpState& v = m.vdp;
  const RenderState& r = m.render;
  const uint8_t* patterns = character_patterns(m);
  const uint8_t* names = v.vram + v.name_table;
  uint8_t ink = r.host_colour[v.fg_colour];
  uint8_t paper = r.host_colour[v.bg_colour];
  uint8_t border = border_colour(m);
  int rows = (v.regs[9] & 0x80) ? 26 : 24;
  int column = (r.buffer_width - 240) / 2 + v.h_adjust;
  for (int row = 0; row < rows; ++row, names += 40) {
    for (int y = 0; y < 8; ++y) {
      uint8_t* out = picture_row(m, row * 8 + y) + column;
      std::memset(out - 8, border, 8);
      std::memset(out + 240, border, 8);
      for (int c = 0; c < 40; ++c, out += 6) {
        uint8_t bits = patterns[names[c] * 8 + y];
        for (int b = 0; b < 6; ++b) out[b] = (bits & (0x80 >> b)) ? ink : paper;
      }
    }
  }
}

// The bits that make each pixel of an 80-column cell at a given cell width: a pixel is set
// when any of its bits is.
static constexpr uint8_t cell_bits_8[8] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};
static constexpr uint8_t cell_bits_4[4] = {0xC0, 0x30, 0x08, 0x04};
static constexpr uint8_t cell_bits_3[3] = {0xC0, 0x30, 0x0C};

void refresh_text80(Machine& m, int first, int last) {
  if (!display_enabled(m)) return fill_disabled_lines(m, first, last);
  const VdpState& v = m.vdp;
  const RenderState& r = m.render;
  const FrameState& f = m.frame;
  const uint8_t* patterns = character_patterns(m);
  const uint8_t* names = v.vram + v.name_table;
  const uint8_t* blink = v.vram + v.colour_table;
  const uint8_t* cell_bits = r.buffer_width == 640 ? cell_bits_8 : r.buffer_width == 320 ? cell_bits_4 : cell_bits_3;
  int cell = r.buffer_width == 640 ? 8 : r.buffer_width == 320 ? 4 : 3;
  int width = cell * 80;
  int column = (r.buffer_width - width) / 2 + v.h_adjust / r.x_divisor;
  uint8_t border = border_colour(m);
  uint8_t ink[2] = {r.host_colour[v.fg_colour], r.host_colour[f.blink_fg]};
  uint8_t paper[2] = {r.host_colour[v.bg_colour], r.host_colour[f.blink_bg]};
  int rows = (v.regs[9] & 0x80) ? 27 : 24;
  for (int row = 0; row < rows; ++row) {
    for (int y = 0; y < 8; ++y) {
      uint8_t* out = picture_row(m, row * 8 + y) + column;
      if (width < r.buffer_width) {
        std::memset(out - 8, border, 8);
        std::memset(out + width, border, 8);
      }
      for (int c = 0; c < 80; ++c, out += cell) {
        int index = row * 80 + c;
        int blinking = (blink[index >> 3] >> (7 - (index & 7))) & 1;
        uint8_t bits = patterns[names[index] * 8 + y];
        for (int b = 0; b < cell; ++b) out[b] = (bits & cell_bits[b]) ? ink[blinking] : paper[blinking];
      }
    }
  }
}
