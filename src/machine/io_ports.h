// The port map and the small devices that live in it: PSG register file, PPI, RTC, printer, serial.
#pragma once
#include <cstdint>

struct IoState {};

struct Machine;

uint8_t port_in(Machine& m, uint8_t port);
void port_out(Machine& m, uint8_t port, uint8_t value);
// Sound-chip register writes: the sound log first, then the active sound driver.
void psg_write(Machine& m, uint8_t reg, uint8_t value);
void scc_write(Machine& m, uint8_t offset, uint8_t value);
void opll_write(Machine& m, uint8_t reg, uint8_t value);
