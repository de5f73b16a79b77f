// The FM-PAC on the OPL: the OPL register writes each OPLL write turns into.
#include <gtest/gtest.h>

#include "opl_trace.h"
#include "sound/opl/fmpac_opl.h"

namespace {

struct FmpacOplTest : ::testing::Test {
  OplMachine rig;
  Machine& m = *rig.m;
  void SetUp() override {
    ASSERT_EQ(fmpac_opl_init(m), 1);
    rig.opl.take();
  }
  OplWrites opll(uint8_t reg, uint8_t value) {
    fmpac_opl_write(m, reg, value);
    return rig.opl.take();
  }
  uint8_t shadow(uint16_t reg) const { return m.sound.fmpac_opl.opl.shadow[reg]; }
};

TEST_F(FmpacOplTest, FrequencyAndKeyMoveUpOnePlace) {
  EXPECT_EQ(opll(0x10, 0xAB), (OplWrites{{0xA0, 0x56}, {0xB0, 0x01}}));
  EXPECT_EQ(opll(0x20, 0x15), (OplWrites{{0xB0, 0x2B}})) << "key on, block 2, F-number bit 9";
  EXPECT_EQ(opll(0x29, 0x15), OplWrites{}) << "no channel 9";
  EXPECT_EQ(opll(0x40, 0x15), OplWrites{}) << "above 0x3F";
}

TEST_F(FmpacOplTest, InstrumentLoadsOnceAndVolume15IsSilent) {
  opll(0x30, 0x3F);
  EXPECT_EQ(shadow(0x20), 0x01) << "instrument 3's patch";
  EXPECT_EQ(shadow(0x23), 0x11);
  EXPECT_EQ(shadow(0xC0), 0x06 | 0x30);
  EXPECT_EQ(shadow(0x43), 63) << "carrier of channel 0 silent; instrument 3 has no key scaling";
  const OplWrites again = opll(0x30, 0x3F);
  EXPECT_TRUE(again.empty()) << "the same instrument and volume: nothing to send";
  opll(0x31, 0x4F);  // instrument 4 keeps its carrier's key scaling (0x40) when silenced
  EXPECT_EQ(shadow(0x44), 0x40 | 63);
}

TEST_F(FmpacOplTest, UserInstrumentIsBuiltWhenItIsSelected) {
  opll(0x30, 0x10);               // channel 0 on instrument 1
  for (uint8_t r = 0; r < 8; ++r) opll(r, uint8_t(0x11 * (r + 1)));
  opll(0x30, 0x0A);               // the user instrument, volume 10
  EXPECT_EQ(shadow(0x20), 0x11);
  EXPECT_EQ(shadow(0x23), 0x22);
  EXPECT_EQ(shadow(0x60), 0x55);
  EXPECT_EQ(shadow(0xC0), ((0x44 & 7) * 2) | 0x30);
  opll(0x00, 0x77);
  EXPECT_EQ(shadow(0x20), 0x11) << "a changed register is heard only after the instrument changes";
  opll(0x30, 0x1A);
  opll(0x30, 0x0A);
  EXPECT_EQ(shadow(0x20), 0x77);
}

TEST_F(FmpacOplTest, RhythmOnLoadsTheDrumsAndKeysTheBassDrum) {
  opll(0x0E, 0x30);
  EXPECT_EQ(shadow(0xBD), 0x30);
  EXPECT_EQ(shadow(0xB6) & 0x20, 0x20) << "the bass drum's key bit";
  EXPECT_EQ(shadow(0x34), 0x01) << "the snare's patch on operator 0x14";
  EXPECT_EQ(shadow(0x35), 0x97) << "the cymbal's on 0x15";
  EXPECT_EQ(opll(0x17, 0x55), OplWrites{}) << "channel 7's frequency is the drums'";
  opll(0x37, 0x5A);
  EXPECT_EQ(shadow(0x54) & 0x3F, std::min(2 * 0xA + 0x00, 63)) << "snare level from the low nibble";
  EXPECT_EQ(shadow(0x51) & 0x3F, std::min(2 * 0x5 + 0x03, 63)) << "hi-hat level from the high nibble";
}

TEST_F(FmpacOplTest, RhythmOffLeavesNoDrumKeyedOn) {
  opll(0x26, 0x00);  // the OPLL keys channel 6 off
  opll(0x0E, 0x30);  // rhythm on, bass drum struck: 0xB6 keyed
  opll(0x0E, 0x00);  // rhythm off
  EXPECT_EQ(shadow(0xBD) & 0x3F, 0);
  for (uint16_t b = 0xB6; b <= 0xB8; ++b) EXPECT_EQ(shadow(b) & 0x20, 0) << std::hex << b;
  opll(0x16, 0x80);
  opll(0x26, 0x1C);  // and melodic channel 6 plays again
  EXPECT_EQ(shadow(0xB6), 0x39);
}

TEST(FmpacOpl, SecondBankIsKeptButNotSentOnAnOpl2) {
  OplMachine rig(true);
  ASSERT_EQ(fmpac_opl_init(*rig.m), 1);
  EXPECT_FALSE(rig.m->sound.fmpac_opl.opl.opl3);
  rig.opl.take();
  opl_write(rig.platform, rig.m->sound.fmpac_opl.opl, 0x1A0, 0x42);
  EXPECT_TRUE(rig.opl.take().empty());
  EXPECT_EQ(rig.m->sound.fmpac_opl.opl.shadow[0x1A0], 0x42);
}

TEST(FmpacOpl, NoOplNoBackEnd) {
  auto pc = std::make_unique<Pc>();
  Platform platform(*pc);
  auto m = std::make_unique<Machine>();
  m->platform = &platform;
  EXPECT_EQ(fmpac_opl_init(*m), 0);
  fmpac_opl_write(*m, 0x10, 0x55);  // ignored, not active
  EXPECT_FALSE(m->sound.fmpac_opl.active);
}

}  // namespace
