// The game-port joystick on one of the two MSX joystick ports.
#pragma once
#include <cstdint>

struct JoystickState {
  int port = 0;          // the MSX joystick port it drives: 0 or 1
  bool present = false;  // a valid reading was taken at start-up
  int centre_x = 0, centre_y = 0;
};

struct JoystickReading {
  int x = 0, y = 0;  // game port reads while each axis's one-shot ran
  bool valid = false;
};

class Platform;
struct Machine;

constexpr int JOYSTICK_READ_LIMIT = 10000;

// Fires the one-shots and counts the reads until both have fallen, interrupts off.
JoystickReading joystick_read(Platform& pc);
bool joystick_detect(Machine& m);  // at host start; true when a valid reading was taken
void joystick_poll(Machine& m);    // once a frame: joystick_state of the chosen port
// The port byte from a reading and the game port's button bits (bit 4 button 1, bit 5
// button 2, clear while held), with the centre taken at start-up.
uint8_t joystick_bits(const JoystickState& j, const JoystickReading& r, uint8_t port_value, bool swap_buttons);
