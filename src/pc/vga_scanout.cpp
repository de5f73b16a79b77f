#include "pc/vga_scanout.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr int MAX_SIDE = 2048;
}

VgaGeometry vga_geometry(const Vga& vga) {
  const VgaTiming t = vga_timing(vga);
  const int characters = vga.crtc[1] + 1;
  int rows = (vga.crtc[9] & 0x1F) + 1;
  if (vga.crtc[9] & 0x80) rows *= 2;
  VgaGeometry g;
  g.layout = vga.layout;
  g.base = uint32_t(vga.crtc[0x0C] << 8 | vga.crtc[0x0D]) * 4;
  g.pitch = uint32_t(vga.crtc[0x13]) * 8;
  switch (vga.layout) {
    case VgaLayout::TEXT:
      g.width = characters * 8;
      g.height = int(t.display_lines);
      g.wrap = PLANAR_SIZE;
      break;
    case VgaLayout::PLANAR:
      g.width = characters * 4;
      g.height = int(t.display_lines) / rows;
      g.wrap = PLANAR_SIZE;
      break;
    case VgaLayout::PACKED:
      g.width = characters * 8;
      g.height = int(t.display_lines) / rows;
      g.wrap = VRAM_SIZE;
      break;
  }
  g.width = std::clamp(g.width, 1, MAX_SIDE);
  g.height = std::clamp(g.height, 1, MAX_SIDE);
  return g;
}

void vga_scan_out(Vga& vga, PcFrame& frame) {
  vga.changed = false;
  const VgaGeometry g = vga_geometry(vga);
  frame.width = g.width;
  frame.height = g.height;
  frame.text = g.layout == VgaLayout::TEXT;
  frame.pixels.assign(size_t(g.width) * size_t(g.height), 0);
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 3; ++c) {
      const uint8_t v = vga.dac[i][c] & 0x3F;
      frame.palette[i][c] = uint8_t(v << 2 | v >> 4);
    }
  if (frame.text) return;
  const uint8_t mask = vga.pel_mask;
  uint8_t* out = frame.pixels.data();
  for (int y = 0; y < g.height; ++y) {
    const uint32_t address = (g.base + uint32_t(y) * g.pitch) & (g.wrap - 1);
    if (mask == 0xFF && address + uint32_t(g.width) <= g.wrap) {
      std::memcpy(out, &vga.vram[address], size_t(g.width));
      out += g.width;
      continue;
    }
    for (int x = 0; x < g.width; ++x) *out++ = vga.vram[(address + uint32_t(x)) & (g.wrap - 1)] & mask;
  }
}
