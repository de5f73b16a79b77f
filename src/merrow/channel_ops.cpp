#include "merrow/conversion.h"

// Periods below this are too high to be played as notes.
static constexpr uint16_t LOWEST_NOTE_PERIOD = 10;

void set_pitch(Conversion& c, int ch, uint16_t index) {
  MidiChannel& channel = c.channels[ch];
  channel.pitch_index = index;
  if (!channel.sounding) return;
  if (index < LOWEST_NOTE_PERIOD) return note_off(c, ch);
  const MidiPitch pitch = (*c.pitch)[index];
  if (pitch.note == 0) return note_off(c, ch);
  note_on(c, ch, pitch.note);
  set_bend(c, ch, pitch.bend);
}

void set_enable(Conversion& c, int ch, bool off) {
  MidiChannel& channel = c.channels[ch];
  const bool on = !off;
  if (on == channel.sounding) return;
  channel.sounding = on;
  if (on)
    set_pitch(c, ch, channel.pitch_index);
  else
    note_off(c, ch);
}

void note_on(Conversion& c, int ch, uint8_t note) {
  MidiChannel& channel = c.channels[ch];
  if (note == channel.current_note) return;
  note_off(c, ch);
  write_event(c.track, 0x90 + ch, note, 100);
  channel.current_note = note;
}

void note_off(Conversion& c, int ch) {
  MidiChannel& channel = c.channels[ch];
  if (channel.current_note == 0) return;
  write_event(c.track, 0x90 + ch, channel.current_note, 0);
  channel.current_note = 0;
}

void set_bend(Conversion& c, int ch, uint16_t bend) {
  MidiChannel& channel = c.channels[ch];
  if (bend == channel.bend || !c.options.use_wheel) return;
  write_event(c.track, 0xE0 + ch, bend & 0x7F, (bend >> 7) & 0x7F);
  channel.bend = bend;
}

static uint8_t controller_volume(int x) {
  if (x < 0) return 7 + 4 * (-1 - x);  // envelope level 0..30
  if (x == 0) return 0;
  return 127 - (15 - x) * 16 / 3;
}

void set_volume(Conversion& c, int ch, int x) {
  MidiChannel& channel = c.channels[ch];
  const uint8_t value = controller_volume(x);
  if (value == channel.volume) return;
  write_event(c.track, 0xB0 + ch, 7, value);
  channel.volume = value;
}

void set_program(Conversion& c, int ch, uint8_t program) {
  MidiChannel& channel = c.channels[ch];
  if (program == channel.program) return;
  write_event(c.track, 0xC0 + ch, program, 0xFF);
  channel.program = program;
}
