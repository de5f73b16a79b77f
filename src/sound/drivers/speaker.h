// The PC-speaker driver: of the channels audible at a moment, the first one in the speaker
// channel list ("-speakerchannels") sounds at its frequency through timer channel 2; the
// others are dropped. Volume only counts as zero or not. It never fails.
#pragma once
#include <cstdint>

#include "sound/channel_ops.h"
#include "sound/driver_common.h"
#include "sound/sound_driver.h"

struct SpeakerState {
  DriverCommon common;
  bool scc_on = false;
  int frequency[SOUND_CHANNELS] = {};  // Hz
  bool too_high[SOUND_CHANNELS] = {};
  int volume[SOUND_CHANNELS] = {};     // 0-30, even
  bool enabled[SOUND_CHANNELS] = {true, true, true, true, true, true, true, true, true, true, true};
  uint16_t period[SOUND_CHANNELS] = {};
  uint16_t last_divisor = 0;           // timer 2's divisor, 0 with the speaker off
  bool in_use = false;                 // a channel is sounding: no key clicks
};

extern const SoundDriver speaker_driver;
