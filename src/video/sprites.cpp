#include "video/sprites.h"

#include "machine/machine.h"

namespace {

constexpr uint8_t END_MODE1 = 208;
constexpr uint8_t END_MODE2 = 216;

struct SpriteGeometry {
  int size;       // 8 or 16 pixels square
  int last_line;  // first picture line below the picture
};

SpriteGeometry geometry(const VdpState& v) {
  return {(v.regs[1] & 0x02) ? 16 : 8, (v.regs[9] & 0x80) ? 212 : 192};
}

int count_sprites(const uint8_t* attributes, uint8_t end_marker) {
  int n = 0;
  while (n < 32 && attributes[n * 4] != end_marker) ++n;
  return n;
}

// Picture lines a sprite covers: first line, pattern lines skipped above the picture, count.
struct VerticalSpan {
  int line, skip, count;
};

VerticalSpan vertical_span(uint8_t top, SpriteGeometry g) {
  int d = (top + 1) & 0xFF;
  if (d < g.last_line) return {d, 0, d + g.size <= g.last_line ? g.size : g.last_line - d};
  if (d > 256 - g.size) return {0, 256 - d, d + g.size - 256};
  return {0, 0, 0};
}

// One pattern line of a sprite, the left-most pixel in the top bit of `size` bits.
unsigned pattern_line(const uint8_t* vram, uint32_t patterns, uint8_t pattern, int line, int size) {
  if (size == 8) return vram[patterns + pattern * 8u + line];
  const uint8_t* p = vram + patterns + (pattern & 0xFCu) * 8u;
  return unsigned(p[line]) << 8 | p[16 + line];
}

bool drawn_horizontally(int x, int size) { return unsigned(x) <= unsigned(256 - size); }

// 0xFF for a set pattern bit i (0 the left-most) of a Size-pixel line, else 0.
template <int Size>
inline uint8_t bit_mask(unsigned bits, int i) {
  return uint8_t(0u - ((bits >> (Size - 1 - i)) & 1u));
}

template <int Size>
void put_mode1_line(uint8_t* out, unsigned bits, uint8_t ink) {
  for (int i = 0; i < Size; ++i) {
    uint8_t m = bit_mask<Size>(bits, i);
    out[i] = uint8_t((out[i] & ~m) | (ink & m));
  }
}

// Sprite mode 2: a CC line ORs its colour into the low nibble, a plain line replaces the
// high nibble.
template <int Size>
void put_mode2_line(uint8_t* out, unsigned bits, uint8_t colour_byte) {
  uint8_t k = colour_byte & 15;
  if (colour_byte & 0x40) {
    for (int i = 0; i < Size; ++i) out[i] |= k & bit_mask<Size>(bits, i);
    return;
  }
  uint8_t high = uint8_t(k << 4);
  for (int i = 0; i < Size; ++i) {
    uint8_t m = bit_mask<Size>(bits, i) & 0xF0;
    out[i] = uint8_t((out[i] & ~m) | (high & m));
  }
}

}  // namespace

void draw_sprites_mode1(Machine& m) {
  const VdpState& v = m.vdp;
  RenderState& r = m.render;
  const uint8_t* attributes = v.vram + v.sprite_attr_table;
  SpriteGeometry g = geometry(v);
  bool draw_colour0 = v.regs[8] & 0x20;
  int column0 = (r.buffer_width - 256) / 2 + v.h_adjust;
  for (int n = count_sprites(attributes, END_MODE1) - 1; n >= 0; --n) {
    const uint8_t* a = attributes + n * 4;
    uint8_t colour = a[3] & 15;
    if (colour == 0 && !draw_colour0) continue;
    int x = a[1] - ((a[3] & 0x80) ? 32 : 0);
    if (!drawn_horizontally(x, g.size)) continue;
    VerticalSpan span = vertical_span(a[0], g);
    uint8_t ink = r.host_colour[colour];
    for (int i = 0; i < span.count; ++i) {
      unsigned bits = pattern_line(v.vram, v.sprite_pattern_table, a[2], span.skip + i, g.size);
      if (!bits) continue;
      uint8_t* out = picture_row(m, span.line + i) + column0 + x;
      if (g.size == 16) put_mode1_line<16>(out, bits, ink);
      else put_mode1_line<8>(out, bits, ink);
    }
  }
}

void draw_sprites_mode2(Machine& m, int first, int last) {
  const VdpState& v = m.vdp;
  if (v.regs[8] & 0x02) return;
  RenderState& r = m.render;
  const uint8_t* attributes = v.vram + v.sprite_attr_table;
  // The colour table sits 512 bytes below the attributes, inside the VRAM.
  uint32_t colours = (v.sprite_attr_table - 512) & 0x1FFFF;
  SpriteGeometry g = geometry(v);
  bool draw_colour0 = v.regs[8] & 0x20;
  for (int n = count_sprites(attributes, END_MODE2) - 1; n >= 0; --n) {
    const uint8_t* a = attributes + n * 4;
    VerticalSpan span = vertical_span(uint8_t(a[0] - v.regs[23]), g);
    int from = span.line > first ? span.line : first;
    int to = span.line + span.count - 1 < last ? span.line + span.count - 1 : last;
    for (int line = from; line <= to; ++line) {
      int row = line - span.line + span.skip;
      uint8_t c = v.vram[colours + n * 16 + row];
      uint8_t k = c & 15;
      if (k == 0 && !draw_colour0) continue;
      int x = a[1] - ((c & 0x80) ? 32 : 0);
      if (!drawn_horizontally(x, g.size)) continue;
      unsigned bits = pattern_line(v.vram, v.sprite_pattern_table, a[2], row, g.size);
      if (!bits) continue;
      uint8_t* out = r.sprite_buffer + line * SPRITE_WIDTH + x;
      if (g.size == 16) put_mode2_line<16>(out, bits, c);
      else put_mode2_line<8>(out, bits, c);
    }
  }
}

void sprite_collision_check(Machine& m) {
  VdpState& v = m.vdp;
  v.status[0] = uint8_t((v.status[0] & 0x9F) | 0x1F);
  const uint8_t* attributes = v.vram + v.sprite_attr_table;
  int size = (v.regs[1] & 0x02) ? 16 : 8;
  bool all_colours = v.regs[8] & 0x20;
  int count = count_sprites(attributes, END_MODE1);
  for (int j = 0; j < count; ++j) {
    const uint8_t* aj = attributes + j * 4;
    if (!all_colours && !(aj[3] & 15)) continue;
    for (int k = j + 1; k < count; ++k) {
      const uint8_t* ak = attributes + k * 4;
      if (!all_colours && !(ak[3] & 15)) continue;
      int dy = uint8_t(aj[0] - ak[0]);
      if (dy > size - 1 && dy <= 256 - size) continue;
      int dx = uint8_t(aj[1] - ak[1]);
      if (dx >= size && dx <= 256 - size) continue;
      bool j_lower = dy <= size - 1;
      int v_distance = j_lower ? dy : 256 - dy;
      const uint8_t* upper = j_lower ? ak : aj;
      const uint8_t* lower = j_lower ? aj : ak;
      bool k_left = dx < size;
      int h_distance = k_left ? dx : 256 - dx;
      for (int t = 0; t <= size - 1 - v_distance; ++t) {
        unsigned up = pattern_line(v.vram, v.sprite_pattern_table, upper[2], v_distance + t, size);
        unsigned low = pattern_line(v.vram, v.sprite_pattern_table, lower[2], t, size);
        bool upper_left = (upper == ak) == k_left;
        unsigned left = upper_left ? up : low;
        unsigned right = upper_left ? low : up;
        if (left & (right >> h_distance)) {
          v.status[0] |= 0x20;
          return;
        }
      }
    }
  }
}
