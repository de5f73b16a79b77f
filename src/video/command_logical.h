// The logical operations of the command engine on rows of packed pixels that lie wholly
// inside the line and the VRAM, for LMMM and LMMV: no per-pixel checks. The operations are
// bitwise, so on a byte they act on each of its pixels alone; whole bytes are worked at once
// wherever the pixels of source and destination share their place in the byte.
#pragma once
#include <array>
#include <cstdint>

namespace command_logical {

// The operations 0 to 4 (IMP, AND, OR, XOR, NOT) on colour c over destination d.
inline uint8_t apply(int lop, uint8_t c, uint8_t d) {
  switch (lop) {
    case 0: return c;
    case 1: return c & d;
    case 2: return c | d;
    case 3: return c ^ d;
    default: return uint8_t(~c);
  }
}

// Pixels packed PPB to a byte, the leftmost in the high bits.
template <int PPB>
struct Packed {
  static constexpr int BITS = 8 / PPB;
  static constexpr uint8_t MASK = uint8_t((1 << BITS) - 1);
  static int shift(int x) { return (PPB - 1 - (x & (PPB - 1))) * BITS; }
  static uint8_t get(const uint8_t* row, int x) { return (row[x / PPB] >> shift(x)) & MASK; }
  static void put(uint8_t* row, int x, uint8_t c, int lop) {
    uint8_t& b = row[x / PPB];
    const int s = shift(x);
    const uint8_t r = apply(lop, c, (b >> s) & MASK) & MASK;
    b = uint8_t((b & ~(MASK << s)) | (r << s));
  }
};

// For each byte value, the bits of its pixels that are not colour 0 (what a transparent
// operation draws).
template <int PPB>
constexpr std::array<uint8_t, 256> make_opaque_bits() {
  std::array<uint8_t, 256> t{};
  for (int v = 0; v < 256; ++v)
    for (int p = 0; p < PPB; ++p) {
      const int mask = Packed<PPB>::MASK << (p * Packed<PPB>::BITS);
      if (v & mask) t[v] = uint8_t(t[v] | mask);
    }
  return t;
}
template <int PPB>
inline constexpr std::array<uint8_t, 256> opaque_bits = make_opaque_bits<PPB>();

// n bytes of `to` combined with what source(i) gives for byte i.
template <int PPB, class Source>
void combine_bytes(uint8_t* to, int n, int lop, bool transparent, Source source) {
  auto run = [&](auto op) {
    if (transparent) {
      for (int i = 0; i < n; ++i) {
        const uint8_t c = source(i), m = opaque_bits<PPB>[c];
        to[i] = uint8_t((op(c, to[i]) & m) | (to[i] & ~m));
      }
    } else {
      for (int i = 0; i < n; ++i) to[i] = op(source(i), to[i]);
    }
  };
  switch (lop) {
    case 0: run([](uint8_t c, uint8_t) { return c; }); break;
    case 1: run([](uint8_t c, uint8_t d) { return uint8_t(c & d); }); break;
    case 2: run([](uint8_t c, uint8_t d) { return uint8_t(c | d); }); break;
    case 3: run([](uint8_t c, uint8_t d) { return uint8_t(c ^ d); }); break;
    default: run([](uint8_t c, uint8_t) { return uint8_t(~c); }); break;
  }
}

// One row of LMMM: nx pixels from x = sx of row `from` to x = dx of row `to`, stepping by
// `step` (+1 or -1); every pixel lies inside its row. Where the two runs of bytes overlap the
// pixels go one at a time in the chip's order, so that a pixel written is read again.
template <int PPB>
void copy_row(const uint8_t* from, uint8_t* to, int sx, int dx, int nx, int step, int lop, bool transparent) {
  using P = Packed<PPB>;
  const int s_lo = step > 0 ? sx : sx - (nx - 1), d_lo = step > 0 ? dx : dx - (nx - 1);
  const uint8_t* from_first = from + s_lo / PPB;
  const uint8_t* from_end = from + (s_lo + nx - 1) / PPB + 1;
  const uint8_t* to_first = to + d_lo / PPB;
  const uint8_t* to_end = to + (d_lo + nx - 1) / PPB + 1;
  auto pixel = [&](int xs, int xd) {
    const uint8_t c = P::get(from, xs);
    if (c != 0 || !transparent) P::put(to, xd, c, lop);
  };
  if (from_first < to_end && to_first < from_end) {
    for (int i = 0; i < nx; ++i) pixel(sx + i * step, dx + i * step);
    return;
  }
  // Apart: the order does not matter, so left to right.
  int xs = s_lo, xd = d_lo, left = nx;
  if (PPB > 1 && xs % PPB == xd % PPB) {
    for (; left > 0 && xs % PPB != 0; --left) pixel(xs++, xd++);
    const int whole = left / PPB;
    const uint8_t* f = from + xs / PPB;
    combine_bytes<PPB>(to + xd / PPB, whole, lop, transparent, [f](int i) { return f[i]; });
    xs += whole * PPB, xd += whole * PPB, left -= whole * PPB;
  } else if (PPB == 1) {
    combine_bytes<PPB>(to + xd, left, lop, transparent, [f = from + xs](int i) { return f[i]; });
    return;
  }
  for (; left > 0; --left) pixel(xs++, xd++);
}

// One row of LMMV: nx pixels of colour c (not 0 when transparent) from x = left on.
template <int PPB>
void fill_row(uint8_t* row, int left, int nx, uint8_t c, int lop) {
  using P = Packed<PPB>;
  int x = left;
  for (; nx > 0 && x % PPB != 0; --nx) P::put(row, x++, c, lop);
  uint8_t fill = c;
  for (int p = 1; p < PPB; ++p) fill = uint8_t(fill << P::BITS | c);
  const int whole = nx / PPB;
  combine_bytes<PPB>(row + x / PPB, whole, lop, false, [fill](int) { return fill; });
  x += whole * PPB, nx -= whole * PPB;
  for (; nx > 0; --nx) P::put(row, x++, c, lop);
}

}  // namespace command_logical
