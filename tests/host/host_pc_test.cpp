// The host side on the virtual PC: timer rate and chaining, keyboard interrupts, waits.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "machine/machine.h"
#include "pc/pc.h"

namespace {

struct HostOnPc : ::testing::Test {
  std::unique_ptr<Pc> pc = std::make_unique<Pc>();
  Platform platform{*pc};
  std::unique_ptr<Machine> m = std::make_unique<Machine>();
  void SetUp() override {
    m->platform = &platform;
    m->settings.verbose = 0;
    m->settings.joystick = 0;
    platform.set_headless(true);
  }
  uint32_t bios_ticks() {
    uint32_t t;
    pc->read_memory(reinterpret_cast<uint8_t*>(&t), BIOS_TICK_COUNT, 4);
    return t;
  }
  // Lets PC time pass until the timer has counted `interrupts` more interrupts.
  void run_timer(int interrupts) {
    uint32_t until = m->host.timer_ticks + uint32_t(interrupts) * TIMER_DIVISOR;
    for (int turns = 0; m->host.timer_ticks != until && turns < 10000000; ++turns) platform.yield();
    ASSERT_EQ(m->host.timer_ticks, until);
  }
  void key(uint8_t code) {
    keyboard_feed(pc->keyboard, code);
    for (int i = 0; i < 200; ++i) platform.yield();
  }
};

TEST_F(HostOnPc, TimerRunsAtDivisor4096AndFeedsTheBiosClockEverySixteenth) {
  InterruptVector bios = platform.get_vector(8);
  timer_install(*m);
  EXPECT_EQ(pc->pit.channel[0].reload, 4096u);
  uint32_t before = bios_ticks();
  run_timer(64);
  EXPECT_EQ(bios_ticks() - before, 4u);
  run_timer(15);
  EXPECT_EQ(bios_ticks() - before, 4u);
  run_timer(1);
  EXPECT_EQ(bios_ticks() - before, 5u);

  timer_remove(*m);
  EXPECT_EQ(pc->pit.channel[0].reload, 65536u);
  EXPECT_EQ(platform.get_vector(8).handler, bios.handler);
}

TEST_F(HostOnPc, WaitFrameTimeLetsTheFramePeriodPass) {
  timer_install(*m);
  m->host.sync_deadline = timer_now(*m);
  for (int frame = 0; frame < 5; ++frame) EXPECT_EQ(wait_frame_time(*m), 1);
  // Five frames of 23847 clocks: the fifth wait ended once four periods had passed.
  EXPECT_GE(timer_now(*m) - (m->host.sync_deadline - 5 * 23847u), 4 * 23847u);
  timer_remove(*m);
}

TEST_F(HostOnPc, KeysArriveThroughInterrupt9) {
  ASSERT_EQ(host_start(*m), 1);
  key(0x1E);
  EXPECT_EQ(m->io.keyboard_rows[2], 0xBF);
  key(0x9E);
  EXPECT_EQ(m->io.keyboard_rows[2], 0xFF);
  key(0xE0);
  key(0x48);
  EXPECT_EQ(m->io.keyboard_rows[8], 0xDF);
  key(0xE0);
  key(0xC8);
  EXPECT_EQ(m->io.keyboard_rows[8], 0xFF);
  EXPECT_EQ(pc->bios_read_key(), -1);  // none of them reached the BIOS
  host_stop(*m);
  EXPECT_EQ(platform.free_interrupt_stacks(), 0);  // the pool is gone
}

TEST_F(HostOnPc, WhileTheMenuRunsKeysReachTheBios) {
  ASSERT_EQ(host_start(*m), 1);
  m->host.menu_active = true;
  key(0x1E);
  EXPECT_EQ(m->io.keyboard_rows[2], 0xFF);
  EXPECT_EQ(pc->bios_read_key(), 0x1E);
  host_stop(*m);
}

TEST_F(HostOnPc, PauseWaitsForAKeyWithAKeyboard) {
  platform.set_headless(false);
  ASSERT_EQ(host_start(*m), 1);
  m->host.paused = true;
  keyboard_feed(pc->keyboard, 0x39);  // Space
  wait_while_paused(*m);
  EXPECT_FALSE(m->host.paused);
  EXPECT_EQ(m->io.keyboard_rows[8], 0xFE);

  m->host.paused = true;
  pc->request_quit();  // closing the window ends the wait too
  wait_while_paused(*m);
  EXPECT_FALSE(m->host.paused);
  m->cpu.cpu_running = 1;
  host_frame_poll(*m);
  EXPECT_EQ(m->cpu.cpu_running, 0);
  host_stop(*m);
}

}  // namespace
