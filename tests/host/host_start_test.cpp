#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "machine/machine.h"

namespace {

struct HostStartTest : ::testing::Test {
  std::unique_ptr<Machine> m = std::make_unique<Machine>();
  std::string out, err;
  int start() {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int result = host_start(*m);
    out = testing::internal::GetCapturedStdout();
    err = testing::internal::GetCapturedStderr();
    return result;
  }
};

TEST_F(HostStartTest, VerboseStartPrintsEveryStepAndWaitsForAKey) {
  m->settings.joystick = 0;
  m->settings.sound = 0;
  ASSERT_EQ(start(), 1);
  EXPECT_EQ(out,
            "Allocating stack space... OK\n"
            "Allocating screen buffer...OK\n"
            "Allocating sprite buffer...OK\n"
            "Detecting sound card... "
            "Initializing timer...\n"
            "Initializing keyboard...\n");
  EXPECT_EQ(err, "Press any key to run ROM code...\n");
  EXPECT_FALSE(m->host.paused);  // no keyboard here: the wait ends at once
  EXPECT_EQ(m->sound_driver, &adlib_driver);
  EXPECT_EQ(m->display.current_video_mode, 0);
}

TEST_F(HostStartTest, QuietStartNeitherPrintsNorWaits) {
  m->settings.verbose = 0;
  ASSERT_EQ(start(), 1);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "");
  EXPECT_NE(m->sound_driver, nullptr);
}

TEST_F(HostStartTest, SvgaModeWithoutACardFallsBackToMode0) {
  m->settings.video = VIDEO_640X480;
  m->settings.joystick = 0;
  ASSERT_EQ(start(), 1);
  EXPECT_NE(out.find("Detecting SVGA...Not found\n"), std::string::npos);
  EXPECT_EQ(m->display.layout, 0);
  EXPECT_EQ(m->display.current_video_mode, 0);
}

TEST_F(HostStartTest, ModeswitchWithoutACardIsSwitchedOff) {
  m->settings.modeswitch = 1;
  m->settings.verbose = 0;
  ASSERT_EQ(start(), 1);
  EXPECT_FALSE(m->display.modeswitch);
  EXPECT_EQ(m->display.layout, 0);
}

TEST_F(HostStartTest, JoystickOptionBecomesThePortIndex) {
  struct Case {
    int option, index;
    bool message;
  } cases[] = {{0, 0, false}, {1, 0, true}, {2, 1, true}};
  for (const Case& c : cases) {
    m = std::make_unique<Machine>();
    m->settings.joystick = c.option;
    ASSERT_EQ(start(), 1);
    EXPECT_EQ(m->host.joystick.port, c.index) << c.option;
    EXPECT_EQ(out.find("Detecting joystick...Not found\n") != std::string::npos, c.message) << c.option;
    EXPECT_EQ(m->io.joystick_state[0], 0xBF);
    EXPECT_EQ(m->io.joystick_state[1], 0xBF);
  }
}

TEST_F(HostStartTest, StopSaysSoAndReturnsToTextMode) {
  m->settings.joystick = 0;
  ASSERT_EQ(start(), 1);
  testing::internal::CaptureStdout();
  host_stop(*m);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Shutting down...\n");
  EXPECT_EQ(m->display.current_video_mode, -1);
}

}  // namespace
