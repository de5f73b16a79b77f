// The FM-PAC on General MIDI: the bytes the virtual MPU-401 receives for each OPLL write.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "machine/machine.h"
#include "pc/pc.h"
#include "sound/midi/fmpac_midi.h"

namespace {

using Bytes = std::vector<uint8_t>;

bool soundfont_present() {
  return std::filesystem::exists("/usr/share/sounds/sf2/FluidR3_GM.sf2") ||
         std::filesystem::exists("/usr/share/sounds/sf2/default-GM.sf2");
}

struct FmpacMidiTest : ::testing::Test {
  std::unique_ptr<Pc> pc = std::make_unique<Pc>();
  Platform platform{*pc};
  std::unique_ptr<Machine> m = std::make_unique<Machine>();
  size_t seen = 0;

  void SetUp() override {
    if (!soundfont_present()) GTEST_SKIP() << "no General MIDI SoundFont: install fluid-soundfont-gm";
    m->platform = &platform;
    ASSERT_EQ(fmpac_midi_backend.init(*m), 1);
    fresh();
  }
  Bytes fresh() {
    const Bytes& trace = mpu401_trace(pc->mpu);
    Bytes out(trace.begin() + long(seen), trace.end());
    seen = trace.size();
    return out;
  }
  Bytes opll(uint8_t reg, uint8_t value) {
    fmpac_midi_backend.write(*m, reg, value);
    return fresh();
  }
};

TEST(GmPitch, NoteAndBendOfAFrequency) {
  struct Case {
    uint16_t word;
    GmPitch expected;
  } cases[] = {{3 * 512 + 342, {60, 8176}}, {7 * 512 + 511, {115, 8159}}, {3 * 512, {0, 8192}}, {1, {0, 8192}}};
  for (const Case& c : cases) {
    EXPECT_EQ(gm_pitch(c.word).note, c.expected.note) << c.word;
    EXPECT_EQ(gm_pitch(c.word).bend, c.expected.bend) << c.word;
  }
}

TEST_F(FmpacMidiTest, StartSetsProgramsAndVolumes) {
  auto fresh_pc = std::make_unique<Pc>();
  Platform p(*fresh_pc);
  auto fresh_m = std::make_unique<Machine>();
  fresh_m->platform = &p;
  ASSERT_EQ(fmpac_midi_backend.init(*fresh_m), 1);
  Bytes expected;
  for (uint8_t c = 0; c < 9; ++c) expected.insert(expected.end(), {uint8_t(0xC0 + c), 90});
  for (uint8_t c = 0; c < 9; ++c) expected.insert(expected.end(), {uint8_t(0xB0 + c), 7, 0});
  expected.insert(expected.end(), {0xB9, 7, 127});
  EXPECT_EQ(mpu401_trace(fresh_pc->mpu), expected);
}

TEST_F(FmpacMidiTest, OpllWritesAsMidiMessages) {
  const GmPitch low = gm_pitch(3 * 512 + 0x56);  // block 3, F-number 0x56
  const GmPitch c5 = gm_pitch(4 * 512 + 342);
  struct Step {
    uint8_t reg, value;
    Bytes expected;
  } steps[] = {
      {0x10, 0x56, {}},                                 // key off: the frequency waits
      {0x20, 0x17, {0x90, 60, 100, 0xE0, 0x70, 0x3F}},  // key on, block 3, F-number 342: note 60, bend 8176
      {0x20, 0x17, {}},                                 // the same key-on again
      {0x30, 0x35, {0xC0, 1, 0xB0, 7, 101}},            // instrument 3, volume 5
      {0x20, 0x16, {0x90, 60, 0, 0x90, low.note, 100, 0xE0, uint8_t(low.bend & 0x7F), uint8_t(low.bend >> 7)}},
      {0x10, 0x00, {0x90, low.note, 0, 0xE0, 0x00, 0x40}},  // F-number 0: released, no new note
      {0x11, 0x56, {}},
      {0x21, 0x19, {0x91, c5.note, 100, 0xE1, uint8_t(c5.bend & 0x7F), uint8_t(c5.bend >> 7)}},  // one note, right pitch
      {0x21, 0x07, {0x91, c5.note, 0}},  // key off while the block changes: released, nothing more
      {0x40, 0x12, {}},
  };
  for (const Step& s : steps) EXPECT_EQ(opll(s.reg, s.value), s.expected) << std::hex << int(s.reg) << " " << int(s.value);
  EXPECT_EQ(c5.note, 72);
}

TEST_F(FmpacMidiTest, RhythmPlaysTheDrums) {
  opll(0x16, 0x56);
  opll(0x26, 0x17);  // channel 6 sounds note 60
  opll(0x36, 0x03);
  const Bytes on = opll(0x0E, 0x30);
  const Bytes expected = {0x96, 60, 0,  // channel 6 released for the drums
                          0x99, 42, 0, 0x99, 49, 0, 0x99, 47, 0, 0x99, 40, 0, 0x99, 36, 82 + 3 * 3};
  EXPECT_EQ(on, expected);
  EXPECT_EQ(opll(0x0E, 0x20), (Bytes{0x99, 36, 0})) << "only the bass drum changed";
  EXPECT_EQ(opll(0x16, 0x20), Bytes{}) << "channels 6-8 belong to the drums";
}

TEST_F(FmpacMidiTest, ShutdownSilencesEveryChannelThenResets) {
  opll(0x10, 0x56);
  opll(0x20, 0x17);
  fmpac_midi_backend.shutdown(*m);
  Bytes expected;
  for (uint8_t c = 0; c < 16; ++c) expected.insert(expected.end(), {uint8_t(0xB0 + c), 123, 0});
  EXPECT_EQ(fresh(), expected);
  EXPECT_EQ(mpu401_commands(pc->mpu).back(), 0xFF);
}

TEST(FmpacMidi, NoMpuNoBackEnd) {
  auto pc = std::make_unique<Pc>();
  Platform platform(*pc);
  auto m = std::make_unique<Machine>();
  m->platform = &platform;
  m->sound.blaster_settings.mpu_port = 0x300;  // nothing there
  EXPECT_EQ(fmpac_midi_backend.init(*m), 0);
  EXPECT_FALSE(m->sound.fmpac_midi.active);
}

}  // namespace
