#include "sound/driver_common.h"

#include "machine/machine.h"
#include "platform/platform.h"
#include "sound/psg.h"
#include "sound/scc.h"

void driver_key_click(DriverCommon& c, Platform* pc, int level, bool audible) {
  if (level == c.last_click) return;
  c.last_click = level;
  if (!audible || !pc) return;
  pc->outb(0x61, uint8_t((pc->inb(0x61) & 0xFC) | (level ? 2 : 0)));
}

void driver_on_psg(Machine& m, DriverCommon& c, uint8_t reg, const ChannelOps& ops) {
  if (!c.initialised || reg > 13) return;
  const BusyGuard guard(c);
  psg_apply(m.sound.psg, reg, m, ops);
}

void driver_on_scc(Machine& m, const DriverCommon& c, bool scc_on, uint8_t offset, const ChannelOps& ops) {
  if (c.initialised && scc_on) scc_apply(m.sound.scc, offset, m, ops);
}

void driver_envelope_step(Machine& m, DriverCommon& c, const ChannelOps& ops) {
  if (!c.initialised || c.busy) return;
  const BusyGuard guard(c);
  psg_envelope_step(m.sound.psg, m, ops);
}

void driver_toggle(Machine& m, DriverCommon& c, void (*pause)(Machine& m), void (*resume)(Machine& m)) {
  const bool was_on = c.sound_on;
  c.sound_on = !was_on;
  if (was_on)
    pause(m);
  else
    resume(m);
}
