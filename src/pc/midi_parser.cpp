#include "pc/midi_parser.h"

namespace {

constexpr uint8_t SYSEX_START = 0xF0, SYSEX_END = 0xF7, REAL_TIME_FIRST = 0xF8;

// Data bytes that follow each status: channel messages by kind, system common by number.
constexpr int channel_lengths[8] = {2, 2, 2, 2, 1, 1, 2, 0};  // 0x80, 0x90 ... 0xE0
constexpr int common_lengths[8] = {0, 1, 2, 1, 0, 0, 0, 0};   // 0xF0 ... 0xF7

int data_length(uint8_t status) {
  if (status < 0xF0) return channel_lengths[(status >> 4) & 7];
  return common_lengths[status & 7];
}

}  // namespace

void midi_parser_reset(MidiParser& parser) { parser = MidiParser{}; }

bool midi_parse(MidiParser& p, uint8_t byte, MidiMessage& message) {
  if (byte >= REAL_TIME_FIRST) return false;  // clock, start, stop, sensing, reset: no effect
  if (byte & 0x80) {
    p.exclusive = byte == SYSEX_START;
    p.status = byte == SYSEX_START || byte == SYSEX_END ? 0 : byte;
    p.count = 0;
    // A system common message without data (tune request) is complete at once; no running
    // status follows any system message.
    if (p.status >= 0xF0 && data_length(p.status) == 0) p.status = 0;
    return false;
  }
  if (p.exclusive || p.status == 0) return false;
  p.data[p.count++] = byte;
  if (p.count < data_length(p.status)) return false;
  p.count = 0;
  if (p.status >= 0xF0) {  // song position, song select, time code: nothing to play
    p.status = 0;
    return false;
  }
  message = MidiMessage{p.status, p.data[0], data_length(p.status) > 1 ? p.data[1] : uint8_t{0}};
  return true;
}
