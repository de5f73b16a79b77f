#include "sound/opl/opl_port.h"

#include "platform/platform.h"

namespace {

void read_status(Platform& pc, const OplPort& opl, int times) {
  for (int i = 0; i < times; ++i) pc.inb(opl.port);
}

}  // namespace

void opl_write(Platform& pc, OplPort& opl, uint16_t reg, uint8_t value) {
  reg &= 0x1FF;
  if (opl.write_cache && opl.shadow[reg] == value) return;
  opl.shadow[reg] = value;
  if (opl.opl3) {
    const uint16_t index = reg < 0x100 ? opl.port : uint16_t(opl.port + 2);
    pc.outb(index, uint8_t(reg));
    read_status(pc, opl, 1);
    pc.outb(uint16_t(index + 1), value);
    read_status(pc, opl, 2);
    return;
  }
  if (reg >= 0x100) return;
  pc.outb(opl.port, uint8_t(reg));
  read_status(pc, opl, 6);
  pc.outb(uint16_t(opl.port + 1), value);
  read_status(pc, opl, 35);
}

uint8_t opl_status(Platform& pc, const OplPort& opl) { return pc.inb(opl.port); }

bool opl_detect(Platform& pc, OplPort& opl) {
  opl_write(pc, opl, 0x01, 0);
  opl_write(pc, opl, 0x04, 0x60);
  opl_write(pc, opl, 0x04, 0x80);
  const uint8_t before = opl_status(pc, opl);
  opl_write(pc, opl, 0x02, 0xFF);
  opl_write(pc, opl, 0x04, 0x21);
  read_status(pc, opl, 300);
  const uint8_t after = opl_status(pc, opl);
  opl_write(pc, opl, 0x04, 0x60);
  opl_write(pc, opl, 0x04, 0x80);
  if ((before & 0xE0) != 0 || (after & 0xE0) != 0xC0) return false;
  opl_write(pc, opl, 0x01, 0);
  return true;
}

void opl_set_mode(Platform& pc, OplPort& opl) {
  if (!opl.opl3) return;
  if (opl_status(pc, opl) & 0x06) {
    opl.opl3 = false;
    return;
  }
  opl_write(pc, opl, 0x105, 1);
  opl_write(pc, opl, 0x104, 0);
}
