/*
 * Models the stick's timing by counting reads rather than time: a write loads each axis count, and
 * each read uses up one.
 */
#include "pc/game_port.h"

void game_port_set(GamePort& port, int x, int y, uint8_t buttons) {
  port.present = true;
  // Full left gives 400 - 300 = 100 reads; full right gives 699, since 32767 * 300 / 32768 rounds
  // down to 299.
  port.axis_reads[0] = GAME_PORT_CENTRE + x * GAME_PORT_SPAN / 32768;
  port.axis_reads[1] = GAME_PORT_CENTRE + y * GAME_PORT_SPAN / 32768;
  port.buttons = buttons;
}

void game_port_detach(GamePort& port) {
  port.present = false;
  port.buttons = 0;
}

void game_port_write(GamePort& port) {
  if (!port.present) return;
  port.remaining[0] = port.axis_reads[0];
  port.remaining[1] = port.axis_reads[1];
}

uint8_t game_port_read(GamePort& port) {
  if (!port.present) return 0xFF;  // nothing attached: the one-shots never fall
  uint8_t value = 0xFC;            // stick B absent: its axes stay 1, its buttons released
  for (int axis = 0; axis < 2; ++axis) {
    if (port.remaining[axis] > 0) {
      value |= uint8_t(1u << axis);
      --port.remaining[axis];
    }
  }
  if (port.buttons & 1) value &= ~0x10;
  if (port.buttons & 2) value &= ~0x20;
  return value;
}
