#include "merrow/midi_track.h"

// The largest delta a variable-length quantity can hold (four bytes).
static constexpr uint64_t MAX_DELTA = 0x0FFFFFFF;

static void put_be(std::vector<uint8_t>& bytes, uint32_t value, int count) {
  for (int shift = 8 * (count - 1); shift >= 0; shift -= 8) bytes.push_back((value >> shift) & 0xFF);
}

static void put_be_at(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = (value >> (24 - 8 * i)) & 0xFF;
}

static void put_delta(std::vector<uint8_t>& bytes, uint32_t ticks) {
  int shift = 21;
  while (shift > 0 && (ticks >> shift) == 0) shift -= 7;
  for (; shift > 0; shift -= 7) bytes.push_back(((ticks >> shift) & 0x7F) | 0x80);
  bytes.push_back(ticks & 0x7F);
}

void midi_begin(MidiTrack& track) {
  auto& b = track.bytes;
  b.insert(b.end(), {'M', 'T', 'h', 'd'});
  put_be(b, 6, 4);
  put_be(b, 0, 2);  // format 0
  put_be(b, 1, 2);  // one track
  put_be(b, MIDI_TICKS_PER_QUARTER, 2);
  b.insert(b.end(), {'M', 'T', 'r', 'k'});
  put_be(b, 0, 4);  // length, filled in by midi_finish
}

void write_tempo(MidiTrack& track, uint32_t microseconds) {
  track.bytes.insert(track.bytes.end(), {0x00, 0xFF, 0x51, 0x03});
  put_be(track.bytes, microseconds, 3);
}

void write_event(MidiTrack& track, uint8_t status, uint8_t d1, uint8_t d2) {
  auto& b = track.bytes;
  // A silence longer than one delta can hold is bridged with empty text events.
  while (track.pending_ticks > MAX_DELTA) {
    put_delta(b, MAX_DELTA);
    b.insert(b.end(), {0xFF, 0x01, 0x00});
    track.pending_ticks -= MAX_DELTA;
    track.running_status = 0;
  }
  put_delta(b, static_cast<uint32_t>(track.pending_ticks));
  track.pending_ticks = 0;
  if (status != track.running_status) b.push_back(status);
  track.running_status = status;
  if (d1 < 0x80) {
    b.push_back(d1);
    if (d2 < 0x80) b.push_back(d2);
  }
  const int kind = status >> 4;
  if (kind == 0xC || kind == 0xD || kind == 0xF) track.running_status = 0;
}

bool midi_finish(MidiTrack& track) {
  const uint64_t length = track.bytes.size() - MIDI_EVENTS_OFFSET;
  if (length > 0xFFFFFFFF) return false;
  put_be_at(track.bytes, MIDI_TRACK_LENGTH_OFFSET, static_cast<uint32_t>(length));
  return true;
}
