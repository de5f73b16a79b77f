// The game-port joystick on one of the two MSX joystick ports.
#pragma once

struct Machine;

bool joystick_detect(Machine& m);  // at host start; true when a valid reading was taken
void joystick_poll(Machine& m);    // once a frame: joystick_state of the chosen port
