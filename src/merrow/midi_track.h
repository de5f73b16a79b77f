// A Standard MIDI File of one track (format 0), built in memory.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr int MIDI_TICKS_PER_QUARTER = 120;
inline constexpr size_t MIDI_TRACK_LENGTH_OFFSET = 18;
inline constexpr size_t MIDI_EVENTS_OFFSET = 22;

struct MidiTrack {
  std::vector<uint8_t> bytes;
  uint64_t pending_ticks = 0;  // ticks since the last event
  uint8_t running_status = 0;
};

// The file header and the track header with room for the length.
void midi_begin(MidiTrack& track);
// The tempo meta event at delta 0, in microseconds per quarter note.
void write_tempo(MidiTrack& track, uint32_t microseconds);
// Writes the pending ticks as the delta, then the event. The status byte is left out when it
// repeats the last one (running status). d1 is written when below 0x80, d2 when d1 was and it
// is below 0x80 too, so a program change passes 0xFF as d2.
void write_event(MidiTrack& track, uint8_t status, uint8_t d1, uint8_t d2);
// Fills in the track length; false when the track is too long for the file format.
bool midi_finish(MidiTrack& track);
