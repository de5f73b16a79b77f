#include "video/command_engine.h"

#include <cstdio>
#include <cstring>

#include "machine/machine.h"

// Coordinates address the whole VRAM. Out of it nothing is read or written: a pixel whose X
// lies outside the line is dropped (reads give 0), Y wraps around the VRAM height as the
// chip's address counter does, and bytes beyond the allocated VRAM are dropped too.

namespace {

struct ModeGeometry {
  int pixels_per_byte;
  uint8_t mask;
  uint8_t shift[4];
  int width, height, bytes_per_line;
};

constexpr ModeGeometry geometries[4] = {
    {2, 0x0F, {4, 0, 0, 0}, 256, 1024, 128},  // mode 5
    {4, 0x03, {6, 4, 2, 0}, 512, 1024, 128},  // mode 6
    {2, 0x0F, {4, 0, 0, 0}, 512, 512, 256},   // mode 7
    {1, 0xFF, {0, 0, 0, 0}, 256, 512, 256},   // mode 8
};

enum : uint8_t { ARG_MAJ = 0x01, ARG_EQ = 0x02, ARG_DIX = 0x04, ARG_DIY = 0x08 };

struct Surface {
  uint8_t* vram;
  uint32_t size;
  const ModeGeometry& g;

  // The byte of pixel (x, y), or -1 when it lies outside the VRAM.
  long address(int x, int y) const {
    if (x < 0 || x >= g.width) return -1;
    long a = long(y & (g.height - 1)) * g.bytes_per_line + x / g.pixels_per_byte;
    return a < long(size) ? a : -1;
  }
  int shift(int x) const { return g.shift[x & (g.pixels_per_byte - 1)]; }

  uint8_t read(int x, int y) const {
    long a = address(x, y);
    return a < 0 ? 0 : (vram[a] >> shift(x)) & g.mask;
  }

  void write(int x, int y, uint8_t c, int lop) {
    long a = address(x, y);
    if (a < 0) return;
    int s = shift(x);
    uint8_t d = (vram[a] >> s) & g.mask;
    uint8_t r;
    switch (lop) {
      case 0: r = c; break;
      case 1: r = c & d; break;
      case 2: r = c | d; break;
      case 3: r = c ^ d; break;
      case 4: r = ~c; break;
      default: return;
    }
    vram[a] = (vram[a] & ~(g.mask << s)) | ((r & g.mask) << s);
  }

  // A run of whole bytes of row y from pixel x on, cut to the line and the VRAM.
  uint8_t* bytes(int x, int y, int& count) const {
    long a = address(x, y);
    if (a < 0) {
      count = 0;
      return nullptr;
    }
    int room = (g.width - x) / g.pixels_per_byte;
    if (count > room) count = room;
    if (a + count > long(size)) count = int(size - a);
    return vram + a;
  }
};

struct Arguments {
  int sx, sy, dx, dy, nx, ny;
  uint8_t clr, arg, cmd;
  bool transparent() const { return cmd & 0x08; }
  int lop() const { return cmd & 0x07; }
  bool dix() const { return arg & ARG_DIX; }
  bool diy() const { return arg & ARG_DIY; }
};

Arguments read_arguments(const VdpState& vdp, uint8_t cmd) {
  const uint8_t* r = vdp.regs;
  return {r[32] | (r[33] & 1) << 8, r[34] | (r[35] & 3) << 8, r[36] | (r[37] & 1) << 8,
          r[38] | (r[39] & 3) << 8, r[40] | (r[41] & 1) << 8, r[42] | (r[43] & 3) << 8,
          r[44],                    r[45],                    cmd};
}

Surface surface_of(Machine& m, int mode) {
  return {m.vdp.vram, m.vdp.vram_size, geometries[mode - 5]};
}
// Outside the bitmap modes (V9958 with R25 CMD) the engine addresses VRAM as graphic 7 does.
int geometry_mode(const VdpState& v) { return v.screen_mode >= 5 && v.screen_mode <= 8 ? v.screen_mode : 8; }
Surface surface_of(Machine& m) { return surface_of(m, geometry_mode(m.vdp)); }

uint8_t replicate(const ModeGeometry& g, uint8_t c) {
  if (g.pixels_per_byte == 4) return c | c << 2 | c << 4 | c << 6;
  if (g.pixels_per_byte == 2) return c | c << 4;
  return c;
}

// Rows of a copy, cut so that neither the source nor the destination leaves the VRAM height.
int cut_rows(int ny, int sy, int dy, bool diy, int height) {
  if (diy) {
    if (dy - ny < -1) ny = dy + 1;
    if (sy - ny < -1) ny = sy + 1;
  } else {
    if (dy + ny > height) ny = height - dy;
    if (sy + ny > height) ny = height - sy;
  }
  return ny;
}

// Whether x is where a whole byte begins in the direction of travel.
bool at_byte_start(int x, int step, int ppb) {
  if (x < 0) return false;
  return step > 0 ? x % ppb == 0 : x % ppb == ppb - 1;
}

void command_point(Machine& m, const Arguments& a) {
  uint8_t c = surface_of(m).read(a.sx, a.sy);
  m.vdp.status[7] = c;
  m.vdp.regs[44] = c;
}

void command_pset(Machine& m, const Arguments& a) {
  Surface s = surface_of(m);
  uint8_t c = a.clr & s.g.mask;
  if (c == 0 && a.transparent()) return;
  s.write(a.dx, a.dy, c, a.lop());
}

// Examines pixels from (SX, SY) along X: with EQ clear it stops at the first pixel of colour
// CLR, with EQ set at the first pixel of another colour. Border found means it stopped there.
void command_srch(Machine& m, const Arguments& a) {
  Surface s = surface_of(m);
  uint8_t c = a.clr & s.g.mask;
  bool stop_on_equal = !(a.arg & ARG_EQ);
  int step = a.dix() ? -1 : 1;
  int x = a.sx;
  bool found = false;
  for (; x >= 0 && x < s.g.width; x += step) {
    if ((s.read(x, a.sy) == c) == stop_on_equal) {
      found = true;
      break;
    }
  }
  if (x < 0) x = 0;
  if (x > s.g.width - 1) x = s.g.width - 1;
  m.vdp.status[8] = x & 0xFF;
  m.vdp.status[9] = (x >> 8) | 0xFE;
  if (found)
    m.vdp.status[2] |= S2_BORDER_FOUND;
  else
    m.vdp.status[2] &= ~S2_BORDER_FOUND;
}

void command_line(Machine& m, const Arguments& a) {
  Surface s = surface_of(m);
  uint8_t c = a.clr & s.g.mask;
  if (c == 0 && a.transparent()) return;
  int x = a.dx, y = a.dy, nx = a.nx, ny = a.ny;
  if (nx == 0 && ny == 0) {
    s.write(x, y, c, a.lop());
    return;
  }
  bool y_major = a.arg & ARG_MAJ;
  if (y_major) std::swap(nx, ny);
  int sx = nx == 0 ? 0 : (a.dix() ? -1 : 1);
  int sy = ny == 0 ? 0 : (a.diy() ? -1 : 1);
  int ex = x + sx * (nx + 1), ey = y + sy * (ny + 1);
  if (!y_major) {
    int err = 2 * ny - nx;
    while (x != ex) {
      s.write(x, y, c, a.lop());
      if (err >= 0) {
        err -= 2 * nx;
        y += sy;
      }
      x += sx;
      err += 2 * ny;
    }
    return;
  }
  int err = 2 * nx - ny;
  do {
    s.write(x, y, c, a.lop());
    if (err >= 0) {
      err -= 2 * ny;
      x += sx;
    }
    y += sy;
    err += 2 * nx;
  } while (y != ey);
}

void command_lmmv(Machine& m, const Arguments& a) {
  Surface s = surface_of(m);
  uint8_t c = a.clr & s.g.mask;
  if (c == 0 && a.transparent()) return;
  int nx = a.nx == 0 ? s.g.width : a.nx;
  int left = a.dix() ? a.dx - nx + 1 : a.dx;
  int top = a.diy() ? a.dy - a.ny + 1 : a.dy;
  for (int y = top; y < top + a.ny; ++y)
    for (int x = left; x < left + nx; ++x) s.write(x, y, c, a.lop());
}

void command_hmmv(Machine& m, const Arguments& a) {
  Surface s = surface_of(m);
  const int ppb = s.g.pixels_per_byte;
  uint8_t c = a.clr & s.g.mask;
  uint8_t fill = replicate(s.g, c);
  int nx = a.nx, ny = a.ny, dx = a.dx, dy = a.dy;
  if (nx == 0) {
    nx = s.g.width;
    dx = a.dix() ? s.g.width - 1 : 0;
  }
  if (ny == 0) {
    ny = s.g.height;
    dy = a.diy() ? s.g.height - 1 : 0;
  }
  int left = a.dix() ? dx - nx + 1 : dx;
  int top = a.diy() ? dy - ny + 1 : dy;
  for (int y = top; y < top + ny; ++y) {
    int x = left, left_over = nx;
    while (left_over > 0) {
      if (!at_byte_start(x, 1, ppb) || left_over < ppb) {
        s.write(x, y, c, 0);
        ++x, --left_over;
        continue;
      }
      int whole = left_over / ppb;
      if (uint8_t* p = s.bytes(x, y, whole)) std::memset(p, fill, whole);
      int moved = (whole > 0 ? whole : left_over / ppb) * ppb;
      x += moved, left_over -= moved;
    }
  }
}

// Moves whole bytes in the direction of travel, the way a byte-at-a-time copy would even
// when source and destination overlap.
void move_bytes(uint8_t* to, const uint8_t* from, int count, int step) {
  if (to + count <= from || from + count <= to) {
    std::memcpy(to, from, count);
    return;
  }
  if (step > 0)
    for (int i = 0; i < count; ++i) to[i] = from[i];
  else
    for (int i = count - 1; i >= 0; --i) to[i] = from[i];
}

// One row of a high-speed copy: single pixels where a byte is not whole, whole bytes elsewhere.
void copy_row_bytes(Surface& s, int sx, int sy, int dx, int dy, int nx, int step) {
  const int ppb = s.g.pixels_per_byte;
  while (nx > 0) {
    if (!at_byte_start(sx, step, ppb) || !at_byte_start(dx, step, ppb) || nx < ppb) {
      s.write(dx, dy, s.read(sx, sy), 0);
      sx += step, dx += step, --nx;
      continue;
    }
    int whole = nx / ppb;
    // Backwards the run ends at the current byte: address it from its lowest byte.
    int first_sx = step > 0 ? sx : sx - (whole - 1) * ppb - (ppb - 1);
    int first_dx = step > 0 ? dx : dx - (whole - 1) * ppb - (ppb - 1);
    int from_count = whole, to_count = whole;
    uint8_t* from = s.bytes(first_sx, sy, from_count);
    uint8_t* to = s.bytes(first_dx, dy, to_count);
    if (from && to && from_count == whole && to_count == whole) {
      move_bytes(to, from, whole, step);
    } else {
      // Part of the run lies outside the VRAM: go pixel by pixel, which drops it.
      for (int i = 0; i < whole * ppb; ++i)
        s.write(dx + i * step, dy, s.read(sx + i * step, sy), 0);
    }
    sx += whole * ppb * step, dx += whole * ppb * step, nx -= whole * ppb;
  }
}

struct CopyArea {
  int sx, sy, dx, dy, nx, ny, x_step, y_step;
};

CopyArea copy_area(const Surface& s, const Arguments& a) {
  CopyArea c{a.sx, a.sy, a.dx, a.dy, a.nx, 0, a.dix() ? -1 : 1, a.diy() ? -1 : 1};
  if (c.nx == 0) {
    c.nx = s.g.width;
    c.sx = c.dx = a.dix() ? s.g.width - 1 : 0;
  }
  c.ny = cut_rows(a.ny, a.sy, a.dy, a.diy(), s.g.height);
  return c;
}

void command_lmmm(Machine& m, const Arguments& a) {
  Surface s = surface_of(m);
  CopyArea c = copy_area(s, a);
  for (int row = 0; row < c.ny; ++row) {
    int sy = c.sy + row * c.y_step, dy = c.dy + row * c.y_step;
    for (int i = 0; i < c.nx; ++i) {
      uint8_t colour = s.read(c.sx + i * c.x_step, sy);
      if (colour == 0 && a.transparent()) continue;
      s.write(c.dx + i * c.x_step, dy, colour, a.lop());
    }
  }
}

void command_hmmm(Machine& m, const Arguments& a) {
  Surface s = surface_of(m);
  CopyArea c = copy_area(s, a);
  for (int row = 0; row < c.ny; ++row)
    copy_row_bytes(s, c.sx, c.sy + row * c.y_step, c.dx, c.dy + row * c.y_step, c.nx, c.x_step);
}

void command_ymmm(Machine& m, const Arguments& a) {
  Surface s = surface_of(m);
  int step = a.dix() ? -1 : 1;
  int nx = a.dix() ? a.dx : s.g.width - a.dx;
  int ny = cut_rows(a.ny, a.sy, a.dy, a.diy(), s.g.height);
  int y_step = a.diy() ? -1 : 1;
  for (int row = 0; row < ny; ++row)
    copy_row_bytes(s, a.dx, a.sy + row * y_step, a.dx, a.dy + row * y_step, nx, step);
}

// LMCM, LMMC and HMMC: set up the transfer; the data then moves one step per R44 write or
// S#7 read. NY = 0 means to the edge of the VRAM, so that a transfer always ends.
void command_transfer(Machine& m, const Arguments& a) {
  Surface s = surface_of(m);
  uint8_t command = a.cmd & 0xF0;
  bool cpu_read = command == 0xA0;
  TransferState& t = m.commands.transfer;
  m.vdp.status[2] |= S2_TRANSFER_READY | S2_COMMAND_EXECUTING;
  t.command = command;
  t.mode = uint8_t(geometry_mode(m.vdp));
  t.opaque = !a.transparent();
  t.lop = command == 0xB0 ? a.lop() : 0;
  int x = cpu_read ? a.sx : a.dx;
  int y = cpu_read ? a.sy : a.dy;
  t.line_step = a.diy() ? -1 : 1;
  t.line = y;
  t.x_step = (command == 0xF0 ? s.g.pixels_per_byte : 1) * (a.dix() ? -1 : 1);
  int nx = a.nx;
  if (nx == 0) {
    nx = s.g.width;
    x = t.x_step < 0 ? s.g.width - 1 : 0;
  }
  t.start_x = t.x = x;
  t.nx = t.count = nx;
  t.rows = cut_rows(a.ny == 0 ? s.g.height : a.ny, y, y, a.diy(), s.g.height);
  if (!cpu_read) transfer_write(m, m.vdp.regs[44]);
}

// The end of one transfer step: the next pixel, the next line, or done.
void transfer_advance(Machine& m) {
  TransferState& t = m.commands.transfer;
  if (t.count > 0) {
    t.x += t.x_step;
    return;
  }
  if (--t.rows <= 0) {
    m.vdp.status[2] &= ~(S2_TRANSFER_READY | S2_COMMAND_EXECUTING);
    return;
  }
  t.x = t.start_x;
  t.count = t.nx;
  t.line += t.line_step;
}

void trace_command(const Arguments& a) {
  std::printf("VDP COMMAND: %X (%d,%d)->(%d,%d) [%d,%d] Color %d\n", a.cmd, a.sx, a.sy, a.dx,
              a.dy, a.dix() ? -a.nx : a.nx, a.diy() ? -a.ny : a.ny, a.clr);
}

}  // namespace

void vdp_command(Machine& m, uint8_t command) {
  if (!vdp_commands_enabled(m.vdp)) return;
  Arguments a = read_arguments(m.vdp, command);
  if (m.settings.verbose & 2) trace_command(a);
  switch (command & 0xF0) {
    case 0x00: m.vdp.status[2] &= ~(S2_TRANSFER_READY | S2_COMMAND_EXECUTING); break;
    case 0x10:
    case 0x20:
    case 0x30: std::printf("Unimplemented V9938 operation %X\n", command); break;
    case 0x40: command_point(m, a); break;
    case 0x50: command_pset(m, a); break;
    case 0x60: command_srch(m, a); break;
    case 0x70: command_line(m, a); break;
    case 0x80: command_lmmv(m, a); break;
    case 0x90: command_lmmm(m, a); break;
    case 0xC0: command_hmmv(m, a); break;
    case 0xD0: command_hmmm(m, a); break;
    case 0xE0: command_ymmm(m, a); break;
    default: command_transfer(m, a); break;  // 0xA0, 0xB0, 0xF0
  }
}

void transfer_write(Machine& m, uint8_t value) {
  if (!(m.vdp.status[2] & S2_TRANSFER_READY)) return;
  TransferState& t = m.commands.transfer;
  if (t.command == 0xA0) return;
  Surface s = surface_of(m, t.mode);
  if (t.command == 0xB0) {
    uint8_t c = value & s.g.mask;
    if (c != 0 || t.opaque) s.write(t.x, t.line, c, t.lop);
    t.count -= 1;
  } else {
    long a = s.address(t.x, t.line);
    if (a >= 0) s.vram[a] = value;
    t.count -= s.g.pixels_per_byte;
  }
  transfer_advance(m);
}

uint8_t transfer_read(Machine& m) {
  TransferState& t = m.commands.transfer;
  if (!(m.vdp.status[2] & S2_TRANSFER_READY) || t.command != 0xA0) return m.vdp.status[7];
  uint8_t c = surface_of(m, t.mode).read(t.x, t.line);
  m.vdp.regs[44] = c;
  m.vdp.status[7] = c;
  t.count -= 1;
  transfer_advance(m);
  return c;
}
