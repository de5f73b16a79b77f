// Frame and line events, refresh scheduling.
#pragma once
#include <climits>
#include <cstdint>

inline constexpr int FRAMES_PENDING_MAX = INT_MAX;  // the count stops there

struct FrameState {
  uint8_t next_line = 0;     // first picture line not yet drawn in this frame
  bool frame_start = true;   // the next event is the first of a new frame
  bool update_screen = true; // the current frame is drawn
  int uperiod_countdown = 1;
  uint8_t blink_countdown = 0;
  uint8_t blink_phase = 0;   // 0: R12 colours, 1: R7 colours
  uint8_t blink_fg = 0;
  uint8_t blink_bg = 0;
  int frames_pending = 0;    // frame interrupts since the last sound log record
  bool odd_field = false;    // fields alternate at every frame end
};

struct Machine;

int vdp_line_event(Machine& m, int kind);  // 0 frame event, 1 line event; -1 or 0xFF
// The once-a-frame choices: whether the frame is drawn (real-time result r: 2 unsynced,
// 1 on time, 0 late) and the text-80 blink timer.
void frame_decisions(Machine& m, int r);
