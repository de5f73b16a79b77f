// The FM-PAC's OPLL played on a General MIDI synthesiser behind an MPU-401: channel c on MIDI
// channel c, instruments as General MIDI programs, frequencies as a note and a pitch bend,
// volumes as controller 7, and the rhythm section as drums on the tenth channel.
#pragma once
#include <cstdint>

#include "sound/fmpac.h"
#include "sound/midi/mpu401.h"

struct GmChannel {
  uint16_t frequency = 0;  // block x 512 + F-number
  bool key = false;
  uint8_t note = 0;        // sounding; 0: none
  uint16_t bend = 8192;
  uint8_t volume = 0;
  uint8_t program = 0;
};

struct FmpacMidiState {
  Mpu401Port mpu;
  bool active = false;
  GmChannel channel[9];
  uint8_t opll[64] = {};
  bool rhythm = false;
  uint8_t rhythm_keys = 0x80;  // 0x80: no drum message sent yet
};

struct GmPitch {
  uint8_t note;  // 0: no note
  uint16_t bend;
};
GmPitch gm_pitch(uint16_t frequency);  // block x 512 + F-number

extern const FmBackend fmpac_midi_backend;
extern const FmBackend fmpac_dual_backend;  // melodic channels on the OPL, drums on both
