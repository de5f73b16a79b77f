// The game port at 0x201: a write fires the one-shots; each axis bit then reads 1 for a
// number of reads that grows with the stick's position. Buttons read 0 while held.
#pragma once
#include <cstdint>

struct GamePort {
  bool present = false;       // a joystick is attached (the front end found one)
  int axis_reads[2] = {400, 400};  // reads per axis until its bit falls (centre 400)
  int remaining[2] = {0, 0};
  uint8_t buttons = 0;        // bit 0 button 1, bit 1 button 2: set while held
};

constexpr int GAME_PORT_CENTRE = 400;
constexpr int GAME_PORT_SPAN = 300;  // reads from the centre to either end

// The front end's stick: axes -32768..32767, buttons as bits.
void game_port_set(GamePort& port, int x, int y, uint8_t buttons);
void game_port_detach(GamePort& port);  // unplugged: the one-shots never fall again
void game_port_write(GamePort& port);
uint8_t game_port_read(GamePort& port);
