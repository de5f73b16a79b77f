// SDL's game controllers and joysticks as the stick on the PC's game port: the first one
// there is, or the first to be plugged in while none is in use.
#pragma once
#include <SDL2/SDL.h>

struct GamePort;

struct JoystickInput {
  SDL_GameController* controller = nullptr;  // a device SDL knows the layout of
  SDL_Joystick* joystick = nullptr;          // always set while a device is in use
  SDL_JoystickID id = -1;
};

void joystick_input_open_first(JoystickInput& input);
// Device added or removed: picks up a new device, lets go of one unplugged.
void joystick_input_event(JoystickInput& input, const SDL_Event& event);
// The stick's position and two buttons onto the port; without a device the port has none.
void joystick_input_feed(const JoystickInput& input, GamePort& port);
void joystick_input_close(JoystickInput& input);
