// An OPL2 or OPL3 at port 0x388 as drivers reach it: register writes with the delays the chip
// needs (status reads), a shadow of every register, detection by timer 1, and the status.
#pragma once
#include <cstdint>

class Platform;

struct OplPort {
  uint16_t port = 0x388;
  bool opl3 = true;          // until detection finds an OPL2
  bool write_cache = false;  // skip writes of the value a register already holds
  uint8_t shadow[512] = {};  // 0x100-0x1FF: the OPL3's second bank
};

// reg 0x000-0x1FF; on an OPL2 the second bank is only kept in the shadow.
void opl_write(Platform& pc, OplPort& opl, uint16_t reg, uint8_t value);
uint8_t opl_status(Platform& pc, const OplPort& opl);
// Timer 1 run out once: true when an OPL answers at the port.
bool opl_detect(Platform& pc, OplPort& opl);
// After detection: an OPL2 clears `opl3`; an OPL3 is put in its OPL3 mode.
void opl_set_mode(Platform& pc, OplPort& opl);
