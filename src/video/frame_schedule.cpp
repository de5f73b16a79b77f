// Placeholder until this room is built: it answers as an absent device would.
#include "video/frame_schedule.h"

int vdp_line_event(Machine&, int) { return -1; }
