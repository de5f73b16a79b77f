// The time base: ticks of a third of a scanline, 314 scanlines a frame.
#pragma once

struct Cpu;

struct ScanlineState {
  int tick_phase = 0;     // ticks completed in the current scanline
  int line_counter = -1;  // the scanline just completed, 0..313
  int frame_rate = 50;    // Hz; the VDP switches it between 50 and 60
  int cpu_speed = 100;    // percent of the real Z80's clock
};

struct Machine;

int scanline_tick(Machine& m);      // once per tick: -1 or the interrupt to raise
int scanline_tick_hook(void* machine);  // the same as the CPU calls it
int pending_interrupt(Machine& m);  // 0xFF while the VDP holds a request, else -1
// A new frame rate or CPU speed: the CPU's budget per tick follows.
void set_frame_timing(ScanlineState& t, Cpu& cpu, int frame_rate, int cpu_speed);
