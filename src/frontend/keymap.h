// Host keys as the PC keyboard sends them: scan code set 1, 0xE0 before the extended keys.
#pragma once
#include <SDL2/SDL_scancode.h>

#include <cstdint>

// Writes the bytes of the key's make (pressed) or break code to `out`; returns their count
// (0 for a key the PC keyboard does not have).
int scancode_bytes(SDL_Scancode key, bool pressed, uint8_t out[2]);
