#include "video/sprites.h"

#include "machine/machine.h"

namespace {

constexpr uint8_t END_MODE1 = 208;
constexpr uint8_t END_MODE2 = 216;
constexpr int LIMIT_MODE1 = 4;
constexpr int LIMIT_MODE2 = 8;
constexpr int MAX_SPRITES = 32;

// What the VDP looks at on every line: the attribute list up to its end marker, each
// sprite's top line, and the size on the screen.
struct SpriteScan {
  const VdpState& v;
  bool mode2;
  int size;         // pattern pixels: 8 or 16
  int magnify;      // 1, or 2 with R1 bit 0: each pattern pixel 2 x 2
  int extent;       // size * magnify
  int last_line;    // first picture line below the picture
  int count;        // sprites before the end marker
  int end_sprite;   // the sprite the scan stops at: the end marker, or 31
  uint8_t top[MAX_SPRITES];  // line above the sprite's first line
  uint32_t colours;          // sprite mode 2: the colour table, 512 bytes below the attributes
};

SpriteScan scan_sprites(const VdpState& v, bool mode2) {
  SpriteScan s{v, mode2, (v.regs[1] & 0x02) ? 16 : 8, (v.regs[1] & 0x01) ? 2 : 1, 0,
               (v.regs[9] & 0x80) ? 212 : 192, 0, MAX_SPRITES - 1, {}, (v.sprite_attr_table - 512) & 0x1FFFF};
  s.extent = s.size * s.magnify;
  const uint8_t* attributes = v.vram + v.sprite_attr_table;
  uint8_t end_marker = mode2 ? END_MODE2 : END_MODE1;
  // Sprite mode 2 places sprites on VRAM lines: they follow the vertical scroll.
  uint8_t scroll = mode2 ? v.regs[23] : 0;
  while (s.count < MAX_SPRITES && attributes[s.count * 4] != end_marker) {
    s.top[s.count] = uint8_t(attributes[s.count * 4] - scroll);
    ++s.count;
  }
  if (s.count < MAX_SPRITES) s.end_sprite = s.count;
  return s;
}

// The row of sprite n's extent on a picture line; extent or more when it is not there.
inline int sprite_row(const SpriteScan& s, int n, int line) { return (line - s.top[n] - 1) & 0xFF; }

// The sprites the VDP finds on a line, in priority order, at most `limit`; `overflow` gets
// the number of the first one past the limit, or -1.
int sprites_on_line(const SpriteScan& s, int line, int limit, uint8_t* found, int& overflow) {
  int k = 0;
  overflow = -1;
  for (int n = 0; n < s.count; ++n) {
    if (sprite_row(s, n, line) >= s.extent) continue;
    if (k == limit) {
      overflow = n;
      break;
    }
    found[k++] = uint8_t(n);
  }
  return k;
}

int chip_limit(const SpriteScan& s) { return s.mode2 ? LIMIT_MODE2 : LIMIT_MODE1; }
int drawing_limit(const Machine& m, const SpriteScan& s) {
  return m.settings.spritelimit ? chip_limit(s) : MAX_SPRITES;
}

// Each bit of a byte twice: the pattern of a magnified sprite.
constexpr auto make_doubled() {
  struct Table {
    uint16_t bits[256];
  } t{};
  for (int b = 0; b < 256; ++b)
    for (int i = 0; i < 8; ++i)
      if (b & (1 << i)) t.bits[b] |= uint16_t(3u << (2 * i));
  return t;
}
constexpr auto doubled = make_doubled();

// One line of a sprite on the screen: the pixels from `start` on, the left-most in bit 31,
// already cut at the left and right edges.
struct SpriteLine {
  int start;
  uint32_t pixels;
  uint8_t colour;  // sprite mode 1: the attribute byte 3; sprite mode 2: the line's colour byte
};

SpriteLine sprite_line(const SpriteScan& s, int n, int line) {
  const VdpState& v = s.v;
  const uint8_t* a = v.vram + v.sprite_attr_table + n * 4;
  int pattern_line = sprite_row(s, n, line) / s.magnify;
  uint8_t colour = s.mode2 ? v.vram[s.colours + n * 16 + pattern_line] : a[3];
  const uint8_t* p = v.vram + v.sprite_pattern_table;
  uint32_t bits;
  if (s.size == 8) {
    uint8_t b = p[a[2] * 8u + pattern_line];
    bits = s.magnify == 2 ? uint32_t(doubled.bits[b]) << 16 : uint32_t(b) << 24;
  } else {
    const uint8_t* q = p + (a[2] & 0xFCu) * 8u;
    uint8_t left = q[pattern_line], right = q[16 + pattern_line];
    bits = s.magnify == 2 ? uint32_t(doubled.bits[left]) << 16 | doubled.bits[right] : uint32_t(left) << 24 | right << 16;
  }
  // EC moves the sprite 32 pixels left, so that it can slide out over the left edge.
  int x = a[1] - ((colour & 0x80) ? 32 : 0);
  if (x < 0) {
    bits = x <= -32 ? 0 : bits << -x;
    x = 0;
  }
  int room = 256 - x;
  if (room < 32) bits &= ~0u << (32 - room);
  return {x, bits, colour};
}

bool counts_colour(uint8_t colour, bool all_colours) { return all_colours || (colour & 15); }

}  // namespace

void draw_sprites_mode1(Machine& m) {
  const VdpState& v = m.vdp;
  RenderState& r = m.render;
  SpriteScan s = scan_sprites(v, false);
  if (s.count == 0) return;
  bool draw_colour0 = v.regs[8] & 0x20;
  int limit = drawing_limit(m, s);
  int column0 = (r.buffer_width - 256) / 2 + v.h_adjust;
  uint8_t found[MAX_SPRITES];
  for (int line = 0; line < s.last_line; ++line) {
    int overflow;
    int k = sprites_on_line(s, line, limit, found, overflow);
    uint8_t* row = picture_row(m, line) + column0;
    // Lower numbers end on top: draw from the last one found.
    while (k-- > 0) {
      SpriteLine l = sprite_line(s, found[k], line);
      if (!counts_colour(l.colour, draw_colour0)) continue;
      uint8_t ink = r.host_colour[l.colour & 15];
      uint8_t* out = row + l.start;
      for (uint32_t bits = l.pixels; bits; bits &= bits - 1) out[31 - __builtin_ctz(bits)] = ink;
    }
  }
}

// Sprite mode 2: a CC line ORs its colour into the low nibble, a plain line replaces the
// high nibble.
void draw_sprites_mode2(Machine& m, int first, int last) {
  const VdpState& v = m.vdp;
  if (v.regs[8] & 0x02) return;
  RenderState& r = m.render;
  SpriteScan s = scan_sprites(v, true);
  if (s.count == 0) return;
  bool draw_colour0 = v.regs[8] & 0x20;
  int limit = drawing_limit(m, s);
  if (last >= s.last_line) last = s.last_line - 1;
  uint8_t found[MAX_SPRITES];
  for (int line = first; line <= last; ++line) {
    int overflow;
    int k = sprites_on_line(s, line, limit, found, overflow);
    uint8_t* row = r.sprite_buffer + line * SPRITE_WIDTH;
    while (k-- > 0) {
      SpriteLine l = sprite_line(s, found[k], line);
      if (!counts_colour(l.colour, draw_colour0)) continue;
      uint8_t* out = row + l.start;
      uint8_t colour = l.colour & 15;
      if (l.colour & 0x40) {
        for (uint32_t bits = l.pixels; bits; bits &= bits - 1) out[31 - __builtin_ctz(bits)] |= colour;
        continue;
      }
      uint8_t high = uint8_t(colour << 4);
      for (uint32_t bits = l.pixels; bits; bits &= bits - 1) {
        uint8_t& p = out[31 - __builtin_ctz(bits)];
        p = uint8_t((p & 0x0F) | high);
      }
    }
  }
}

// What the VDP reports of its sprites in S#0 over a frame: the first sprite past the line
// limit (bit 6 and its number in bits 4..0, kept until S#0 is read; without one the number
// is that of the sprite the scan stopped at), and whether two shown sprites overlap (bit 5).
// Sprites that the limit hides take no part, whether "-spritelimit" shows them or not.
void sprite_collision_check(Machine& m) {
  VdpState& v = m.vdp;
  SpriteScan s = scan_sprites(v, v.screen_mode >= 4);
  bool all_colours = v.regs[8] & 0x20;
  bool fifth_found = v.status[0] & 0x40;
  bool collided = v.status[0] & 0x20;
  uint8_t number = v.status[0] & 0x1F;
  uint8_t found[MAX_SPRITES];
  for (int line = 0; line < s.last_line && !(fifth_found && collided); ++line) {
    int overflow;
    int k = sprites_on_line(s, line, chip_limit(s), found, overflow);
    if (overflow >= 0 && !fifth_found) {
      fifth_found = true;
      number = uint8_t(overflow);
    }
    if (collided || k < 2) continue;
    SpriteLine lines[LIMIT_MODE2];
    int taking_part = 0;
    for (int i = 0; i < k; ++i) {
      SpriteLine l = sprite_line(s, found[i], line);
      // CC sprites mix their colour and never collide.
      if (!counts_colour(l.colour, all_colours) || (s.mode2 && (l.colour & 0x40)) || !l.pixels) continue;
      for (int j = 0; j < taking_part && !collided; ++j) {
        int d = l.start - lines[j].start;
        if (d >= 32 || d <= -32) continue;
        collided = d >= 0 ? (lines[j].pixels & (l.pixels >> d)) : ((lines[j].pixels >> -d) & l.pixels);
      }
      lines[taking_part++] = l;
    }
  }
  if (!fifth_found) number = uint8_t(s.end_sprite);
  v.status[0] = uint8_t((v.status[0] & 0x80) | (fifth_found ? 0x40 : 0) | (collided ? 0x20 : 0) | number);
}
