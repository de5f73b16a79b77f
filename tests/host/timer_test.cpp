#include <gtest/gtest.h>

#include <memory>

#include "machine/machine.h"

namespace {

constexpr uint32_t PERIOD_50HZ = 23847;
constexpr uint32_t PERIOD_60HZ = 19873;

TEST(Timer, ChainsToTheBiosHandlerEverySixteenthInterrupt) {
  HostState h;
  for (int i = 1; i <= 48; ++i) EXPECT_EQ(timer_chain_due(h), i % 16 == 0) << i;
}

struct PacingTest : ::testing::Test {
  std::unique_ptr<Machine> m = std::make_unique<Machine>();
  // The clock as the timer interrupt leaves it when the frame is done.
  int frame_done_at(uint32_t now) {
    m->host.timer_ticks = now;
    return wait_frame_time(*m);
  }
};

TEST_F(PacingTest, FramePeriodFollowsTheFrameRate) {
  for (auto [rate, period] : {std::pair{50, PERIOD_50HZ}, std::pair{60, PERIOD_60HZ}}) {
    m = std::make_unique<Machine>();
    m->timing.frame_rate = rate;
    EXPECT_EQ(frame_done_at(0), 1);
    EXPECT_EQ(m->host.sync_deadline, period) << rate;
  }
}

TEST_F(PacingTest, FrameWithinItsPeriodIsOnTime) {
  uint32_t now = 0;
  for (int frame = 0; frame < 5; ++frame) {
    now = m->host.sync_deadline + 100;  // a little after the frame was due
    EXPECT_EQ(frame_done_at(now), 1) << frame;
    EXPECT_EQ(m->host.late_frames, 0);
  }
  EXPECT_EQ(m->host.sync_deadline, 5 * PERIOD_50HZ);
}

TEST_F(PacingTest, SlowMachineIsLateTenTimesThenRestartsFromThePresent) {
  uint32_t now = 0;
  std::string answers;
  for (int frame = 0; frame < 22; ++frame) {
    now += 2 * PERIOD_50HZ;  // every frame takes two periods
    answers += char('0' + frame_done_at(now));
  }
  EXPECT_EQ(answers, "0000000000100000000001");
  EXPECT_EQ(m->host.sync_deadline, now);
  EXPECT_EQ(m->host.late_frames, 0);
}

TEST_F(PacingTest, ExactlyOnePeriodBehindIsLate) {
  EXPECT_EQ(frame_done_at(PERIOD_50HZ), 0);
  EXPECT_EQ(m->host.late_frames, 1);
  EXPECT_EQ(frame_done_at(PERIOD_50HZ + 1), 1);  // the next deadline is still ahead
  EXPECT_EQ(m->host.late_frames, 0);
}

TEST_F(PacingTest, DeadlineAcrossTheCounterWrapStaysSigned) {
  m->host.sync_deadline = 0xFFFFFFFFu - 1000;
  EXPECT_EQ(frame_done_at(0xFFFFFFFFu - 500), 1);
  EXPECT_EQ(m->host.sync_deadline, uint32_t(0xFFFFFFFFu - 1000 + PERIOD_50HZ));
  EXPECT_EQ(frame_done_at(m->host.sync_deadline + 10), 1);
}

TEST_F(PacingTest, PauseResetsTheDeadlineSoNoLateBurstFollows) {
  frame_done_at(0);
  m->host.paused = true;
  m->host.timer_ticks = 100 * PERIOD_50HZ;  // a long pause
  host_frame_poll(*m);
  EXPECT_FALSE(m->host.paused);
  EXPECT_EQ(m->host.sync_deadline, 100 * PERIOD_50HZ);
  EXPECT_EQ(frame_done_at(100 * PERIOD_50HZ + 10), 1);
}

}  // namespace
