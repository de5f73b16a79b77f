// Placeholder until this room is built: it answers as an absent device would.
#include "machine/scanline.h"

int scanline_tick(Machine&) { return -1; }
int pending_interrupt(Machine&) { return -1; }
