// The AdLib driver's operations as far as the chip is not needed: without an initialised
// OPL every write is ignored, while the key click still reaches the PC speaker.
#include "sound/drivers/adlib.h"

#include "machine/machine.h"

namespace {

int adlib_init(Machine&, int) { return 0; }  // no OPL driver yet: not found

void adlib_shutdown(Machine& m) { m.sound.adlib.common.initialised = false; }

void adlib_pause(Machine& m) { m.sound.adlib.common.playing = false; }

void adlib_resume(Machine& m) {
  DriverCommon& c = m.sound.adlib.common;
  if (c.sound_on) c.playing = true;
}

void adlib_toggle(Machine& m) {
  DriverCommon& c = m.sound.adlib.common;
  const bool was_on = c.sound_on;
  c.sound_on = !c.sound_on;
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

void adlib_key_click(Machine& m, int level) {
  DriverCommon& c = m.sound.adlib.common;
  driver_key_click(c, m.platform, level, c.sound_on && c.playing);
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
