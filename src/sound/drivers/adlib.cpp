// The AdLib driver's operations as far as the chip is not needed: without an initialised
// OPL every write is ignored, while the key click still reaches the PC speaker.
#include "sound/drivers/adlib.h"

#include "machine/machine.h"

namespace {

int adlib_init(Machine&, int) { return 0; }  // no OPL driver yet: not found

void adlib_shutdown(Machine& m) { m.sound.adlib.initialised = false; }

void adlib_pause(Machine& m) { m.sound.adlib.playing = false; }

void adlib_resume(Machine& m) {
  AdlibState& a = m.sound.adlib;
  if (a.sound_on) a.playing = true;
}

void adlib_toggle(Machine& m) {
  AdlibState& a = m.sound.adlib;
  bool was_on = a.sound_on;
  a.sound_on = !a.sound_on;
  if (was_on)
    adlib_pause(m);
  else
    adlib_resume(m);
}

void adlib_on_psg(Machine&, uint8_t, uint8_t) {}
void adlib_on_scc(Machine&, uint8_t, uint8_t) {}
void adlib_on_opll(Machine&, uint8_t, uint8_t) {}
void adlib_tick(Machine&) {}
void adlib_volume(Machine&) {}

// Port 0x61 bit 1 drives the speaker cone directly (bit 0, the timer gate, stays off).
void adlib_key_click(Machine& m, int level) {
  AdlibState& a = m.sound.adlib;
  if (level == a.last_click) return;
  a.last_click = level;
  if (!a.sound_on || !a.playing || !m.platform) return;
  Platform& pc = *m.platform;
  pc.outb(0x61, uint8_t((pc.inb(0x61) & 0xFC) | (level ? 2 : 0)));
}

}  // namespace

const SoundDriver adlib_driver = {
    .init = adlib_init,
    .shutdown = adlib_shutdown,
    .resume = adlib_resume,
    .pause = adlib_pause,
    .toggle = adlib_toggle,
    .on_psg = adlib_on_psg,
    .on_scc = adlib_on_scc,
    .on_opll = adlib_on_opll,
    .tick = adlib_tick,
    .volume_down = adlib_volume,
    .volume_up = adlib_volume,
    .key_click = adlib_key_click,
};
