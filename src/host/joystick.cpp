// The analogue stick on the game port: counted axis positions against the centre taken at
// start-up, and the two buttons, as the active-low bits of an MSX joystick port.
#include "host/joystick.h"

#include "machine/machine.h"

namespace {

constexpr uint16_t GAME_PORT = 0x201;
constexpr uint8_t X_AXIS = 0x01, Y_AXIS = 0x02, BUTTON_1 = 0x10, BUTTON_2 = 0x20;
enum : uint8_t { UP = 0x01, DOWN = 0x02, LEFT = 0x04, RIGHT = 0x08, TRIGGER_A = 0x10, TRIGGER_B = 0x20 };
constexpr uint8_t RELEASED = 0x7F;  // bit 6 set, bit 7 clear

}  // namespace

JoystickReading joystick_read(Platform& pc) {
  JoystickReading r;
  pc.outb(GAME_PORT, 0);
  pc.interrupts_off();
  for (int i = 0; i < JOYSTICK_READ_LIMIT; ++i) {
    const uint8_t v = pc.inb(GAME_PORT);
    if (!(v & (X_AXIS | Y_AXIS))) break;
    r.x += v & X_AXIS;
    r.y += (v & Y_AXIS) >> 1;
  }
  pc.interrupts_on();
  r.valid = r.x < JOYSTICK_READ_LIMIT && r.y < JOYSTICK_READ_LIMIT;
  return r;
}

bool joystick_detect(Machine& m) {
  JoystickState& j = m.host.joystick;
  if (!m.platform) return false;
  const JoystickReading r = joystick_read(*m.platform);
  if (!r.valid) return false;
  j.centre_x = r.x;
  j.centre_y = r.y;
  j.present = true;
  return true;
}

uint8_t joystick_bits(const JoystickState& j, const JoystickReading& r, uint8_t port_value, bool swap_buttons) {
  uint8_t s = RELEASED;
  if (r.valid) {
    if (r.x < (j.centre_x * 3) >> 2)
      s &= ~LEFT;
    else if (r.x > (j.centre_x * 5) >> 2)
      s &= ~RIGHT;
    if (r.y < (j.centre_y * 3) >> 2)
      s &= ~UP;
    else if (r.y > (j.centre_y * 5) >> 2)
      s &= ~DOWN;
  }
  const uint8_t first = swap_buttons ? TRIGGER_B : TRIGGER_A, second = swap_buttons ? TRIGGER_A : TRIGGER_B;
  if (!(port_value & BUTTON_1)) s &= ~first;
  if (!(port_value & BUTTON_2)) s &= ~second;
  return s;
}

void joystick_poll(Machine& m) {
  const JoystickState& j = m.host.joystick;
  if (!j.present || !m.platform) return;
  const JoystickReading r = joystick_read(*m.platform);
  const uint8_t buttons = m.platform->inb(GAME_PORT);
  m.io.joystick_state[j.port] = joystick_bits(j, r, buttons, m.settings.swapbuttons & 1);
}
