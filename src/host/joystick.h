// The game-port joystick on one of the two MSX joystick ports.
#pragma once

struct JoystickState {
  int port = 0;          // the MSX joystick port it drives: 0 or 1
  bool present = false;  // a valid reading was taken at start-up
  int centre_x = 0, centre_y = 0;
};

struct Machine;

bool joystick_detect(Machine& m);  // at host start; true when a valid reading was taken
void joystick_poll(Machine& m);    // once a frame: joystick_state of the chosen port
