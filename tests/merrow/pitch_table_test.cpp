/*
 * Checks single entries of the shared table from midi_pitch_table, then a relation that holds
 * between its period entries.
 */
#include "merrow/pitch_table.h"

#include <gtest/gtest.h>

namespace {

struct PitchRow {
  int index;
  int note;
  int bend;
};

// The OPLL entries start at MIDI_PITCH_OPLL, 512 to a block: opll(4, 289) is 4 * 512 + 289 = 2337
// entries further on.
constexpr int opll(int block, int fnumber) { return MIDI_PITCH_OPLL + block * 512 + fnumber; }

TEST(MidiPitchTable, TellingRows) {
  const PitchRow rows[] = {
      {0, 127, 8192},  {9, 127, 8137},          {10, 125, 8197},          {254, 69, 8197},
      {1000, 45, 8291}, {4095, 21, 8152},       {opll(0, 86), 0, 8210},   {opll(4, 289), 69, 8205},
      {opll(7, 511), 115, 8159}, {opll(3, 342), 60, 8176}, {opll(5, 0), 0, 8192},
      {opll(0, 1), 0, 8192},  // far below the lowest note
  };
  const MidiPitchTable& table = midi_pitch_table();
  for (const PitchRow& row : rows) {
    EXPECT_EQ(table[row.index].note, row.note) << "entry " << row.index;
    EXPECT_EQ(table[row.index].bend, row.bend) << "entry " << row.index;
  }
}

// Doubling the period lowers the note by an octave and keeps the bend.
TEST(MidiPitchTable, OctavesAreTwelveNotesApart) {
  const MidiPitchTable& table = midi_pitch_table();
  // The bound keeps the doubled index inside the period rows: the last period is 2024, doubled
  // 4048.
  for (int period = 100; period < 2048; period += 37) {
    EXPECT_EQ(table[period].note, table[2 * period].note + 12) << "period " << period;
    EXPECT_NEAR(table[period].bend, table[2 * period].bend, 1) << "period " << period;
  }
}

}  // namespace
