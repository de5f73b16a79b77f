// The V9938 command engine.
#pragma once
#include <cstdint>

struct CommandState {};

struct Machine;

void vdp_command(Machine& m, uint8_t command);  // an R46 write the VDP accepted
void transfer_write(Machine& m, uint8_t value);  // R44 written while a transfer is ready
uint8_t transfer_read(Machine& m);               // S#7 read during LMCM
