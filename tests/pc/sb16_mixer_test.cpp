// The mixer chip: its registers as the driver saves, sets and restores them, the Pro's
// registers over the SB16's, and what its levels do to what is heard.
#include "pc/sb16_mixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "sb16_rig.h"

namespace {

using namespace sb16_test;

TEST(Sb16Mixer, ResetValuesAsOnTheCard) {
  const struct {
    uint8_t reg, value;
  } expected[] = {
      {0x30, 0xC0}, {0x31, 0xC0}, {0x32, 0xC0}, {0x33, 0xC0}, {0x34, 0xC0}, {0x35, 0xC0},
      {0x22, 0xCC}, {0x04, 0xCC}, {0x26, 0xCC}, {0x36, 0x00}, {0x3C, 0x1F}, {0x44, 0x80},
      {0x80, 0x02},  // line 5
      {0x81, 0x22},  // channels 1 and 5
  };
  Rig r;
  // The first pass sees the values at install, the second those after a reset. The writes between
  // them move the levels away from their defaults, so the second pass fails if the reset does
  // nothing.
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& e : expected) EXPECT_EQ(r.mixer_read(e.reg), e.value) << std::hex << int(e.reg) << " pass " << pass;
    for (int reg = 0x30; reg <= 0x35; ++reg) r.mixer_write(uint8_t(reg), 0x38);
    r.mixer_write(0x3C, 0x00);
    r.mixer_write(0x00, 0x00);  // the reset
  }
}

// Steps of register writes, each followed by what a set of registers reads.
TEST(Sb16Mixer, RegistersReadBackAndThePro) {
  // One card runs through all the steps, so a read can depend on earlier ones: 0x22 gives 0xAC
  // after the first because the right side still holds its reset value 0xC0. A Pro nibble n other
  // than 0 becomes n * 16 + 8 in the SB16 register, so 9 gives 0x98, and reading the Pro register
  // gives the top four bits back.
  const struct {
    uint8_t reg, value;
    std::initializer_list<std::pair<uint8_t, uint8_t>> reads;
  } steps[] = {
      {0x30, 0xA0, {{0x30, 0xA0}, {0x22, 0xAC}}},
      {0x31, 0xFF, {{0x31, 0xF8}, {0x22, 0xAF}}},  // five bits
      {0x22, 0x9A, {{0x30, 0x98}, {0x31, 0xA8}, {0x22, 0x9A}}},
      {0x04, 0x5F, {{0x32, 0x58}, {0x33, 0xF8}, {0x04, 0x5F}}},  // left high, right low
      {0x26, 0x00, {{0x34, 0x00}, {0x35, 0x00}, {0x26, 0x00}}},  // nibble 0 stays off
      {0x26, 0xF1, {{0x34, 0xF8}, {0x35, 0x18}}},
      {0x34, 0x07, {{0x34, 0x00}, {0x26, 0x01}}},
      {0x3B, 0xFF, {{0x3B, 0xC0}}},
      {0x3D, 0x55, {{0x3D, 0x55}}},
      {0x80, 0x08, {{0x80, 0x02}}},  // the card's line is set by jumper
      {0x81, 0x00, {{0x81, 0x22}}},
  };
  Rig r;
  for (const auto& s : steps) {
    r.mixer_write(s.reg, s.value);
    for (const auto& [reg, value] : s.reads)
      EXPECT_EQ(r.mixer_read(reg), value) << std::hex << "after " << int(s.reg) << "=" << int(s.value) << ": " << int(reg);
  }
  r.p.outb(BASE + 4, 0x33);
  EXPECT_EQ(r.p.inb(BASE + 4), 0x33) << "the index reads back";
}

// A constant 16-bit level played, then the mixer chip set, then what is heard.
struct Heard {
  int left, right;
};

Heard play_with(std::initializer_list<std::pair<uint8_t, uint8_t>> writes, uint16_t version = DSP_VERSION_16) {
  Sb16Config config;
  config.version = version;
  Rig r(config);
  EXPECT_TRUE(r.reset());
  // Written in list order, which the case ending with the reset register relies on.
  for (const auto& [reg, value] : writes) r.mixer_write(reg, value);
  // A byte of 0x40 is 64 below the unsigned midpoint of 128, and 64 * 256 gives the 16384 of FULL.
  r.pc->fill_memory(0x30000, 0x40, 512);  // 8-bit unsigned: FULL
  r.write({0x40, 211, 0xD1, 0x48, 0xFF, 0x00});
  r.program_dma(1, 0x30000, 512);
  r.write({0x1C});
  // 5 ms at 22222 Hz is about 111 samples, less than the 256 of one block, so the last frame is
  // taken while the first block still plays and no interrupt needs a handler.
  r.run_for(PIT_HZ / 200);
  return {r.left().back(), r.channel(1).back()};
}

constexpr double OFF = -1000;  // dB: nothing at all
constexpr int FULL = -16384;   // what the DSP plays

// The level `db` below full scale gives, within the rounding of the gains.
void expect_level(int heard, double db, const char* name, const char* side) {
  // Off must be exactly zero. The tolerance below would let a faint leftover of one or two pass.
  if (db == OFF) {
    EXPECT_EQ(heard, 0) << name << ", " << side;
    return;
  }
  const double want = FULL * std::pow(10.0, db / 20);
  // One percent covers the louder levels. At -60 dB only about 16 is wanted and one percent would
  // be less than a single step, so the margin never goes below 2.
  EXPECT_NEAR(heard, want, std::max(2.0, std::abs(want) * 0.01)) << name << ", " << side;
}

TEST(Sb16Mixer, LevelsAreHeard) {
  // The top five bits of a level count 2 dB steps down from 31, which is 0 dB: 0xC0 is 24, so -14
  // dB, and 0x08 is 1, so -60 dB. Zero is silence rather than one more step. Master and voice add
  // up in dB, as in 0xD0 (-10) with 0xE0 (-6) giving -16. Pro nibble 10 becomes 0xA8, which is 21,
  // so -20 dB.
  const struct {
    const char* name;
    std::initializer_list<std::pair<uint8_t, uint8_t>> writes;
    double left_db, right_db;
  } cases[] = {
      {"all full", {{0x30, 0xF8}, {0x31, 0xF8}, {0x32, 0xF8}, {0x33, 0xF8}}, 0, 0},
      {"after reset: -14 dB twice", {}, -28, -28},
      {"master off", {{0x30, 0}, {0x31, 0}, {0x32, 0xF8}, {0x33, 0xF8}}, OFF, OFF},
      {"voice off", {{0x30, 0xF8}, {0x31, 0xF8}, {0x32, 0}, {0x33, 0}}, OFF, OFF},
      {"left only", {{0x30, 0xF8}, {0x31, 0xF8}, {0x32, 0xF8}, {0x33, 0}}, 0, OFF},
      {"voice -6 dB, master -10 dB", {{0x30, 0xD0}, {0x31, 0xD0}, {0x32, 0xE0}, {0x33, 0xE0}}, -16, -16},
      {"master's lowest step", {{0x30, 0x08}, {0x31, 0x08}, {0x32, 0xF8}, {0x33, 0xF8}}, -60, -60},
      {"Pro registers full", {{0x22, 0xFF}, {0x04, 0xFF}}, 0, 0},
      {"Pro master 10 as the driver sets it", {{0x22, 0xAA}, {0x04, 0xFF}}, -20, -20},
      {"Pro voice off", {{0x22, 0xFF}, {0x04, 0x00}}, OFF, OFF},
      {"FM levels leave the voice alone", {{0x22, 0xFF}, {0x04, 0xFF}, {0x26, 0x00}}, 0, 0},
      {"the reset register brings back the reset levels", {{0x22, 0xFF}, {0x04, 0xFF}, {0x00, 0}}, -28, -28},
  };
  for (const auto& c : cases) {
    const Heard h = play_with(c.writes);
    expect_level(h.left, c.left_db, c.name, "left");
    expect_level(h.right, c.right_db, c.name, "right");
  }
}

TEST(Sb16Mixer, FmLevelsSetTheFmBus) {
  // The expected values are the gains themselves, as nothing is played here. In the last case the
  // master is full and 0xC0 puts the left FM level at -14 dB, a factor of about 0.2, which gives
  // 817.
  const struct {
    std::initializer_list<std::pair<uint8_t, uint8_t>> writes;
    int32_t left, right;
  } cases[] = {
      {{{0x30, 0xF8}, {0x31, 0xF8}, {0x34, 0xF8}, {0x35, 0xF8}}, UNITY_GAIN, UNITY_GAIN},
      {{{0x22, 0xFF}, {0x26, 0x00}}, 0, 0},
      {{{0x30, 0xF8}, {0x31, 0x00}, {0x34, 0xF8}, {0x35, 0xF8}}, UNITY_GAIN, 0},
      {{{0x30, 0xF8}, {0x31, 0xF8}, {0x34, 0xC0}, {0x35, 0xF8}}, 817, UNITY_GAIN},
  };
  for (const auto& c : cases) {
    Rig r;
    // Points into the mixer's own array, so the checks after the writes see the updated gains.
    const int32_t* gain = r.pc->mixer.bus_gain[BUS_FM];
    // Master and FM both reset to -14 dB, which makes -28 dB together.
    EXPECT_NEAR(gain[0], UNITY_GAIN * std::pow(10.0, -28.0 / 20), 1) << "the reset levels at install";
    for (const auto& [reg, value] : c.writes) r.mixer_write(reg, value);
    EXPECT_EQ(gain[0], c.left);
    EXPECT_EQ(gain[1], c.right);
  }
}

TEST(Sb16Mixer, SoundBlaster2HasNone) {
  Sb16Config config;
  config.version = DSP_VERSION_2;
  Rig r(config);
  EXPECT_EQ(r.mixer_read(0x30), 0xFF);
  EXPECT_EQ(r.mixer_read(0x22), 0xFF);
  r.mixer_write(0x22, 0x00);
  // The voice bus has to stay at unity here, since without mixer registers a program could never
  // raise it again.
  EXPECT_EQ(r.pc->mixer.bus_gain[BUS_VOICE][0], UNITY_GAIN) << "nothing to turn it down";
  // The same kind of write that silences the Pro below must leave this card at exactly FULL, with
  // no rounding allowed.
  const Heard h = play_with({{0x22, 0x00}, {0x04, 0x00}}, DSP_VERSION_2);
  EXPECT_EQ(h.left, FULL);
  EXPECT_EQ(play_with({{0x22, 0x00}}, DSP_VERSION_PRO).left, 0) << "a Pro has one";
}

}  // namespace
