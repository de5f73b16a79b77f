// The game-port joystick: detection and the centre taken at start-up, the direction
// thresholds, the buttons, and a stick that goes away, on the virtual game port.
#include <gtest/gtest.h>

#include <memory>

#include "machine/machine.h"
#include "pc/pc.h"

namespace {

struct Joystick : ::testing::Test {
  std::unique_ptr<Pc> pc = std::make_unique<Pc>();
  Platform platform{*pc};
  std::unique_ptr<Machine> m = std::make_unique<Machine>();
  GamePort& port = pc->game_port;

  void SetUp() override { m->platform = &platform; }
  void stick(int x, int y, uint8_t buttons = 0) {
    port.present = true;
    port.axis_reads[0] = x, port.axis_reads[1] = y;
    port.buttons = buttons;
  }
  uint8_t poll() {
    joystick_poll(*m);
    return m->io.joystick_state[m->host.joystick.port];
  }
};

TEST_F(Joystick, ReadingCountsEachAxisAndTimesOutWithoutAStick) {
  stick(123, 4567);
  JoystickReading r = joystick_read(platform);
  EXPECT_TRUE(r.valid);
  EXPECT_EQ(r.x, 123);
  EXPECT_EQ(r.y, 4567);
  EXPECT_TRUE(platform.interrupts_enabled());
  game_port_detach(port);
  r = joystick_read(platform);
  EXPECT_FALSE(r.valid);
  EXPECT_EQ(r.x, JOYSTICK_READ_LIMIT);
}

TEST_F(Joystick, DirectionsAgainstTheCentreTakenAtStartUp) {
  stick(400, 400);
  ASSERT_TRUE(joystick_detect(*m));
  EXPECT_EQ(m->host.joystick.centre_x, 400);
  EXPECT_EQ(m->host.joystick.centre_y, 400);
  const struct {
    int x, y;
    uint8_t state;
  } cases[] = {
      {400, 400, 0x7F}, {299, 400, 0x7B}, {300, 400, 0x7F}, {500, 400, 0x7F}, {501, 400, 0x77},
      {400, 299, 0x7E}, {400, 501, 0x7D}, {100, 699, 0x79}, {699, 100, 0x76},
  };
  for (const auto& c : cases) {
    stick(c.x, c.y);
    EXPECT_EQ(poll(), c.state) << c.x << ", " << c.y;
  }
}

TEST_F(Joystick, ButtonsAndTheirSwap) {
  stick(400, 400);
  ASSERT_TRUE(joystick_detect(*m));
  const struct {
    uint8_t buttons;
    int swap;
    uint8_t state;
  } cases[] = {{3, 0, 0x4F}, {1, 0, 0x6F}, {2, 0, 0x5F}, {1, 1, 0x5F}, {2, 1, 0x6F}, {3, 1, 0x4F}, {0, 1, 0x7F}};
  for (const auto& c : cases) {
    m->settings.swapbuttons = c.swap;
    stick(400, 400, c.buttons);
    EXPECT_EQ(poll(), c.state) << int(c.buttons) << " swap " << c.swap;
  }
}

TEST_F(Joystick, AStickUnpluggedAfterStartUpReadsReleased) {
  stick(400, 400);
  ASSERT_TRUE(joystick_detect(*m));
  m->host.joystick.port = 1;
  stick(100, 100, 3);
  EXPECT_EQ(poll(), 0x4A);
  game_port_detach(port);
  EXPECT_EQ(poll(), 0x7F) << "a timed-out reading: no direction, and the buttons read released";
  EXPECT_EQ(m->io.joystick_state[0], 0xBF) << "the other port is untouched";
}

TEST_F(Joystick, WithoutAStickDetectionFailsAndNothingIsPolled) {
  m->settings.joystick = 2;
  m->settings.verbose = 0;
  ASSERT_EQ(host_start(*m), 1);
  EXPECT_FALSE(m->host.joystick.present);
  EXPECT_EQ(m->host.joystick.port, 1);
  stick(100, 100, 3);  // plugged in too late: there is no recalibration
  host_frame_poll(*m);
  EXPECT_EQ(m->io.joystick_state[0], 0xBF);
  EXPECT_EQ(m->io.joystick_state[1], 0xBF);
  host_stop(*m);
}

TEST_F(Joystick, PsgRegister14SeesThePolledPort) {
  stick(400, 400);
  ASSERT_TRUE(joystick_detect(*m));
  stick(100, 400, 1);
  poll();
  port_out(*m, 0xA0, 15);
  port_out(*m, 0xA1, 0x0F);  // port 1, its pins 6 and 7 high
  port_out(*m, 0xA0, 14);
  EXPECT_EQ(port_in(*m, 0xA2) & 0x7F, 0x6B) << "left and trigger A, bit 6 from the polled byte";
}

}  // namespace
