#include "frontend/joystick_input.h"

#include <algorithm>

#include "pc/game_port.h"

namespace {

constexpr int AXIS_FULL = 32767;

bool open_device(JoystickInput& input, int index) {
  if (SDL_IsGameController(index)) {
    input.controller = SDL_GameControllerOpen(index);
    if (input.controller) input.joystick = SDL_GameControllerGetJoystick(input.controller);
  } else {
    input.joystick = SDL_JoystickOpen(index);
  }
  if (!input.joystick) return false;
  input.id = SDL_JoystickInstanceID(input.joystick);
  return true;
}

// A direction pad or hat pushes its axis all the way.
int with_pad(int axis, bool minus, bool plus) {
  if (minus) return -AXIS_FULL;
  if (plus) return AXIS_FULL;
  return axis;
}

void feed_controller(SDL_GameController* c, GamePort& port) {
  auto button = [c](SDL_GameControllerButton b) { return SDL_GameControllerGetButton(c, b) != 0; };
  const int x = with_pad(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX),
                         button(SDL_CONTROLLER_BUTTON_DPAD_LEFT), button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT));
  const int y = with_pad(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY),
                         button(SDL_CONTROLLER_BUTTON_DPAD_UP), button(SDL_CONTROLLER_BUTTON_DPAD_DOWN));
  const uint8_t buttons = uint8_t((button(SDL_CONTROLLER_BUTTON_A) ? 1 : 0) | (button(SDL_CONTROLLER_BUTTON_B) ? 2 : 0));
  game_port_set(port, x, y, buttons);
}

void feed_joystick(SDL_Joystick* j, GamePort& port) {
  const int axes = SDL_JoystickNumAxes(j);
  const uint8_t hat = SDL_JoystickNumHats(j) > 0 ? SDL_JoystickGetHat(j, 0) : SDL_HAT_CENTERED;
  const int x = with_pad(axes > 0 ? SDL_JoystickGetAxis(j, 0) : 0, hat & SDL_HAT_LEFT, hat & SDL_HAT_RIGHT);
  const int y = with_pad(axes > 1 ? SDL_JoystickGetAxis(j, 1) : 0, hat & SDL_HAT_UP, hat & SDL_HAT_DOWN);
  const uint8_t buttons = uint8_t((SDL_JoystickGetButton(j, 0) ? 1 : 0) | (SDL_JoystickGetButton(j, 1) ? 2 : 0));
  game_port_set(port, x, y, buttons);
}

}  // namespace

void joystick_input_open_first(JoystickInput& input) {
  for (int i = 0; i < SDL_NumJoysticks() && !input.joystick; ++i) open_device(input, i);
}

void joystick_input_event(JoystickInput& input, const SDL_Event& event) {
  if (event.type == SDL_JOYDEVICEADDED && !input.joystick) {
    open_device(input, event.jdevice.which);
  } else if (event.type == SDL_JOYDEVICEREMOVED && input.joystick && event.jdevice.which == input.id) {
    joystick_input_close(input);
    joystick_input_open_first(input);  // another one still plugged in takes over
  }
}

void joystick_input_feed(const JoystickInput& input, GamePort& port) {
  if (input.controller)
    feed_controller(input.controller, port);
  else if (input.joystick)
    feed_joystick(input.joystick, port);
  else
    game_port_detach(port);
}

void joystick_input_close(JoystickInput& input) {
  if (input.controller)
    SDL_GameControllerClose(input.controller);
  else if (input.joystick)
    SDL_JoystickClose(input.joystick);
  input = JoystickInput{};
}
