#include "machine/memory_map.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Slot 3-2 holds RAM everywhere, every other slot page is the empty page.
struct SlotFixture {
  std::vector<uint8_t> empty = std::vector<uint8_t>(8192, 0xFF);
  std::vector<uint8_t> ram = std::vector<uint8_t>(65536, 0);
  MemoryMap m;
  SlotFixture() {
    m.empty_page = empty.data();
    for (auto& primary : m.slot_pages)
      for (auto& secondary : primary)
        for (auto& page : secondary) page = m.empty_page;
    for (int page = 0; page < 8; ++page) m.slot_pages[3][2][page] = ram.data() + page * 8192;
    for (int page = 0; page < 8; ++page) m.read_pages[page] = m.empty_page;
  }
};

TEST(MemoryMap, SecondarySlotRegisterReadsInverted) {
  SlotFixture f;
  select_slots(f.m, 0xC0);
  mem_write(f.m, 0xFFFF, 0xAA);
  EXPECT_EQ(mem_read(f.m, 0xFFFF), 0x55);
  EXPECT_EQ(f.ram[0xFFFF], 0) << "the register write must not reach RAM";
}

TEST(MemoryMap, WriteToFFFFIgnoredWhenPageShowsSlot0) {
  SlotFixture f;
  mem_write(f.m, 0xFFFF, 0x12);
  EXPECT_EQ(f.m.secondary_slot_register, 0);
  EXPECT_EQ(mem_read(f.m, 0xFFFF), 0xFF);
}

TEST(MemoryMap, RamPageBecomesWritableWhenSlot32Shown) {
  SlotFixture f;
  select_slots(f.m, 0xFF);
  mem_write(f.m, 0xFFFF, 0xAA);  // every page: secondary slot 2
  mem_write(f.m, 0x1234, 0x77);
  EXPECT_EQ(f.ram[0x1234], 0x77);
  EXPECT_EQ(mem_read(f.m, 0x1234), 0x77);
  select_slots(f.m, 0x00);
  EXPECT_EQ(mem_read(f.m, 0x1234), 0xFF);
  mem_write(f.m, 0x1234, 0x11);
  EXPECT_EQ(f.ram[0x1234], 0x77) << "slot 0 is not writable";
}

}  // namespace
