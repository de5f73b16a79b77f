// The Sound Blaster driver on the virtual Sound Blaster: what it programs on the DSP, the DMA
// controller and the mixer chip for each card and quality, and what it refuses.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "machine/machine.h"
#include "pc/pc.h"
#include "pc/sb16.h"
#include "sound/select_driver.h"

namespace {

struct BlasterRig {
  explicit BlasterRig(uint16_t version = DSP_VERSION_16, const char* blaster = "A220 I5 D1 H5 P330 T6") {
    Sb16Config c;
    c.version = version;
    sb16_install(*pc, c);
    m->platform = &platform;
    platform.set_headless(true);
    m->sound.blaster_settings = parse_blaster(blaster);
  }
  int start(int quality) {
    m->settings.soundquality = quality;
    m->sound_driver = &blaster_driver;
    return blaster_driver.init(*m, 0);
  }
  // Lets PC time pass, with the DSP's interrupts running the driver's mixer.
  void run(double seconds) {
    const uint64_t until = pc->now() + uint64_t(seconds * PIT_HZ);
    while (pc->now() < until) platform.yield();
  }
  std::unique_ptr<Pc> pc = std::make_unique<Pc>();
  Platform platform{*pc};
  std::unique_ptr<Machine> m = std::make_unique<Machine>();
  BlasterState& b() { return m->sound.blaster; }
  SbDsp& dsp() { return pc->sb16.dsp; }
};

TEST(BlasterDriver, EachCardAndQualityAsProgrammed) {
  struct Case {
    uint16_t version;
    int quality;
    int result_type;
    uint32_t rate, buffer_samples;
    bool sixteen, high_speed;
    int dma_channel;
  } cases[] = {
      {DSP_VERSION_16, 1, 4, 11111, 112, true, false, 5},
      {DSP_VERSION_16, 2, 4, 16129, 148, true, false, 5},
      {DSP_VERSION_16, 3, 4, 22222, 188, true, false, 5},
      {DSP_VERSION_16, 0, 4, 22222, 188, true, false, 5},  // any other quality is 3
      {DSP_VERSION_16, 4, 4, 32258, 248, true, false, 5},
      {DSP_VERSION_16, 5, 4, 45454, 324, true, false, 5},
      {DSP_VERSION_PRO, 3, 3, 22222, 188, false, false, 1},  // time constant 211: not yet high speed
      {DSP_VERSION_PRO, 5, 3, 45454, 324, false, true, 1},   // 234: high speed
      {DSP_VERSION_PRO, 1, 3, 11111, 112, false, false, 1},
      {DSP_VERSION_2, 4, 2, 32258, 248, false, true, 1},
      {DSP_VERSION_2, 1, 2, 11111, 112, false, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "version " << std::hex << c.version << std::dec << " quality " << c.quality);
    BlasterRig r(c.version);
    EXPECT_EQ(r.start(c.quality), c.result_type << 16 | 0x220);
    EXPECT_EQ(r.b().rate, c.rate);
    EXPECT_EQ(r.b().buffer_samples, c.buffer_samples);
    EXPECT_EQ(r.b().quality, c.quality == 0 ? 3 : c.quality);
    const SbTransfer& t = r.dsp().transfer;
    EXPECT_TRUE(t.running && t.auto_init);
    EXPECT_EQ(t.sixteen, c.sixteen);
    EXPECT_EQ(t.is_signed, c.sixteen);
    EXPECT_EQ(t.high_speed, c.high_speed);
    EXPECT_EQ(t.channel, c.dma_channel);
    EXPECT_EQ(t.block, c.buffer_samples) << "one interrupt per half";
    EXPECT_TRUE(r.dsp().speaker);
    const DmaChannel& ch = r.pc->dma.channel[c.dma_channel];
    EXPECT_FALSE(ch.masked);
    EXPECT_EQ(ch.mode & 0x10, 0x10) << "auto-initialised";
    const uint32_t bytes = c.buffer_samples * (c.sixteen ? 4 : 2);
    EXPECT_EQ(uint32_t(ch.base_count) + 1, c.sixteen ? bytes / 2 : bytes) << "both halves";
    const uint32_t linear = r.b().dma_buffer;
    EXPECT_EQ(linear >> 16, (linear + bytes - 1) >> 16) << "inside one 64 KB page";
    if (c.version >= DSP_VERSION_PRO) {
      EXPECT_EQ(r.pc->sb16.chip.reg[0x30] >> 4, 10) << "master at -volume 10";
    }
    blaster_driver.shutdown(*r.m);
    EXPECT_FALSE(r.dsp().transfer.running);
    EXPECT_TRUE(r.pc->dma.channel[c.dma_channel].masked);
  }
}

TEST(BlasterDriver, InterruptsMixAtTheirRateAndStepTheEnvelope) {
  BlasterRig r;
  ASSERT_NE(r.start(3), 0);
  psg_decode(r.m->sound.psg, 11, 0x00);
  psg_decode(r.m->sound.psg, 12, 0x10);
  EXPECT_EQ(r.m->sound.psg.steps_per_second, 22222u / 188);
  const uint32_t before = r.b().resync_count;
  r.run(1.0);
  EXPECT_NEAR(double(r.b().resync_count - before), 22222.0 / 188, 2) << "one interrupt per half";
}

TEST(BlasterDriver, PauseAndVolumeThroughTheMixerChip) {
  BlasterRig r;
  ASSERT_NE(r.start(3), 0);
  const uint8_t* reg = r.pc->sb16.chip.reg;
  EXPECT_EQ(reg[0x32], 0xF0);
  EXPECT_EQ(reg[0x34], 0xF0);
  blaster_driver.pause(*r.m);
  EXPECT_EQ(reg[0x32], 0x00);
  EXPECT_EQ(reg[0x35], 0x00);
  blaster_driver.resume(*r.m);
  EXPECT_EQ(reg[0x33], 0xF0);
  for (int i = 0; i < 20; ++i) blaster_driver.volume_up(*r.m);
  EXPECT_EQ(r.m->sound.volume, 15);
  EXPECT_EQ(reg[0x30], 0xF0);
  for (int i = 0; i < 20; ++i) blaster_driver.volume_down(*r.m);
  EXPECT_EQ(reg[0x31], 0x00);
  blaster_driver.shutdown(*r.m);
  EXPECT_EQ(reg[0x30], 0xC0) << "the mixer as it was before";
}

TEST(BlasterDriver, OnlySettingsTheCardCanHave) {
  const char* refused[] = {
      "A220 D1 H5 T6",          // no IRQ: it would take the timer's vector
      "A220 I0 D1 H5 T6",
      "A220 I99 D1 H5 T6",      // beyond the interrupt controllers
      "A220 I5 D1 H9 T6",       // no such 16-bit channel
      "A220 I5 D1 T6",          // a 16 without its 16-bit channel
      "I5 D1 H5 T6",            // no port
      "A2200000 I5 D1 H5 T6",
      "A230 I5 D1 H5 T6",       // nothing answers there
  };
  for (const char* blaster : refused) {
    BlasterRig r(DSP_VERSION_16, blaster);
    EXPECT_EQ(r.start(3), 0) << blaster;
    EXPECT_FALSE(r.b().common.initialised) << blaster;
  }
  BlasterRig pro(DSP_VERSION_PRO, "A220 I5 D4 T4");  // the Pro plays through its 8-bit channel
  EXPECT_EQ(pro.start(3), 0);
  BlasterRig sb16(DSP_VERSION_16, "A220 I5 D4 H5 T6");  // a 16 never uses D
  EXPECT_NE(sb16.start(3), 0);
  BlasterRig irq2(DSP_VERSION_16, "A220 I2 D1 H5 T6");  // an XT's line 2 is an AT's 9
  EXPECT_EQ(irq2.b().card.vector, 0);
  EXPECT_NE(irq2.start(3), 0);
  EXPECT_EQ(irq2.b().card.vector, 0x71);
}

TEST(BlasterDriver, NoRoomForTheBufferUndoesTheStart) {
  BlasterRig r;
  for (size_t bytes : {60000, 1000, 16})
    while (r.platform.dos_alloc(bytes)) {
    }
  EXPECT_EQ(r.start(3), 0);
  EXPECT_EQ(r.b().hook.number, -1) << "no handler left on the vector";
  EXPECT_EQ(r.platform.inb(0x21) & 0x20, 0x20) << "its line still masked";
}

TEST(BlasterDriver, HighPitchesAndFastNoiseStayInTheirLoops) {
  for (int quality = 1; quality <= 5; ++quality) {
    BlasterRig r;
    ASSERT_NE(r.start(quality), 0);
    Machine& m = *r.m;
    auto psg = [&](uint8_t reg, uint8_t value) {
      psg_decode(m.sound.psg, reg, value);
      blaster_driver.on_psg(m, reg, value);
    };
    psg(7, 0x00);  // every tone and noise on
    for (uint8_t reg : {8, 9, 10}) psg(reg, 15);
    psg(6, 1);     // the fastest noise
    for (uint16_t period = 5; period <= 10; ++period) {
      for (uint8_t c = 0; c < 3; ++c) {
        psg(uint8_t(2 * c), uint8_t(period));
        psg(uint8_t(2 * c + 1), 0);
      }
      r.run(0.05);
      for (const MixVoice& v : r.b().voices) {
        if (!v.active) continue;
        ASSERT_LT(v.position, v.length) << "quality " << quality << " period " << period;
      }
    }
    EXPECT_EQ(r.b().volume[0] > 0 && !r.b().channels.too_high[0], true) << "period 10 sounds";
    blaster_driver.shutdown(m);
  }
}

}  // namespace
