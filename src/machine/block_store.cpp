#include "machine/block_store.h"

#include <algorithm>
#include <cstring>
#include <new>

uint8_t* BlockStore::allocate(size_t bytes, uint8_t fill) {
  std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[bytes]);
  if (!block) return nullptr;
  std::memset(block.get(), fill, bytes);
  blocks.push_back(std::move(block));
  return blocks.back().get();
}

void BlockStore::release(uint8_t* block) {
  auto it = std::find_if(blocks.begin(), blocks.end(), [block](auto& b) { return b.get() == block; });
  if (it != blocks.end()) blocks.erase(it);
}
