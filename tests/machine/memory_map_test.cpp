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

namespace {

// Slots as the machine builds them: shared empty page, `count` RAM segments whose bytes
// all hold the segment number, power-on registers.
struct MappedRam {
  std::vector<uint8_t> empty = std::vector<uint8_t>(MEMORY_PAGE_SIZE);
  std::vector<std::vector<uint8_t>> segments;
  MemoryMap m;
  explicit MappedRam(int count) {
    memory_clear_tables(m, empty.data());
    for (int s = 0; s < count; ++s) {
      segments.emplace_back(SEGMENT_SIZE, static_cast<uint8_t>(s));
      m.ram_segments[s] = segments.back().data();
    }
    m.mapper_mask = mask_for_count(count);
    memory_power_on(m);
  }
};

TEST(MemoryMap, MaskIsNextPowerOfTwoMinusOne) {
  struct Case { int count; uint8_t mask; };
  for (Case c : {Case{4, 3}, Case{5, 7}, Case{8, 7}, Case{9, 15}, Case{128, 127}, Case{129, 255},
                 Case{256, 255}})
    EXPECT_EQ(mask_for_count(c.count), c.mask) << c.count;
}

TEST(MemoryMap, PowerOnShowsSlot0AndMapsSegments3To0) {
  MappedRam r(4);
  EXPECT_EQ(mem_read(r.m, 0x0000), 0xFF);
  for (int p = 0; p < 4; ++p) {
    EXPECT_FALSE(r.m.page_writable[p]);
    EXPECT_EQ(r.m.mapper_registers[p], 3 - p);
  }
  select_slots(r.m, 0xFF);
  write_secondary_slot(r.m, 0xAA);
  for (int p = 0; p < 4; ++p) {
    EXPECT_TRUE(r.m.page_writable[p]);
    EXPECT_EQ(mem_read(r.m, static_cast<uint16_t>(p * 0x4000 + 0x2100)), 3 - p);
  }
}

TEST(MemoryMap, SecondarySlotChangesOnlyPagesInSlot3) {
  MappedRam r(4);
  std::vector<uint8_t> rs232(MEMORY_PAGE_SIZE, 0x33);
  std::vector<uint8_t> fmpac(MEMORY_PAGE_SIZE, 0x30);
  r.m.slot_pages[3][3][2] = rs232.data();
  r.m.slot_pages[3][0][6] = fmpac.data();
  select_slots(r.m, 0xC0);
  write_secondary_slot(r.m, 0x80);
  EXPECT_EQ(mem_read(r.m, 0xC000), 0) << "page 3 shows slot 3-2: segment 0";
  write_secondary_slot(r.m, 0x0C);
  EXPECT_EQ(mem_read(r.m, 0xC000), 0x30) << "page 3 now shows slot 3-0";
  EXPECT_EQ(mem_read(r.m, 0x4000), 0xFF) << "page 1 stays in slot 0";
  EXPECT_EQ(r.m.secondary_slot[1], 3);
  select_slots(r.m, 0xCC);  // page 1 in slot 3 too: its secondary slot 3
  EXPECT_EQ(mem_read(r.m, 0x4000), 0x33);
  EXPECT_EQ(mem_read(r.m, 0x6000), 0xFF);
}

TEST(MemoryMap, SameSlotValueChangesNothing) {
  MappedRam r(4);
  select_slots(r.m, 0xC0);
  r.m.read_pages[0] = nullptr;  // would be restored by a real switch
  select_slots(r.m, 0xC0);
  EXPECT_EQ(r.m.read_pages[0], nullptr);
}

TEST(MemoryMap, FFFFWriteInSlot32GoesToRegisterNotRam) {
  MappedRam r(4);
  select_slots(r.m, 0xFF);
  write_secondary_slot(r.m, 0xAA);
  mem_write(r.m, 0xFFFF, 0xAA);
  EXPECT_EQ(r.segments[0][0x3FFF], 0);
  EXPECT_EQ(mem_read(r.m, 0xFFFF), 0x55);
}

TEST(MemoryMap, FFFFWritableRamWhenPage3InOtherSlot) {
  // Page 3 showing writable RAM without slot 3 is only possible through the mapper
  // tables; the write path still has to store through the window.
  MappedRam r(4);
  r.m.page_writable[3] = true;
  r.m.read_pages[7] = r.segments[0].data() + MEMORY_PAGE_SIZE;
  mem_write(r.m, 0xFFFF, 0x42);
  EXPECT_EQ(r.segments[0][0x3FFF], 0x42);
  EXPECT_EQ(mem_read(r.m, 0xFFFF), 0x42);
}

TEST(MemoryMap, MapperPortMasksAndReadsBack) {
  MappedRam r(5);
  select_slots(r.m, 0xFF);
  write_secondary_slot(r.m, 0xAA);
  mapper_port_write(r.m, 3, 4);
  EXPECT_EQ(mem_read(r.m, 0xC000), 4);
  EXPECT_EQ(mapper_port_read(r.m, 3), 0xFC);
  mapper_port_write(r.m, 3, 6);  // beyond the 5 segments: an empty page
  EXPECT_EQ(mapper_port_read(r.m, 3), 0xFE);
  EXPECT_FALSE(r.m.page_writable[3]);
  EXPECT_EQ(mem_read(r.m, 0xC000), 0xFF);
  EXPECT_EQ(mem_read(r.m, 0xFFFE), 0xFF) << "the second half is empty too";
  mem_write(r.m, 0xC000, 0x12);
  EXPECT_EQ(mem_read(r.m, 0xC000), 0xFF);
  EXPECT_EQ(r.empty[0], 0xFF) << "the empty page must stay empty";
  mapper_port_write(r.m, 3, 0x0C);  // 12 & 7 = 4
  EXPECT_EQ(mem_read(r.m, 0xE000), 4);
  EXPECT_TRUE(r.m.page_writable[3]);
}

// The mapper hears its ports whatever the page shows: a program may set the segments before
// it switches the page to the RAM slot.
TEST(MemoryMap, MapperPortKeptWhilePageShowsOtherSlot) {
  MappedRam r(8);
  select_slots(r.m, 0xCF);  // page 2 in slot 0
  write_secondary_slot(r.m, 0xAA);
  mapper_port_write(r.m, 2, 5);
  EXPECT_EQ(r.m.mapper_registers[2], 5);
  EXPECT_EQ(mapper_port_read(r.m, 2), 0xFD);
  EXPECT_EQ(mem_read(r.m, 0x8000), 0xFF) << "the page still shows slot 0";
  EXPECT_FALSE(r.m.page_writable[2]);
  mem_write(r.m, 0x8000, 0x42);
  EXPECT_EQ(r.segments[5][0], 5) << "a write there does not reach the RAM";
  select_slots(r.m, 0xFF);
  EXPECT_EQ(mem_read(r.m, 0x8000), 5);
  EXPECT_EQ(mem_read(r.m, 0xA000), 5);
  EXPECT_TRUE(r.m.page_writable[2]);

  // The same through the secondary slot: page 1 in slot 3-0, then in 3-2.
  write_secondary_slot(r.m, 0xA2);
  mapper_port_write(r.m, 1, 7);
  EXPECT_EQ(mem_read(r.m, 0x4000), 0xFF);
  write_secondary_slot(r.m, 0xAA);
  EXPECT_EQ(mem_read(r.m, 0x4000), 7);
}

}  // namespace

namespace {

TEST(MemoryMap, MapperTraceWithMemoryBit) {
  MappedRam r(8);
  r.m.trace_mappers = true;
  select_slots(r.m, 0xFF);
  write_secondary_slot(r.m, 0xAA);
  ::testing::internal::CaptureStdout();
  mapper_port_write(r.m, 3, 4);
  mapper_port_write(r.m, 3, 4);  // unchanged: silent
  mapper_port_write(r.m, 1, 7);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "RAM-MAPPER: block 4 at C000h\nRAM-MAPPER: block 7 at 4000h\n");
}

}  // namespace
