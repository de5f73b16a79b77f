// The AdLib driver: the PSG (and on an OPL3 the SCC) on the OPL FM chip at port 0x388, each
// channel on an OPL voice of its own with a fixed patch. Uninitialised it is the silent table
// installed when no driver was found: only the key click on the PC speaker and the flags
// that gate it still work.
#pragma once
#include <cstdint>

#include "sound/driver_common.h"
#include "sound/opl/opl_port.h"
#include "sound/sound_driver.h"

constexpr int ADLIB_VOICES = 14;  // 0-5 the PSG, 9-13 the SCC

struct AdlibState {
  DriverCommon common;
  OplPort opl;
  bool scc_on = false;
  uint8_t b0[ADLIB_VOICES] = {};  // F-number bits 8-9 and block, without the key
  bool keyed[ADLIB_VOICES] = {};
  bool muted[ADLIB_VOICES] = {};
  bool enabled[ADLIB_VOICES] = {};
  uint16_t period[ADLIB_VOICES] = {};
  const struct OplPatch* patch[ADLIB_VOICES] = {};
};

struct OplFrequency {
  uint8_t block;
  uint16_t fnumber;
};
// The OPL block and F-number of each 12-bit PSG period; {0, 0} where none fits.
OplFrequency adlib_freq(uint16_t period);

extern const SoundDriver adlib_driver;
