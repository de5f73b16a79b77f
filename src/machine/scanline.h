// The time base: ticks of a third of a scanline, 314 scanlines a frame.
#pragma once

struct ScanlineState {
  int tick_phase = 0;     // ticks completed in the current scanline
  int line_counter = -1;  // the scanline just completed, 0..313
};

struct Machine;

int scanline_tick(Machine& m);      // once per tick: -1 or the interrupt to raise
int pending_interrupt(Machine& m);  // 0xFF while the VDP holds a request, else -1
