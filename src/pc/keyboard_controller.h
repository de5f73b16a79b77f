// The keyboard controller: scan codes (set 1, 0xE0 prefixes included) queue up from the
// keyboard; one at a time stands in the output buffer at port 0x60 and raises IRQ 1.
#pragma once
#include <cstdint>

struct KeyboardController {
  static constexpr int QUEUE_SIZE = 64;
  uint8_t queue[QUEUE_SIZE] = {};
  int head = 0, count = 0;
  uint8_t output = 0;
  bool output_full = false;  // a byte waits at port 0x60
};

struct Pic;

// From the keyboard: one byte of a scan code sequence. A full queue drops it, as the
// keyboard's own buffer does.
void keyboard_feed(KeyboardController& kbc, uint8_t byte);
// Port 0x60: the byte in the output buffer; it stays there until acknowledged or replaced.
uint8_t keyboard_read_data(KeyboardController& kbc);
uint8_t keyboard_read_status(const KeyboardController& kbc);  // port 0x64
void keyboard_acknowledge(KeyboardController& kbc);           // port 0x61 bit 7 pulse
// At a safe point: moves the next byte into an empty output buffer and raises IRQ 1.
void keyboard_update(KeyboardController& kbc, Pic& pic);
