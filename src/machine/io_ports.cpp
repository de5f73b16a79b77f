// Placeholder until this room is built: it answers as an absent device would.
#include "machine/io_ports.h"

uint8_t port_in(Machine&, uint8_t) { return 0xFF; }
void port_out(Machine&, uint8_t, uint8_t) {}
void psg_write(Machine&, uint8_t, uint8_t) {}
void scc_write(Machine&, uint8_t, uint8_t) {}
void opll_write(Machine&, uint8_t, uint8_t) {}
