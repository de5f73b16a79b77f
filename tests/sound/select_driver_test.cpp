#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "machine/machine.h"
#include "sound/select_driver.h"

#include "app/virtual_pc.h"
#include "pc/pc.h"

namespace {

TEST(ParseBlaster, ReadsEachFieldInItsBase) {
  struct Case {
    const char* text;
    BlasterSettings expected;
  } cases[] = {
      {"A220 I5 D1 H5 P330 T6", {0x220, 5, 1, 5, 6, 0, 0x330}},
      {"a240 i7 d3 t4", {0x240, 7, 3, 0, 4, 0, 0}},  // lower case reads as upper case
      {"\tA220\t\tE620 T6", {0x220, 0, 0, 0, 6, 0x620, 0}},
      {"Q99 A220x9 I10", {0x220, 10, 0, 0, 0, 0, 0}},  // unknown letter and trailing junk skipped
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    BlasterSettings b = parse_blaster(c.text);
    EXPECT_EQ(b.port, c.expected.port);
    EXPECT_EQ(b.irq, c.expected.irq);
    EXPECT_EQ(b.dma8, c.expected.dma8);
    EXPECT_EQ(b.dma16, c.expected.dma16);
    EXPECT_EQ(b.type, c.expected.type);
    EXPECT_EQ(b.emu_port, c.expected.emu_port);
    EXPECT_EQ(b.mpu_port, c.expected.mpu_port);
  }
  EXPECT_EQ(parse_blaster(nullptr).port, 0u);
}

TEST(SelectSoundDriver, SoundOptionPicksTheDriverAndPrintsTheLastResult) {
  struct Case {
    int sound;
    int mode;  // as detection takes the option
    const char* output;
    const SoundDriver* driver;
  } cases[] = {
      {0, 0, "Detecting sound card... ", &adlib_driver},   // none tried: the silent table
      {-3, 0, "Detecting sound card... ", &adlib_driver},
      {1, 1, "Detecting sound card... PC Speaker found\n", &speaker_driver},
      {2, 2, "Detecting sound card... Not found\n", &adlib_driver},  // no OPL on this PC
      {7, 255, "Detecting sound card... PC Speaker found\n", &speaker_driver},
      {255, 255, "Detecting sound card... PC Speaker found\n", &speaker_driver},
  };
  for (const Case& c : cases) {
    auto m = std::make_unique<Machine>();
    m->settings.sound = c.sound;
    testing::internal::CaptureStdout();
    select_sound_driver(*m);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output) << c.sound;
    EXPECT_EQ(sound_mode(c.sound), c.mode);
    EXPECT_EQ(m->sound_driver, c.driver) << c.sound;
  }
}

// On the virtual PC with every card where the default environment puts it; BLASTER as the
// drivers read it is the table's.
TEST(SelectSoundDriver, DetectionOrderOnThePcWithItsCards) {
  struct Case {
    int sound;
    const char* blaster;
    const char* output;
  } cases[] = {
      {255, "A220 I5 D1 H5 P330 T6", "Sound Blaster 16 found at 0x220\n"},
      {255, "a220 i5 d1 h5 p330 t6", "Sound Blaster 16 found at 0x220\n"},  // lower case alike
      {255, "A240 I5 D1 H5 T6", "OPL3 found at 0x388\n"},                  // no card there: the next
      {255, "", "OPL3 found at 0x388\n"},
      {255, "A220 D1 H5 T6", "OPL3 found at 0x388\n"},                     // no IRQ: not used
      {3, "A220 I5 D1 H5 T6", "Sound Blaster 16 found at 0x220\n"},
      {3, "A240 I5 D1 H5 T6", "Not found\n"},
      {2, "A220 I5 D1 H5 T6", "OPL3 found at 0x388\n"},
      {1, "A220 I5 D1 H5 T6", "PC Speaker found\n"},
      {0, "A220 I5 D1 H5 T6", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "-sound " << c.sound << ", BLASTER " << c.blaster);
    auto pc = std::make_unique<Pc>();
    Platform platform(*pc);
    auto m = std::make_unique<Machine>();
    m->platform = &platform;
    m->settings.sound = c.sound;
    set_up_virtual_pc(platform, m->settings);
    platform.set_environment("BLASTER", c.blaster);
    testing::internal::CaptureStdout();
    select_sound_driver(*m);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string("Detecting sound card... ") + c.output);
    sound_call(*m, &SoundDriver::shutdown);
  }
}

TEST(SelectSoundDriver, MasterVolumeIsAtMost15) {
  for (auto [given, kept] : {std::pair{10, 10}, std::pair{15, 15}, std::pair{200, 15}}) {
    auto m = std::make_unique<Machine>();
    m->settings.verbose = 0;
    m->settings.volume = uint8_t(given);
    select_sound_driver(*m);
    EXPECT_EQ(m->sound.volume, kept);
  }
}

TEST(SelectSoundDriver, QuietWhenNotVerbose) {
  auto m = std::make_unique<Machine>();
  m->settings.verbose = 0;
  testing::internal::CaptureStdout();
  select_sound_driver(*m);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_NE(m->sound_driver, nullptr);
}

TEST(DriverResult, NamesTheCardAndItsPort) {
  struct Case {
    int result;
    const char* text;
  } cases[] = {
      {0, "Not found\n"},
      {-1, "PC Speaker found\n"},
      {0x388, "OPL2 found at 0x388\n"},
      {(1 << 16) | 0x388, "OPL3 found at 0x388\n"},
      {(4 << 16) | 0x220, "Sound Blaster 16 found at 0x220\n"},
      {(6 << 16) | 0x620, "Sound Blaster AWE32 found at 0x620\n"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    print_driver_result(c.result);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.text);
  }
}

TEST(SilentAdlib, WritesAreInertButTheClickFlagsStillSwitch) {
  auto m = std::make_unique<Machine>();
  const SoundDriver& d = adlib_driver;
  EXPECT_EQ(d.init(*m, sound_init::FLAG_SCC), 0);
  d.on_psg(*m, 0, 0x55);
  d.on_scc(*m, 0x80, 1);
  d.on_opll(*m, 0x10, 1);
  d.tick(*m);
  d.volume_down(*m);
  d.volume_up(*m);
  DriverCommon& a = m->sound.adlib.common;
  EXPECT_TRUE(a.sound_on && a.playing);
  d.key_click(*m, 0x80);
  EXPECT_EQ(a.last_click, 0x80);

  d.pause(*m);
  EXPECT_FALSE(a.playing);
  d.resume(*m);
  EXPECT_TRUE(a.playing);
  d.toggle(*m);
  EXPECT_FALSE(a.sound_on);
  EXPECT_FALSE(a.playing);
  d.resume(*m);  // no sound while switched off
  EXPECT_FALSE(a.playing);
  d.toggle(*m);
  EXPECT_TRUE(a.sound_on && a.playing);
}

}  // namespace
