#include "sound/fmpac.h"

#include "sound/midi/fmpac_midi.h"
#include "sound/opl/fmpac_opl.h"
#include "sound/sound_driver.h"

namespace {

// The back-ends by mode; a mode without one cannot start.
constexpr const FmBackend* backends[4] = {nullptr, &fmpac_opl_backend, &fmpac_midi_backend, &fmpac_dual_backend};

const FmBackend* backend(FmMode mode) { return mode >= FM_NONE && mode <= FM_DUAL ? backends[mode] : nullptr; }

}  // namespace

FmMode fm_mode_from_flags(int flags) {
  return FmMode(((flags & sound_init::FLAG_FM_OPL) ? FM_OPL : 0) | ((flags & sound_init::FLAG_FM_MIDI) ? FM_MIDI : 0));
}

FmMode fmpac_start(Machine& m, FmMode mode) {
  const FmBackend* b = backend(mode);
  if (!b || !b->init(m)) return FM_NONE;
  return mode;
}

void fmpac_write(Machine& m, FmMode mode, uint8_t reg, uint8_t value) {
  if (reg > 0x3F) return;
  if (const FmBackend* b = backend(mode)) b->write(m, reg, value);
}

void fmpac_stop(Machine& m, FmMode mode) {
  if (const FmBackend* b = backend(mode)) b->shutdown(m);
}
