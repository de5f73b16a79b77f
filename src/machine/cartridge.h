// Cartridges in slots 1 and 2 and their MegaROM mappers.
#pragma once
#include <cstdint>

#include "machine/mappers/mapper_board.h"

enum : int { CART_BLOCK_SLOTS = 256, MAPPER_TYPES = 6 };

struct CartridgeState {
  uint8_t* cart_blocks[2][CART_BLOCK_SLOTS] = {};  // 8 KB blocks of the image, else empty_page
  int block_count[2] = {};
  uint8_t block_mask[2] = {};  // bank number mask of a MegaROM; 0 for a plain ROM or none
  uint8_t bank_registers[2][4] = {{0, 1, 2, 3}, {0, 1, 2, 3}};
  uint8_t rom_type[2] = {};  // mapper type 0-5 of each slot, from the "-rom" option
};

struct Machine;

const MapperBoard& mapper_board(int type);  // types above 5 are clamped to 5

// -1: the file does not open (no cartridge); 0: not a usable cartridge; 1: loaded.
int load_cartridge(Machine& m, const char* name, int k);
// Every CPU write into a page that is not writable RAM.
void cartridge_write(Machine& m, uint16_t address, uint8_t value);
