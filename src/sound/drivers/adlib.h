// The AdLib driver: the PSG (and on an OPL3 the SCC) on the OPL FM chip at port 0x388.
// Uninitialised it is the silent table installed when no driver was found: only the key
// click on the PC speaker and the flags that gate it still work.
#pragma once
#include "sound/sound_driver.h"

struct AdlibState {
  bool initialised = false;
  bool sound_on = true;  // flipped by toggle (F8)
  bool playing = true;   // cleared by pause, set by resume
  volatile bool busy = false;
  int last_click = 0;
};

extern const SoundDriver adlib_driver;
