// Text 40 and text 80: whole-screen modes of character cells 3 to 8 pixels wide, no sprites.
#include <cstring>

#include "machine/machine.h"
#include "video/render.h"

static const uint8_t* character_patterns(const Machine& m) {
  return m.roms.text_font ? m.roms.text_font : m.vdp.vram + m.vdp.pattern_table;
}

static bool display_enabled(const Machine& m) { return m.vdp.regs[1] & 0x40; }

// Byte masks of the pixels of a cell for every pattern byte: byte i is 0xFF when pixel i is
// set, that is when any of the pattern bits that make pixel i is set.
struct CellMasks {
  uint64_t mask[256];
};

static void make_cell_masks(CellMasks& t, const uint8_t* pixel_bits, int cell) {
  for (int bits = 0; bits < 256; ++bits) {
    uint64_t mask = 0;
    for (int i = 0; i < cell; ++i)
      if (bits & pixel_bits[i]) mask |= uint64_t(0xFF) << (8 * i);
    t.mask[bits] = mask;
  }
}

// One pixel row of `count` cells. Each cell is written as one 8-byte word; the bytes past a
// cell are overwritten by the next one, and the last cell writes only its own.
static void put_cells(uint8_t* out, const uint8_t* codes, int count, const uint8_t* patterns, const CellMasks& t,
                      int cell, uint64_t ink, uint64_t paper) {
  for (int c = 0; c < count; ++c, out += cell) {
    uint64_t mask = t.mask[patterns[codes[c] * 8]];
    uint64_t pixels = (ink & mask) | (paper & ~mask);
    std::memcpy(out, &pixels, c + 1 < count ? 8 : cell);
  }
}

static constexpr uint64_t spread(uint8_t colour) { return colour * 0x0101010101010101ull; }

static constexpr uint8_t cell_bits_6[6] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04};

void refresh_text40(Machine& m, int first, int last) {
  if (!display_enabled(m)) return fill_disabled_lines(m, first, last);
  const VdpState& v = m.vdp;
  const RenderState& r = m.render;
  const uint8_t* patterns = character_patterns(m);
  const uint8_t* names = v.vram + v.name_table;
  CellMasks masks;
  make_cell_masks(masks, cell_bits_6, 6);
  uint64_t ink = spread(r.host_colour[v.fg_colour]);
  uint64_t paper = spread(r.host_colour[v.bg_colour]);
  uint8_t border = border_colour(m);
  int rows = (v.regs[9] & 0x80) ? 26 : 24;
  int column = (r.buffer_width - 240) / 2 + v.h_adjust;
  for (int row = 0; row < rows; ++row, names += 40) {
    for (int y = 0; y < 8; ++y) {
      uint8_t* out = picture_row(m, row * 8 + y) + column;
      std::memset(out - 8, border, 8);
      put_cells(out, names, 40, patterns + y, masks, 6, ink, paper);
      std::memset(out + 240, border, 8);
    }
  }
}

// The bits that make each pixel of an 80-column cell at a given cell width.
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
  int cell = r.buffer_width == 640 ? 8 : r.buffer_width == 320 ? 4 : 3;
  CellMasks masks;
  make_cell_masks(masks, cell == 8 ? cell_bits_8 : cell == 4 ? cell_bits_4 : cell_bits_3, cell);
  int width = cell * 80;
  int column = (r.buffer_width - width) / 2 + v.h_adjust / r.x_divisor;
  uint8_t border = border_colour(m);
  // Colours of plain and of blinking characters.
  uint64_t ink[2] = {spread(r.host_colour[v.fg_colour]), spread(r.host_colour[f.blink_fg])};
  uint64_t paper[2] = {spread(r.host_colour[v.bg_colour]), spread(r.host_colour[f.blink_bg])};
  int rows = (v.regs[9] & 0x80) ? 27 : 24;
  for (int row = 0; row < rows; ++row, names += 80) {
    for (int y = 0; y < 8; ++y) {
      uint8_t* out = picture_row(m, row * 8 + y) + column;
      if (width < r.buffer_width) std::memset(out - 8, border, 8);
      // Runs of eight characters share a blink byte.
      for (int c = 0; c < 80; c += 8) {
        int index = row * 80 + c;
        uint8_t blinking = blink[index >> 3];
        for (int k = 0; k < 8; ++k) {
          int b = (blinking >> (7 - k)) & 1;
          put_cells(out + (c + k) * cell, names + c + k, 1, patterns + y, masks, cell, ink[b], paper[b]);
        }
      }
      if (width < r.buffer_width) std::memset(out + width, border, 8);
    }
  }
}
