#include "sound/midi/fmpac_midi.h"

#include <array>
#include <cmath>

#include "machine/machine.h"
#include "sound/opl/fmpac_opl.h"
#include "soundlog/gm_tables.h"

namespace {

constexpr uint8_t VELOCITY = 100;
constexpr uint8_t NOTE_ON = 0x90, CONTROLLER = 0xB0, PROGRAM = 0xC0, PITCH_BEND = 0xE0;
constexpr uint8_t DRUMS = 0x99, DRUM_CHANNEL_CONTROLLER = 0xB9;
constexpr uint8_t VOLUME_CONTROLLER = 7, ALL_NOTES_OFF = 123;
constexpr uint8_t NO_DATA = 255;  // ends a message after its first data byte

FmpacMidiState& state(Machine& m) { return m.sound.fmpac_midi; }

std::array<GmPitch, 4096> make_pitches() {
  std::array<GmPitch, 4096> table{};
  for (int w = 0; w < 4096; ++w) {
    table[size_t(w)] = {0, 8192};
    const int fnumber = w & 511, block = w >> 9;
    if (fnumber == 0) continue;
    const double f = fnumber * 50000.0 * double(1 << block) / double(1 << 19);
    const double x = 69 + 12 * std::log2(f / 440);
    const long note = std::lround(x);
    if (note <= 0) continue;
    table[size_t(w)] = {uint8_t(note), uint16_t(8192.0 + 8192.0 / 24 * (x - double(note)))};
  }
  return table;
}

uint8_t controller_volume(int v) { return v < 15 ? uint8_t(127 - (16 * v) / 3) : 0; }

struct Midi {
  Platform& pc;
  FmpacMidiState& s;

  void message(uint8_t status, uint8_t d1, uint8_t d2) { mpu_message(pc, s.mpu, status, d1, d2); }

  void note_off(int c) {
    GmChannel& ch = s.channel[c];
    if (!ch.note) return;
    message(uint8_t(NOTE_ON + c), ch.note, 0);
    ch.note = 0;
  }
  void note_on(int c, uint8_t note) {
    GmChannel& ch = s.channel[c];
    if (note == ch.note) return;
    note_off(c);
    if (!note) return;
    message(uint8_t(NOTE_ON + c), note, VELOCITY);
    ch.note = note;
  }
  void bend(int c, uint16_t b) {
    if (b == s.channel[c].bend) return;
    s.channel[c].bend = b;
    message(uint8_t(PITCH_BEND + c), b & 0x7F, (b >> 7) & 0x7F);
  }
  void volume(int c, uint8_t v) {
    if (v == s.channel[c].volume) return;
    s.channel[c].volume = v;
    message(uint8_t(CONTROLLER + c), VOLUME_CONTROLLER, v);
  }
  void program(int c, uint8_t p) {
    if (p == s.channel[c].program) return;
    s.channel[c].program = p;
    message(uint8_t(PROGRAM + c), p, NO_DATA);
  }
  void set_frequency(int c, uint16_t w) {
    GmChannel& ch = s.channel[c];
    ch.frequency = w;
    if (!ch.key) return;
    const GmPitch p = gm_pitch(w);
    note_on(c, p.note);
    bend(c, p.bend);
  }
  void key(int c, bool on) {
    GmChannel& ch = s.channel[c];
    if (on == ch.key) return;
    ch.key = on;
    if (on)
      set_frequency(c, ch.frequency);
    else
      note_off(c);
  }

  void drums(uint8_t bits) {
    for (size_t k = 0; k < gm_drums.size(); ++k) {
      const GmDrum& d = gm_drums[k];
      const bool struck = bits & (1 << k);
      if (s.rhythm_keys != 0x80 && struck == bool(s.rhythm_keys & (1 << k))) continue;
      const int v = (s.opll[d.volume_reg] >> d.shift) & 15;
      message(DRUMS, d.note, struck ? uint8_t(82 + 3 * v) : 0);
    }
    s.rhythm_keys = bits;
  }

  void opll_write(uint8_t reg, uint8_t value) {
    if (!s.active || reg > 0x3F) return;
    s.opll[reg] = value;
    const int c = reg & 15;
    if (reg == 0x0E) {
      s.rhythm = value & 0x20;
      if (s.rhythm) {
        for (int v = 6; v <= 8; ++v) note_off(v);
        drums(value & 0x1F);
      } else {
        drums(0);
      }
      return;
    }
    if (c > 8 || reg < 0x10 || (s.rhythm && c > 5)) return;
    switch (reg & 0xF0) {
      case 0x10:
        set_frequency(c, uint16_t((s.opll[0x20 + c] & 15) * 256 + value));
        return;
      case 0x20: {
        // The new frequency takes effect with the key, so no note sounds at a pitch this write
        // did not ask for: on a key-on the pitch comes first, on a key-off the release.
        const bool on = value & 0x10;
        if (!on) key(c, false);
        set_frequency(c, uint16_t((value & 15) * 256 + s.opll[0x10 + c]));
        if (on) key(c, true);
        return;
      }
      case 0x30:
        program(c, gm_programs[value >> 4]);
        volume(c, controller_volume(value & 15));
        return;
      default: return;
    }
  }
};

Midi midi(Machine& m) { return {*m.platform, state(m)}; }

int fmpac_midi_init(Machine& m) {
  if (!m.platform) return 0;
  FmpacMidiState& s = state(m);
  s = FmpacMidiState{};
  if (m.sound.blaster_settings.mpu_port) s.mpu.port = uint16_t(m.sound.blaster_settings.mpu_port);
  Midi md = midi(m);
  if (!mpu_reset(md.pc, s.mpu)) return 0;
  mpu_uart_mode(md.pc, s.mpu);
  s.active = true;
  for (int c = 0; c < 9; ++c) md.program(c, gm_programs[0]);
  for (int c = 0; c < 9; ++c) md.message(uint8_t(CONTROLLER + c), VOLUME_CONTROLLER, 0);
  md.message(DRUM_CHANNEL_CONTROLLER, VOLUME_CONTROLLER, 127);
  return 1;
}

void fmpac_midi_write(Machine& m, uint8_t reg, uint8_t value) {
  if (m.platform) midi(m).opll_write(reg, value);
}

void fmpac_midi_shutdown(Machine& m) {
  FmpacMidiState& s = state(m);
  if (!s.active || !m.platform) return;
  Midi md = midi(m);
  for (int c = 0; c < 16; ++c) md.message(uint8_t(CONTROLLER + c), ALL_NOTES_OFF, 0);
  mpu_reset(md.pc, s.mpu);
  s.active = false;
}

int fmpac_dual_init(Machine& m) {
  if (!fmpac_opl_backend.init(m)) return 0;
  if (fmpac_midi_init(m)) return 1;
  fmpac_opl_backend.shutdown(m);
  return 0;
}

// The melodic channels sound on the OPL; the rhythm section on the OPL and on the drums.
void fmpac_dual_write(Machine& m, uint8_t reg, uint8_t value) {
  if (reg <= 0x0F) {
    fmpac_midi_write(m, reg, value);
    fmpac_opl_backend.write(m, reg, value);
  } else if (reg <= 0x2F) {
    fmpac_opl_backend.write(m, reg, value);
  } else {
    fmpac_opl_backend.write(m, reg, value);
    if (reg >= 0x36 && reg <= 0x38) fmpac_midi_write(m, reg, value);
  }
}

void fmpac_dual_shutdown(Machine& m) {
  fmpac_midi_shutdown(m);
  fmpac_opl_backend.shutdown(m);
}

}  // namespace

GmPitch gm_pitch(uint16_t frequency) {
  static const std::array<GmPitch, 4096> table = make_pitches();
  return table[frequency & 0xFFF];
}

const FmBackend fmpac_midi_backend = {.init = fmpac_midi_init, .write = fmpac_midi_write, .shutdown = fmpac_midi_shutdown};
const FmBackend fmpac_dual_backend = {.init = fmpac_dual_init, .write = fmpac_dual_write, .shutdown = fmpac_dual_shutdown};
