// The video processor: registers, status, palette, VRAM and the port latches.
#pragma once
#include <cstdint>

struct VdpState {};

struct Machine;

void vdp_reset(Machine& m);
uint8_t vdp_read_port(Machine& m, uint8_t port);               // 0x98..0x9B
void vdp_write_port(Machine& m, uint8_t port, uint8_t value);  // 0x98..0x9B
