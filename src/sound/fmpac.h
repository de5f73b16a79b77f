// Where the FM-PAC's OPLL goes: the back-end the init flags ask for (0 none, 1 an OPL chip,
// 2 General MIDI, 3 both), started by the driver once its own hardware is ready.
#pragma once
#include <cstdint>

struct Machine;

enum FmMode : int { FM_NONE = 0, FM_OPL = 1, FM_MIDI = 2, FM_DUAL = 3 };

struct FmBackend {
  int (*init)(Machine& m);  // non-zero when the back-end is ready
  void (*write)(Machine& m, uint8_t reg, uint8_t value);
  void (*shutdown)(Machine& m);
};

FmMode fm_mode_from_flags(int flags);
// Starts the back-end of `mode`; the mode that is in force afterwards (FM_NONE on failure).
FmMode fmpac_start(Machine& m, FmMode mode);
void fmpac_write(Machine& m, FmMode mode, uint8_t reg, uint8_t value);
void fmpac_stop(Machine& m, FmMode mode);
