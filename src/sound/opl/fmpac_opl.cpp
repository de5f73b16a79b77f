#include "sound/opl/fmpac_opl.h"

#include <algorithm>

#include "machine/machine.h"

namespace {

constexpr OplPatch melodic_patches[16] = {
    {},  // 0: the user instrument, built from the OPLL's registers 0-7
    {0x70, 0x20, 0x1C, 0x00, 0x51, 0xB4, 0x03, 0x67, 0x02, 0x02, 0x0E},
    {0x21, 0x06, 0x40, 0x80, 0xF1, 0xF4, 0x31, 0x44, 0x00, 0x00, 0x00},
    {0x01, 0x11, 0x4F, 0x00, 0xF1, 0xD2, 0x53, 0x74, 0x00, 0x00, 0x06},
    {0x21, 0xA1, 0x83, 0x40, 0x74, 0xA5, 0x17, 0x17, 0x00, 0x01, 0x07},
    {0x32, 0x61, 0x9A, 0x02, 0x51, 0xB2, 0x1B, 0x3B, 0x00, 0x00, 0x0C},
    {0x21, 0x24, 0x96, 0x00, 0xF0, 0xC0, 0x09, 0x0A, 0x00, 0x01, 0x0A},
    {0x31, 0x62, 0x1C, 0x80, 0x41, 0xC2, 0x0B, 0x3B, 0x00, 0x00, 0x0E},
    {0x01, 0x33, 0x4F, 0x08, 0xF0, 0x90, 0xFF, 0x0F, 0x00, 0x00, 0x06},
    {0x00, 0x21, 0x1D, 0x00, 0x52, 0xA3, 0x65, 0x76, 0x00, 0x00, 0x0E},
    {0x31, 0x62, 0x1C, 0x02, 0x75, 0x54, 0x03, 0x44, 0x01, 0x01, 0x0E},
    {0x31, 0x32, 0x8E, 0x80, 0xF1, 0xF3, 0xF9, 0xF9, 0x00, 0x00, 0x0A},
    {0x93, 0x91, 0x97, 0x80, 0xAA, 0xAC, 0x12, 0x21, 0x02, 0x00, 0x0E},
    {0x11, 0x31, 0x05, 0x00, 0xF9, 0xF1, 0x25, 0x34, 0x00, 0x00, 0x0A},
    {0x50, 0x00, 0x00, 0x00, 0xFB, 0xF3, 0x71, 0xB9, 0x00, 0x00, 0x00},
    {0x00, 0x01, 0x23, 0x00, 0xC1, 0xF3, 0xEE, 0xDE, 0x00, 0x00, 0x0A},
};

// Voices 6-10 in rhythm mode: bass drum, snare, tom-tom, top cymbal, hi-hat.
constexpr OplPatch rhythm_patches[5] = {
    {0x00, 0x00, 0x0B, 0x00, 0xA8, 0xD6, 0x4C, 0x4F, 0x00, 0x00, 0x00},
    {0x01, 0x1E, 0x00, 0x7F, 0xFF, 0xE5, 0x08, 0xF0, 0x00, 0x02, 0x00},
    {0x00, 0x00, 0x0B, 0x00, 0xA8, 0xD6, 0x4C, 0x4F, 0x00, 0x00, 0x00},
    {0x97, 0x01, 0x41, 0x00, 0x67, 0xFF, 0x96, 0x06, 0x01, 0x00, 0x00},
    {0x01, 0x52, 0x03, 0x5D, 0xDA, 0x02, 0x18, 0x01, 0x00, 0x00, 0x00},
};

// The modulator's operator offset of each voice; the carrier is 3 above.
constexpr uint8_t melodic_operators[11] = {0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12, 0, 0};
constexpr uint8_t rhythm_operators[11] = {0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x14, 0x12, 0x15, 0x11};

FmpacOplState& state(Machine& m) { return m.sound.fmpac_opl; }

struct Backend {
  Platform& pc;
  FmpacOplState& s;

  bool rhythm_on() const { return s.rhythm == 1; }
  uint8_t op(int voice) const { return (rhythm_on() ? rhythm_operators : melodic_operators)[voice]; }
  uint8_t shadow(int reg) const { return s.opl.shadow[reg]; }
  void write(int reg, uint8_t value) { opl_write(pc, s.opl, uint16_t(reg), value); }

  void load_patch(const OplPatch& p, int voice) {
    const int off = op(voice);
    write(0x20 + off, p.mod20);
    write(0x40 + off, p.mod40);
    write(0x60 + off, p.mod60);
    write(0x80 + off, p.mod80);
    write(0xE0 + off, p.mod_e0);
    if (!(rhythm_on() && voice > 6)) {  // rhythm voices 7-10 are single operators
      write(0x23 + off, p.car20);
      write(0x43 + off, p.car40);
      write(0x63 + off, p.car60);
      write(0x83 + off, p.car80);
      write(0xE3 + off, p.car_e0);
    }
    write(0xC0 + voice, uint8_t(p.c0 | (s.opl.opl3 ? 0x30 : 0)));
    s.mod_level[voice] = p.mod40 & 0x3F;
    s.car_level[voice] = p.car40 & 0x3F;
  }

  uint8_t level(int reg, int v, int base) const {
    const int attenuation = std::min((v == 15 ? 63 : 2 * v) + base, 63);
    return uint8_t(attenuation | (shadow(reg) & 0xC0));
  }

  void set_volume(int voice, int v) {
    const int off = op(voice);
    if (rhythm_on() && voice > 6) {
      write(0x40 + off, level(0x40 + off, v, s.mod_level[voice]));
      return;
    }
    if (shadow(0xC0 + voice) & 1) write(0x40 + off, level(0x40 + off, v, s.mod_level[voice]));
    write(0x43 + off, level(0x43 + off, v, s.car_level[voice]));
  }

  void set_instrument(int voice, int inst, bool force) {
    if (inst == s.instrument[voice] && !force) return;
    s.instrument[voice] = uint8_t(inst);
    if (inst != 0) {
      load_patch(melodic_patches[inst], voice);
    } else {
      const uint8_t* r = s.opll;
      load_patch({r[0], r[1], r[2], uint8_t(r[3] & 0xC0), r[4], r[5], r[6], r[7], 0, 0, uint8_t((r[3] & 7) * 2)}, voice);
    }
    set_volume(voice, s.opll[0x30 + voice] & 15);
  }

  void set_rhythm(bool on) {
    if (s.rhythm == int(on)) return;
    s.rhythm = on;
    if (on) {
      for (int v = 6; v <= 10; ++v) load_patch(rhythm_patches[v - 6], v);
      return;
    }
    for (int v = 6; v <= 8; ++v) set_instrument(v, s.opll[0x30 + v] >> 4, true);
    // Back to melodic voices 6-8: their frequencies and keys are the OPLL's again (the bass
    // drum's key would otherwise stay set).
    for (int v = 6; v <= 8; ++v) {
      frequency(v, s.opll[0x10 + v]);
      key(v, s.opll[0x20 + v]);
    }
  }

  void frequency(int c, uint8_t value) {
    if (rhythm_on() && c == 7) return;
    write(0xA0 + c, uint8_t(value << 1));
    write(0xB0 + c, uint8_t((shadow(0xB0 + c) & 0xFE) | (value >> 7)));
  }

  void key(int c, uint8_t value) {
    if (!rhythm_on() || c <= 5) {
      write(0xB0 + c, uint8_t((shadow(0xB0 + c) & 0xC1) | ((value << 1) & 0x3E)));
    } else if (c == 6 || c == 8) {
      write(0xB0 + c, uint8_t((shadow(0xB0 + c) & 0xE1) | ((value << 1) & 0x1E)));
    }
  }

  void instrument_and_volume(int c, uint8_t value) {
    if (!rhythm_on() || c <= 5) {
      set_instrument(c, value >> 4, false);
      set_volume(c, value & 15);
    } else if (c == 6) {
      set_volume(6, value & 15);
    } else if (c == 7) {
      set_volume(7, value & 15);
      set_volume(10, value >> 4);
    } else {
      set_volume(9, value & 15);
      set_volume(8, value >> 4);
    }
  }

  void opll_write(uint8_t reg, uint8_t value) {
    if (!s.active || reg > 0x3F) return;
    s.opll[reg] = value;
    const int c = reg & 15;
    if (reg == 0x0E) {
      write(0xBD, uint8_t((shadow(0xBD) & 0xC0) | (value & 0x3F)));
      set_rhythm(value & 0x20);
      if (rhythm_on()) write(0xB6, uint8_t((shadow(0xB6) & 0xDF) | ((value & 0x10) << 1)));
      return;
    }
    if (c > 8) return;
    switch (reg & 0xF0) {
      case 0x10: frequency(c, value); return;
      case 0x20: key(c, value); return;
      case 0x30: instrument_and_volume(c, value); return;
      default: return;
    }
  }
};

}  // namespace

int fmpac_opl_init(Machine& m) {
  if (!m.platform) return 0;
  FmpacOplState& s = state(m);
  s = FmpacOplState{};
  Backend b{*m.platform, s};
  if (!opl_detect(b.pc, s.opl)) return 0;
  opl_set_mode(b.pc, s.opl);
  b.write(0xBD, 0);
  b.write(0x08, 0);
  s.active = true;
  for (int v = 0; v < 9; ++v) b.load_patch(melodic_patches[1], v);
  for (uint8_t reg = 0; reg <= 0x3F; ++reg) b.opll_write(reg, 0);
  s.opl.write_cache = true;
  return 1;
}

void fmpac_opl_write(Machine& m, uint8_t reg, uint8_t value) {
  if (!m.platform) return;
  Backend{*m.platform, state(m)}.opll_write(reg, value);
}

void fmpac_opl_shutdown(Machine& m) {
  FmpacOplState& s = state(m);
  if (!s.active || !m.platform) return;
  Backend b{*m.platform, s};
  s.opl.write_cache = false;
  b.write(0xBD, 0);
  for (int i = 0; i < 9; ++i) {
    b.write(0x40 + 2 * i, 63);
    b.write(0x44 + 2 * i, 63);
    b.write(0xB0 + i, 0);
  }
  s.opl.opl3 = false;
  opl_detect(b.pc, s.opl);
  b.write(0xBD, 0);
  b.write(0x08, 0);
  s.active = false;
}

const FmBackend fmpac_opl_backend = {.init = fmpac_opl_init, .write = fmpac_opl_write, .shutdown = fmpac_opl_shutdown};
