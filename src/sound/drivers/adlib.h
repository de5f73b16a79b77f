// The AdLib driver: the PSG (and on an OPL3 the SCC) on the OPL FM chip at port 0x388.
// Uninitialised it is the silent table installed when no driver was found: only the key
// click on the PC speaker and the flags that gate it still work.
#pragma once
#include "sound/driver_common.h"
#include "sound/sound_driver.h"

struct AdlibState {
  DriverCommon common;
};

extern const SoundDriver adlib_driver;
