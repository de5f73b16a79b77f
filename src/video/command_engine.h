// The V9938 command engine: drawing commands on the bitmap screen modes 5 to 8.
#pragma once
#include <cstdint>

// A CPU transfer (LMCM, LMMC, HMMC) in progress: one pixel or byte per R44 write or S#7 read.
struct TransferState {
  uint8_t command = 0;  // 0xA0 LMCM, 0xB0 LMMC, 0xF0 HMMC
  uint8_t mode = 5;     // the screen mode whose geometry the transfer started with
  bool opaque = true;
  uint8_t lop = 0;
  int line = 0;       // the current row (wrapped into the VRAM when used)
  int line_step = 1;  // +1 or -1 row
  int start_x = 0, x = 0;
  int x_step = 1;
  int nx = 0, count = 0;
  int rows = 0;
};

struct CommandState {
  TransferState transfer;
};

struct Machine;

void vdp_command(Machine& m, uint8_t command);  // an R46 write the VDP accepted
void transfer_write(Machine& m, uint8_t value);  // R44 written while a transfer is ready
// S#7 read while a transfer is ready: the next pixel during LMCM, else S#7 unchanged.
uint8_t transfer_read(Machine& m);
