// Placeholder until this room is built: it answers as an absent device would.
#include "video/command_engine.h"

void vdp_command(Machine&, uint8_t) {}
void transfer_write(Machine&, uint8_t) {}
uint8_t transfer_read(Machine&) { return 0xFF; }
