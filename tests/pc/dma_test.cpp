/*
 * Programs the virtual PC's two DMA controllers through their I/O ports and checks both sides: the
 * registers read back over the bus, and the bytes that dma_read hands to a card. For transfers, a
 * pattern goes into memory, program_dma sets up a channel, pull takes bytes, and address, count or
 * status are read afterwards. Each controller has one flip-flop for all its 16-bit registers, so
 * it has to be cleared before they are read. The last test looks the other way, at accesses that
 * call back into a connected card.
 */
#include "pc/dma.h"

#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <vector>

#include "pc/pc.h"
#include "sb16_rig.h"

namespace {

using sb16_test::dma_ports;
using sb16_test::DmaPorts;
using sb16_test::program_dma;

// Mode bytes with the two channel bits left 0: 0x10 adds auto-initialise and 0x20 counting
// downwards, so 0x48 becomes 0x58 and then 0x78.
constexpr uint8_t SINGLE_READ = 0x48, AUTO_READ = 0x58, AUTO_READ_DOWN = 0x78, VERIFY = 0x40;

uint16_t read_register(Pc& pc, uint16_t port) {
  // Gives the right value only if the flip-flop stands at the low byte. The separate variable
  // fixes the order of the two reads, which a single expression would leave open.
  const uint8_t low = pc.inb(port);
  return uint16_t(low | pc.inb(port) << 8);
}

void fill_pattern(Pc& pc, uint32_t linear, size_t bytes, uint8_t first) {
  std::vector<uint8_t> v(bytes);
  std::iota(v.begin(), v.end(), first);
  pc.write_memory(linear, v.data(), v.size());
}

std::vector<uint8_t> pull(Pc& pc, int channel, size_t bytes) {
  std::vector<uint8_t> out(bytes, 0xEE);
  out.resize(dma_read(pc.dma, channel, out.data(), bytes));
  return out;
}

struct DmaTest : ::testing::Test {
  std::unique_ptr<Pc> pc = std::make_unique<Pc>();
};

TEST_F(DmaTest, RegistersReadBackAsProgrammed) {
  // Counts are one less than the number of transfers. Channels 5 to 7 count words: linear 0x24000
  // is word address 0x12000, of which the register holds 0x2000, and 1296 bytes give 648 - 1 =
  // 647.
  const struct {
    int channel;
    uint32_t linear, bytes;
    uint16_t address, count;
  } cases[] = {
      {0, 0x12345, 100, 0x2345, 99},   {1, 0x2FF00, 752, 0xFF00, 751}, {3, 0x90000, 1, 0x0000, 0},
      {5, 0x24000, 1296, 0x2000, 647}, {6, 0x3FFF0, 64, 0xFFF8, 31},   {7, 0x10002, 2, 0x8001, 0},
  };
  for (const auto& c : cases) {
    program_dma(*pc, c.channel, c.linear, c.bytes, AUTO_READ);
    const DmaPorts d = dma_ports(c.channel);
    pc->outb(d.flip_flop, 0);
    EXPECT_EQ(read_register(*pc, d.address), c.address) << c.channel;
    EXPECT_EQ(read_register(*pc, d.count), c.count) << c.channel;
    EXPECT_EQ(pc->inb(d.page), uint8_t(c.linear >> 16)) << c.channel;
    EXPECT_EQ(dma_address(pc->dma, c.channel), c.linear) << c.channel;
    EXPECT_TRUE(dma_ready(pc->dma, c.channel)) << c.channel;
  }
}

TEST_F(DmaTest, FlipFlopIsSharedByTheControllersRegisters) {
  program_dma(*pc, 1, 0x1ABCD, 16, AUTO_READ);
  pc->outb(0x0C, 0);
  EXPECT_EQ(pc->inb(0x02), 0xCD) << "low byte after the clear";
  EXPECT_EQ(pc->inb(0x03), 0x00) << "the count's high byte: the pointer moved on";
  EXPECT_EQ(pc->inb(0x02), 0xCD);
  pc->outb(0x0D, 0);  // master clear resets it too
  // Without the reset this would be the high byte, 0x00, since the read before it took a low one.
  EXPECT_EQ(pc->inb(0x03), 0x0F);
}

TEST_F(DmaTest, AutoInitReloadsAtTheEnd) {
  fill_pattern(*pc, 0x12340, 16, 0);
  program_dma(*pc, 1, 0x12340, 16, AUTO_READ);
  // 40 bytes are two full rounds of 16 and half of a third, so the count stands at 7 and the
  // address 8 bytes past 0x2340.
  const auto got = pull(*pc, 1, 40);
  ASSERT_EQ(got.size(), 40u);
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], i % 16) << i;
  pc->outb(0x0C, 0);
  EXPECT_EQ(read_register(*pc, 0x03), 15 - 8) << "8 bytes into its third round";
  EXPECT_EQ(read_register(*pc, 0x02), 0x2348);
  EXPECT_EQ(pc->inb(0x08) & 0x0F, 0x02) << "terminal count of channel 1";
  EXPECT_EQ(pc->inb(0x08) & 0x0F, 0) << "cleared by the read";
  EXPECT_TRUE(dma_ready(pc->dma, 1));
}

TEST_F(DmaTest, SingleCycleStopsAndMasksItself) {
  fill_pattern(*pc, 0x5000, 16, 0x40);
  program_dma(*pc, 3, 0x5000, 16, SINGLE_READ);
  EXPECT_EQ(pull(*pc, 3, 40).size(), 16u);
  EXPECT_FALSE(dma_ready(pc->dma, 3));
  EXPECT_EQ(pc->inb(0x0F) & 0x08, 0x08) << "its mask bit";
  EXPECT_TRUE(pull(*pc, 3, 8).empty());
  pc->outb(0x0C, 0);
  EXPECT_EQ(read_register(*pc, 0x07), 0xFFFF) << "the count ends below zero";
}

TEST_F(DmaTest, ByteChannelWrapsWithinItsPage) {
  fill_pattern(*pc, 0x2FFF8, 8, 0x10);
  fill_pattern(*pc, 0x20000, 8, 0x80);
  // These bytes must not turn up: a carry from 0x2FFFF into the page would fetch them.
  fill_pattern(*pc, 0x30000, 8, 0xC0);
  program_dma(*pc, 1, 0x2FFF8, 16, AUTO_READ);
  const auto got = pull(*pc, 1, 16);
  ASSERT_EQ(got.size(), 16u);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(got[size_t(i)], 0x10 + i);
    EXPECT_EQ(got[size_t(8 + i)], 0x80 + i) << "the page does not carry";
  }
}

TEST_F(DmaTest, WordChannelCountsWordsAndWrapsAt128K) {
  fill_pattern(*pc, 0x3FFF0, 16, 0);
  fill_pattern(*pc, 0x20000, 16, 0x50);
  // Eight words are left before 0x40000. The 16-bit word address then wraps to 0x20000, not
  // 0x30000, because word channels ignore the lowest page bit.
  program_dma(*pc, 5, 0x3FFF0, 32, AUTO_READ);
  auto got = pull(*pc, 5, 11);
  EXPECT_EQ(got.size(), 10u) << "whole words only";
  pc->outb(0xD8, 0);
  EXPECT_EQ(read_register(*pc, 0xC6), 15 - 5) << "five words moved";
  // Ten bytes are gone, so 6 come from before the wrap and 16 from after it; that completes the 16
  // words and raises terminal count.
  got = pull(*pc, 5, 22);
  ASSERT_EQ(got.size(), 22u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(got[size_t(i)], 10 + i);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(got[size_t(6 + i)], 0x50 + i) << "address bit 17 comes from the page";
  EXPECT_EQ(pc->inb(0xD0) & 0x0F, 0x02) << "terminal count of channel 5";
}

TEST_F(DmaTest, DecrementModeGoesDownwards) {
  fill_pattern(*pc, 0x6000, 8, 0);
  // The programmed address is the highest byte of the block, as the channel counts down from there
  // to 0x6000.
  program_dma(*pc, 1, 0x6007, 8, AUTO_READ_DOWN);
  const auto got = pull(*pc, 1, 8);
  ASSERT_EQ(got.size(), 8u);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(got[size_t(i)], 7 - i);
}

TEST_F(DmaTest, MaskPortsOfBothControllers) {
  const struct {
    uint16_t port;
    uint8_t value;
    uint8_t masks_first, masks_second;  // channels 0-3 and 4-7 afterwards
  } steps[] = {
      {0x0E, 0, 0x0, 0xF},     // clear all masks of the first
      {0x0A, 0x06, 0x4, 0xF},  // set channel 2
      {0xDC, 0, 0x4, 0x0},     // clear all of the second
      {0xD4, 0x05, 0x4, 0x2},  // set channel 5
      {0x0F, 0x09, 0x9, 0x2},  // write all of the first
      {0x0A, 0x00, 0x8, 0x2},  // clear channel 0
      {0xDE, 0x0C, 0x8, 0xC},  // write all of the second
      {0xDA, 0x00, 0x8, 0xF},  // master clear of the second masks all of it
  };
  // The steps build on each other: writing 0x09 masks channels 0 and 3, and clearing channel 0
  // then leaves 0x8.
  for (const auto& s : steps) {
    pc->outb(s.port, s.value);
    EXPECT_EQ(pc->inb(0x0F) & 0x0F, s.masks_first) << std::hex << s.port;
    EXPECT_EQ(pc->inb(0xDE) & 0x0F, s.masks_second) << std::hex << s.port;
    for (int ch = 0; ch < 8; ++ch)
      EXPECT_EQ(dma_ready(pc->dma, ch), !((ch < 4 ? s.masks_first : s.masks_second) >> (ch & 3) & 1)) << ch;
  }
}

TEST_F(DmaTest, SecondControllerIgnoresAddressLineZero) {
  program_dma(*pc, 6, 0x48000, 64, AUTO_READ);
  pc->outb(0xD9, 0);  // the flip-flop clear, at its odd alias
  EXPECT_EQ(read_register(*pc, 0xC9), 0x4000) << "0xC9 is channel 6's address as 0xC8 is";
}

TEST_F(DmaTest, WhatIsNotThereReadsAsAFloatingBus) {
  for (uint8_t i = 0; i < 8; ++i) {  // the BIOS ROM: the CPU cannot write there
    pc->memory[0xFFFF8 + i] = uint8_t(0x20 + i);
    pc->memory[0xF0000 + i] = uint8_t(0x30 + i);
  }
  const struct {
    int channel;
    uint32_t linear;
    uint8_t mode;
    uint8_t first, ninth;
  } cases[] = {
      {1, 0xFFFF8, AUTO_READ, 0x20, 0x30},    // wraps to the start of the top page
      {1, 0x100000, AUTO_READ, 0xFF, 0xFF},   // above the first megabyte
      {7, 0xFFFFF0, AUTO_READ, 0xFF, 0xFF},   // the top of 16 MB by words
      {3, 0xF0000, VERIFY, 0xFF, 0xFF},       // not a read of memory
  };
  // A channel that finds nothing still delivers its full 16 bytes, as 0xFF. The verify case starts
  // where memory holds 0x30, so 0xFF there shows that memory was not read.
  for (const auto& c : cases) {
    program_dma(*pc, c.channel, c.linear, 16, c.mode);
    const auto got = pull(*pc, c.channel, 16);
    ASSERT_EQ(got.size(), 16u) << c.linear;
    EXPECT_EQ(got[0], c.first) << std::hex << c.linear;
    EXPECT_EQ(got[8], c.ninth) << std::hex << c.linear;
  }
}

TEST_F(DmaTest, DisabledControllerMovesNothing) {
  program_dma(*pc, 1, 0x8000, 16, AUTO_READ);
  pc->outb(0x08, 0x04);
  EXPECT_FALSE(dma_ready(pc->dma, 1));
  EXPECT_TRUE(pull(*pc, 1, 4).empty());
  pc->outb(0x08, 0x00);
  EXPECT_EQ(pull(*pc, 1, 4).size(), 4u);
}

// Plays the part of a card: it keeps the PC time of each sync callback, so the test can tell
// whether one came and up to when.
struct SyncLog {
  std::vector<uint64_t> at;
};

void log_sync(void* card, uint64_t now) { static_cast<SyncLog*>(card)->at.push_back(now); }

TEST_F(DmaTest, CardIsBroughtUpToNowBeforeItsChannelIsSeenOrMemoryChanges) {
  SyncLog log;
  dma_connect(pc->dma, 5, log_sync, &log);
  const struct {
    const char* what;
    void (*access)(Pc&);
    bool syncs;
  } accesses[] = {
      {"count read", [](Pc& pc) { pc.inb(0xC6); }, true},
      {"mask write", [](Pc& pc) { pc.outb(0xD4, 1); }, true},
      {"its page", [](Pc& pc) { pc.outb(0x8B, 1); }, true},
      {"memory write", [](Pc& pc) { uint8_t b = 0; pc.write_memory(0x1000, &b, 1); }, true},
      {"memory fill", [](Pc& pc) { pc.fill_memory(0x1000, 0, 4); }, true},
      {"another channel's count", [](Pc& pc) { pc.inb(0xCA); }, false},
      {"the first controller's mask", [](Pc& pc) { pc.outb(0x0A, 1); }, false},
  };
  for (const auto& a : accesses) {
    log.at.clear();
    a.access(*pc);
    if (!a.syncs) {
      EXPECT_TRUE(log.at.empty()) << a.what;
      continue;
    }
    ASSERT_FALSE(log.at.empty()) << a.what;
    // The last sync has to reach the present, or the card would carry on its past transfers with
    // registers or memory that have since changed.
    EXPECT_EQ(log.at.back(), pc->now()) << a.what;
  }
}

}  // namespace
