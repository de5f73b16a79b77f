// Placeholder until the joystick is built: it answers as a game port without a stick would.
#include "host/joystick.h"

bool joystick_detect(Machine&) { return false; }
void joystick_poll(Machine&) {}
