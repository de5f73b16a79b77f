#include "machine/cartridge.h"

#include <cstdio>

#include "machine/machine.h"

static const MapperBoard* const mapper_boards[MAPPER_TYPES] = {
    &konami8_board, &konami16_board, &konami5_board,
    &konami4_board, &ascii8_board,   &ascii16_board,
};

const MapperBoard& mapper_board(int type) {
  if (type < 0) type = 0;
  if (type >= MAPPER_TYPES) type = MAPPER_TYPES - 1;
  return *mapper_boards[type];
}

// Maps block b into 8 KB region 0-3 of cartridge k's slot, and into the CPU window when
// its 16 KB page shows that slot now.
static void map_bank(Machine& m, int k, int region, uint8_t b) {
  MemoryMap& mem = m.memory;
  uint8_t* block = m.cartridges.cart_blocks[k][b];
  m.cartridges.bank_registers[k][region] = b;
  mem.slot_pages[k + 1][0][2 + region] = block;
  if (mem.primary_slot[(2 + region) >> 1] == k + 1) mem.read_pages[2 + region] = block;
}

void cartridge_write(Machine& m, uint16_t a, uint8_t v) {
  if (a < 0x4000 || a >= 0xC000) return;
  int slot = m.memory.primary_slot[a >> 14];
  if (slot != 1 && slot != 2) return;
  int k = slot - 1;
  const MapperBoard& board = mapper_board(m.cartridges.rom_type[k]);
  // The SCC answers whatever ROM the slot holds, an empty slot included.
  if (board.scc_window && (a & 0xFF00) == 0x9800) {
    scc_write(m, static_cast<uint8_t>(a & 0xFF), v);
    return;
  }
  int region = board.region(a);
  if (region < 0) return;
  CartridgeState& c = m.cartridges;
  if (c.block_mask[k] == 0) return;
  uint8_t b = v & c.block_mask[k];
  if (board.bank_16k) b = static_cast<uint8_t>(b * 2);
  if (b == c.bank_registers[k][region]) return;
  map_bank(m, k, region, b);
  bool trace = m.memory.trace_mappers;
  if (!board.bank_16k) {
    if (trace) std::printf("ROM-MAPPER: 8kB block %d at %04Xh\n", b, 0x4000 + region * 0x2000);
    return;
  }
  if (trace) std::printf("ROM-MAPPER: 16kB block %d at %04Xh\n", b, 0x4000 + region * 0x2000);
  map_bank(m, k, region + 1, static_cast<uint8_t>(b + 1));
}
