// A MIDI byte stream cut into channel messages, as a synthesiser's input does it: running
// status (data bytes after a channel message repeat its status), real-time bytes (0xF8 up)
// let through anywhere without effect, system exclusive and system common messages skipped
// whole. A data byte with no status to belong to is dropped, and a new status byte abandons
// a message left short.
#pragma once
#include <cstdint>

struct MidiMessage {
  uint8_t status = 0;  // 0x80..0xEF: kind in the high nibble, channel in the low one
  uint8_t data1 = 0, data2 = 0;
  bool operator==(const MidiMessage&) const = default;
};

struct MidiParser {
  uint8_t status = 0;     // the status the next data bytes belong to; 0 for none
  uint8_t data[2] = {};
  int count = 0;          // data bytes gathered for the current message
  bool exclusive = false; // inside system exclusive data
};

void midi_parser_reset(MidiParser& parser);
// Takes one byte; true when it completes a channel message, which is then in `message`.
bool midi_parse(MidiParser& parser, uint8_t byte, MidiMessage& message);
