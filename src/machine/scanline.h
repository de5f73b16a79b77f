// The time base: ticks of a third of a scanline, 314 scanlines a frame.
#pragma once

struct ScanlineState {
  int tick_phase = 0;
  int line_counter = -1;
};
