// A MegaROM mapper board: where its bank registers sit and how big its banks are.
#pragma once
#include <cstdint>

struct MapperBoard {
  const char* printed_name;
  bool bank_16k;    // a register selects two consecutive 8 KB blocks
  bool scc_window;  // writes to 0x9800-0x98FF reach the SCC
  // The 8 KB region 0-3 (0x4000, 0x6000, 0x8000, 0xA000) a write to `address` selects,
  // or -1 when the address is no bank register. Called for 0x4000-0xBFFF only.
  int (*region)(uint16_t address);
};

extern const MapperBoard konami8_board;   // type 0
extern const MapperBoard konami16_board;  // type 1
extern const MapperBoard konami5_board;   // type 2
extern const MapperBoard konami4_board;   // type 3
extern const MapperBoard ascii8_board;    // type 4
extern const MapperBoard ascii16_board;   // type 5
