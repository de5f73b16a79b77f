// Note and pitch bend for every PSG/SCC tone period and every OPLL frequency.
#pragma once
#include <array>
#include <cstdint>

struct MidiPitch {
  uint8_t note;   // 0: no note
  uint16_t bend;  // 8192 is the centre
};

// Entries 0..4095: a PSG or SCC period. Entries 4096..8191: 4096 + OPLL block * 512 + F-number.
inline constexpr int MIDI_PITCH_OPLL = 4096;
using MidiPitchTable = std::array<MidiPitch, 8192>;

MidiPitch midi_pitch_entry(int index);
const MidiPitchTable& midi_pitch_table();  // built on first use
