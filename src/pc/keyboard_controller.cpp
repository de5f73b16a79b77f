#include "pc/keyboard_controller.h"

#include "pc/pic.h"

void keyboard_feed(KeyboardController& kbc, uint8_t byte) {
  if (kbc.count == KeyboardController::QUEUE_SIZE) return;
  kbc.queue[(kbc.head + kbc.count) % KeyboardController::QUEUE_SIZE] = byte;
  ++kbc.count;
}

uint8_t keyboard_read_data(KeyboardController& kbc) {
  kbc.output_full = false;
  return kbc.output;
}

uint8_t keyboard_read_status(const KeyboardController& kbc) {
  return uint8_t(0x14 | (kbc.output_full ? 1 : 0));  // system flag, unlocked, buffer state
}

void keyboard_acknowledge(KeyboardController& kbc) { kbc.output_full = false; }

void keyboard_update(KeyboardController& kbc, Pic& pic) {
  if (kbc.output_full || kbc.count == 0) return;
  kbc.output = kbc.queue[kbc.head];
  kbc.head = (kbc.head + 1) % KeyboardController::QUEUE_SIZE;
  --kbc.count;
  kbc.output_full = true;
  pic_raise(pic, 1);
}
