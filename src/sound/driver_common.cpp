#include "sound/driver_common.h"

#include "platform/platform.h"

void driver_key_click(DriverCommon& c, Platform* pc, int level, bool audible) {
  if (level == c.last_click) return;
  c.last_click = level;
  if (!audible || !pc) return;
  pc->outb(0x61, uint8_t((pc->inb(0x61) & 0xFC) | (level ? 2 : 0)));
}
