#include "merrow/pitch_table.h"

#include <cmath>

static double pitch_frequency(int index) {
  if (index < MIDI_PITCH_OPLL) return 3579545.0 / (32.0 * index);
  const int v = index - MIDI_PITCH_OPLL;
  const int block = v / 512;
  return (v % 512) * 50000.0 / std::ldexp(1.0, 19 - block);
}

MidiPitch midi_pitch_entry(int index) {
  if (index == 0) return {127, 8192};  // period 0: the highest note there is
  const double f = pitch_frequency(index);
  if (f == 0) return {0, 8192};
  const double x = 69 + 12 * std::log2(f / 440);
  if (x < 0) return {0, 8192};
  const int note = static_cast<int>(std::floor(x + 0.5));
  if (note > 127) return {127, 8192};
  const int bend = static_cast<int>(std::floor(8191.9 + (x - note) * 4096 / 12));
  return {static_cast<uint8_t>(note), static_cast<uint16_t>(bend)};
}

static MidiPitchTable build_midi_pitch_table() {
  MidiPitchTable table{};
  for (int i = 0; i < static_cast<int>(table.size()); ++i) table[i] = midi_pitch_entry(i);
  return table;
}

const MidiPitchTable& midi_pitch_table() {
  static const MidiPitchTable table = build_midi_pitch_table();
  return table;
}
