// What the VGA sends to the monitor: the picture in the geometry its registers describe.
#pragma once
#include <cstdint>
#include <vector>

#include "pc/vga.h"

struct PcFrame {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;  // width * height palette indices
  uint8_t palette[256][3] = {};  // 8-bit red, green, blue
  bool text = false;             // a text mode: shown black
};

struct VgaGeometry {
  VgaLayout layout;
  int width, height;
  uint32_t base;   // video memory offset of the top left pixel
  uint32_t pitch;  // video memory bytes from one line to the next
  uint32_t wrap;   // addresses wrap within this size
};

// Width from the horizontal display end (four pixels a character clock in the 256-colour
// VGA modes, eight in the packed SVGA mode), height from the vertical display end over the
// scan lines per row, pitch from the offset register, first pixel from the start address.
VgaGeometry vga_geometry(const Vga& vga);
void vga_scan_out(Vga& vga, PcFrame& frame);  // clears vga.changed
