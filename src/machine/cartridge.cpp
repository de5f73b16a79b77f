#include "machine/cartridge.h"

#include <unistd.h>
#include <zlib.h>

#include <cstdio>

#include "machine/machine.h"
#include "machine/start_message.h"
#include "platform/dos_files.h"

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

// The cartridge's blocks go back to the empty page (a load that failed).
static void unload_blocks(Machine& m, int k) {
  for (auto& block : m.cartridges.cart_blocks[k]) {
    if (block != m.memory.empty_page) m.blocks.release(block);
    block = m.memory.empty_page;
  }
  m.cartridges.block_count[k] = 0;
}

// Reads the image in 8 KB blocks, at most 256; -1 when a block is short or memory runs out.
static int read_blocks(Machine& m, gzFile file, int k) {
  CartridgeState& c = m.cartridges;
  int count = 0;
  for (; count < CART_BLOCK_SLOTS; ++count) {
    uint8_t* block = m.blocks.allocate(MEMORY_PAGE_SIZE, 0xFF);
    if (!block) return -1;
    c.cart_blocks[k][count] = block;
    int got = gzread(file, block, MEMORY_PAGE_SIZE);
    if (got == MEMORY_PAGE_SIZE) continue;
    m.blocks.release(block);
    c.cart_blocks[k][count] = m.memory.empty_page;
    if (got != 0) return -1;
    break;
  }
  // A damaged compressed stream can end early on a block boundary; that is no image end.
  int error = Z_OK;
  gzerror(file, &error);
  if (error != Z_OK && error != Z_STREAM_END) return -1;
  return count;
}

static int place_megarom(Machine& m, int k, int count) {
  CartridgeState& c = m.cartridges;
  const MapperBoard& board = mapper_board(c.rom_type[k]);
  if ((count & 1) && board.bank_16k) return 0;
  start_message(m, "%s MegaROM\n", board.printed_name);
  for (int region = 0; region < 4; ++region) {
    c.bank_registers[k][region] = static_cast<uint8_t>(region);
    m.memory.slot_pages[k + 1][0][2 + region] = c.cart_blocks[k][region];
  }
  c.block_mask[k] = mask_for_count(count);
  return 1;
}

// A 16 or 32 KB ROM goes where its start address points.
static int place_plain_rom(Machine& m, int k, int count) {
  CartridgeState& c = m.cartridges;
  int page = 2 * (c.cart_blocks[k][0][3] >> 6);
  if (count + page > 8 || (count != 2 && count != 4)) return 0;
  if (count == 4 && page > 2) page = 2;
  start_message(m, "%dkB at %04Xh\n", 8 * count, page * 0x2000);
  for (int n = 0; n < count; ++n) m.memory.slot_pages[k + 1][0][page + n] = c.cart_blocks[k][n];
  c.block_mask[k] = 0;
  return 1;
}

int load_cartridge(Machine& m, const char* name, int k) {
  if (k < 0 || k > 1) return -1;
  const int fd = dos_open_input(name, false);
  if (fd < 0) return -1;
  gzFile file = gzdopen(fd, "rb");
  if (!file) {
    close(fd);
    return -1;
  }
  char header[2] = {};
  int got = gzread(file, header, 2);
  start_message(m, "Found %s:\n", name);
  if (got != 2 || header[0] != 'A' || header[1] != 'B') {
    start_message(m, "  Not a valid cartridge ROM\n");
    gzclose(file);
    return 0;
  }
  start_message(m, "  Cartridge %c: Loading...", 'A' + k);
  if (gzrewind(file) != 0) {
    gzclose(file);
    start_message(m, "FAILED\n");
    return 0;
  }
  int count = read_blocks(m, file, k);
  gzclose(file);
  if (count >= 0) {
    m.cartridges.block_count[k] = count;
    start_message(m, "%d blocks...", count);
    if (count > 4 ? place_megarom(m, k, count) : place_plain_rom(m, k, count)) return 1;
  }
  unload_blocks(m, k);
  start_message(m, "FAILED\n");
  return 0;
}
