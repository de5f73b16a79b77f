// Frame and line events, refresh scheduling.
#pragma once
#include <cstdint>

struct FrameState {};

struct Machine;

int vdp_line_event(Machine& m, int kind);  // 0 frame event, 1 line event; -1 or 0xFF
