// The memory blocks the slot tables point at: RAM segments, ROM and cartridge blocks,
// the empty page. One owner, so that a stop releases them all at once.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct BlockStore {
  std::vector<std::unique_ptr<uint8_t[]>> blocks;

  uint8_t* allocate(size_t bytes, uint8_t fill);  // nullptr when there is no memory
  void release(uint8_t* block);                   // one block, e.g. after a failed read
  void release_all() { blocks.clear(); }
};
