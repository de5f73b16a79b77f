#include "frontend/keymap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

namespace {

std::vector<uint8_t> bytes(SDL_Scancode key, bool pressed) {
  uint8_t out[2];
  const int n = scancode_bytes(key, pressed, out);
  return {out, out + n};
}

TEST(Keymap, HostKeysBecomeSetOneScanCodes) {
  using B = std::vector<uint8_t>;
  const struct {
    SDL_Scancode key;
    B press, release;
  } cases[] = {
      {SDL_SCANCODE_ESCAPE, {0x01}, {0x81}},        {SDL_SCANCODE_A, {0x1E}, {0x9E}},
      {SDL_SCANCODE_0, {0x0B}, {0x8B}},             {SDL_SCANCODE_RETURN, {0x1C}, {0x9C}},
      {SDL_SCANCODE_LSHIFT, {0x2A}, {0xAA}},        {SDL_SCANCODE_RSHIFT, {0x36}, {0xB6}},
      {SDL_SCANCODE_LCTRL, {0x1D}, {0x9D}},         {SDL_SCANCODE_LALT, {0x38}, {0xB8}},
      {SDL_SCANCODE_SPACE, {0x39}, {0xB9}},         {SDL_SCANCODE_F9, {0x43}, {0xC3}},
      {SDL_SCANCODE_F10, {0x44}, {0xC4}},           {SDL_SCANCODE_F11, {0x57}, {0xD7}},
      {SDL_SCANCODE_F12, {0x58}, {0xD8}},           {SDL_SCANCODE_KP_5, {0x4C}, {0xCC}},
      {SDL_SCANCODE_KP_8, {0x48}, {0xC8}},          {SDL_SCANCODE_NUMLOCKCLEAR, {0x45}, {0xC5}},
      {SDL_SCANCODE_RCTRL, {0xE0, 0x1D}, {0xE0, 0x9D}}, {SDL_SCANCODE_RALT, {0xE0, 0x38}, {0xE0, 0xB8}},
      {SDL_SCANCODE_UP, {0xE0, 0x48}, {0xE0, 0xC8}},    {SDL_SCANCODE_DOWN, {0xE0, 0x50}, {0xE0, 0xD0}},
      {SDL_SCANCODE_LEFT, {0xE0, 0x4B}, {0xE0, 0xCB}},  {SDL_SCANCODE_RIGHT, {0xE0, 0x4D}, {0xE0, 0xCD}},
      {SDL_SCANCODE_INSERT, {0xE0, 0x52}, {0xE0, 0xD2}}, {SDL_SCANCODE_DELETE, {0xE0, 0x53}, {0xE0, 0xD3}},
      {SDL_SCANCODE_HOME, {0xE0, 0x47}, {0xE0, 0xC7}},  {SDL_SCANCODE_END, {0xE0, 0x4F}, {0xE0, 0xCF}},
      {SDL_SCANCODE_PAGEUP, {0xE0, 0x49}, {0xE0, 0xC9}}, {SDL_SCANCODE_PAGEDOWN, {0xE0, 0x51}, {0xE0, 0xD1}},
      {SDL_SCANCODE_KP_ENTER, {0xE0, 0x1C}, {0xE0, 0x9C}}, {SDL_SCANCODE_KP_DIVIDE, {0xE0, 0x35}, {0xE0, 0xB5}},
      {SDL_SCANCODE_SLASH, {0x35}, {0xB5}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bytes(c.key, true), c.press) << int(c.key);
    EXPECT_EQ(bytes(c.key, false), c.release) << int(c.key);
  }
}

TEST(Keymap, KeysThePcKeyboardLacksSendNothing) {
  EXPECT_TRUE(bytes(SDL_SCANCODE_F13, true).empty());
  EXPECT_TRUE(bytes(SDL_SCANCODE_MUTE, true).empty());
}

// Every make code is unique within its prefix group: no two keys look alike to the PC.
TEST(Keymap, NoTwoKeysShareACode) {
  int owner[512];
  std::fill(std::begin(owner), std::end(owner), -1);
  for (int k = 0; k < SDL_NUM_SCANCODES; ++k) {
    uint8_t b[2];
    const int n = scancode_bytes(SDL_Scancode(k), true, b);
    if (n == 0) continue;
    const int index = n == 2 ? 256 + b[1] : b[0];
    EXPECT_EQ(owner[index], -1) << k;
    owner[index] = k;
  }
}

}  // namespace
