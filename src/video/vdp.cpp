// Placeholder until this room is built: it answers as an absent device would.
#include "video/vdp.h"

void vdp_reset(Machine&) {}
uint8_t vdp_read_port(Machine&, uint8_t) { return 0xFF; }
void vdp_write_port(Machine&, uint8_t, uint8_t) {}
