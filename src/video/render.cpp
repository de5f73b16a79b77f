#include "video/render.h"

#include <cstdio>
#include <cstring>

#include "machine/machine.h"

static void common_init(Machine& m) {
  if (m.settings.verbose & 2) std::printf("Screen %d initialized\n", m.vdp.screen_mode);
  invalidate_colour_cache(m);
  if (m.vdp.screen_mode == 8) set_colour_cube(m);
}

// With "-modeswitch" each mode gets the layout that fits its width.
static void switch_layout(Machine& m, int layout) {
  if (!m.display.modeswitch) return;
  m.display.layout = layout;
  set_video_mode(m);
}

static void init_256_wide(Machine& m) {
  switch_layout(m, VIDEO_256X212);
  common_init(m);
  m.render.buffer_width = 256;
  m.render.x_divisor = 1;
  m.render.text80 = false;
}

static void init_512_wide(Machine& m) {
  switch_layout(m, VIDEO_640X480);
  common_init(m);
  bool wide = m.display.layout == VIDEO_640X480;
  m.render.buffer_width = wide ? 640 : 256;
  m.render.x_divisor = wide ? 1 : 2;
  m.render.text80 = false;
}

static void init_text80(Machine& m) {
  init_512_wide(m);
  if (m.display.layout != VIDEO_640X480 && m.display.layout != VIDEO_256X212) m.render.buffer_width = 320;
  m.render.text80 = true;
}

const ScreenModeOps screen_modes[10] = {
    {init_256_wide, update_colours, refresh_text40},
    {init_256_wide, update_colours, refresh_graphic1},
    {init_256_wide, update_colours, refresh_graphic2},
    {init_256_wide, update_colours, refresh_multicolour},
    {init_256_wide, update_colours, refresh_graphic3},
    {init_256_wide, update_colours, refresh_graphic4},
    {init_512_wide, update_colours, refresh_graphic5},
    {init_512_wide, update_colours, refresh_graphic6},
    {init_256_wide, update_colours, refresh_graphic7},
    {init_text80, update_colours, refresh_text80},
};

void screen_mode_init(Machine& m) {
  const ScreenModeOps& ops = screen_modes[m.vdp.screen_mode];
  ops.init(m);
  ops.colours(m);
}

int picture_top(const Machine& m) { return PICTURE_TOP + m.vdp.v_adjust; }

uint8_t* picture_row(Machine& m, int line) {
  return m.render.screen_buffer + (picture_top(m) + line) * m.render.buffer_width;
}

// The backdrop: R7's low nibble through the palette, or in graphic 7 (without YJK) all of R7
// as a colour of the fixed cube.
uint8_t border_colour(const Machine& m) {
  const VdpState& v = m.vdp;
  if (v.screen_mode == 8 && !vdp_yjk(v)) return v.regs[7];
  return m.render.host_colour[v.bg_colour];
}

void fill_disabled_lines(Machine& m, int first, int last) {
  uint8_t colour = border_colour(m);
  for (int line = first; line <= last; ++line) std::memset(picture_row(m, line), colour, m.render.buffer_width);
}

HorizontalScroll horizontal_scroll(const VdpState& v) {
  HorizontalScroll s;
  if (!v.v9958 || v.screen_mode < 1 || v.screen_mode > 8) return s;
  s.two_pages = (v.regs[25] & R25_SP2) && v.screen_mode >= 5;
  s.dots = ((v.regs[26] & 0x3F) * 8 - (v.regs[27] & 7)) & (s.two_pages ? 511 : 255);
  s.mask = v.regs[25] & R25_MSK;
  return s;
}

void rotate_line(uint8_t* out, int width, int shift) {
  shift %= width;
  if (shift == 0) return;
  uint8_t copy[2 * SCREEN_MAX_WIDTH];
  std::memcpy(copy, out, size_t(width));
  std::memcpy(out, copy + shift, size_t(width - shift));
  std::memcpy(out + width - shift, copy, size_t(shift));
}

void mask_left_pixels(Machine& m, int first, int last, int column, int width) {
  uint8_t border = border_colour(m);
  for (int line = first; line <= last; ++line) std::memset(picture_row(m, line) + column, border, size_t(width));
}

uint32_t page_bit(const VdpState& v) { return 0x20u << ((v.screen_mode == 7 || v.screen_mode == 8) ? 11 : 10); }

uint32_t shown_page(const Machine& m) {
  const VdpState& v = m.vdp;
  if ((v.regs[9] & 0x04) && !m.frame.odd_field) return v.name_table & ~page_bit(v);
  return v.name_table;
}

static void fill_rows(Machine& m, int row, int count, uint8_t colour) {
  std::memset(m.render.screen_buffer + row * m.render.buffer_width, colour, size_t(count) * m.render.buffer_width);
}

void render_lines(Machine& m, int first, int last) {
  RenderState& r = m.render;
  const VdpState& v = m.vdp;
  // A negative adjust lets renderers write up to 8 bytes before a row: keep those of the
  // row above the picture.
  uint8_t* base = r.screen_buffer + picture_top(m) * r.buffer_width;
  uint8_t saved[8];
  std::memcpy(saved, base - 8, 8);
  screen_modes[v.screen_mode].refresh(m, first, last);
  std::memcpy(base - 8, saved, 8);

  uint8_t border = border_colour(m);
  int a = v.h_adjust / r.x_divisor;
  if (a != 0) {
    int width = a > 0 ? a : -a;
    int column = a > 0 ? 0 : r.buffer_width + a;
    for (int line = first; line <= last; ++line) std::memset(picture_row(m, line) + column, border, width);
  }
  if (!m.frame.frame_start) return;
  if (v.v_adjust > 0) fill_rows(m, PICTURE_TOP, v.v_adjust, border);
  if (v.v_adjust < 0) fill_rows(m, picture_top(m) + last + 1, -v.v_adjust, border);
  present_frame(m);
  ++r.frames_presented;
}
