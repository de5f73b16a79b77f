#include "machine/cartridge.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "machine/machine.h"
#include "rom_files.h"

namespace {

using rom_files::cartridge_image;
using rom_files::TempDir;
using rom_files::write_file;

std::vector<std::pair<uint8_t, uint8_t>>* scc_heard = nullptr;
void on_scc(Machine&, uint8_t r, uint8_t v) { scc_heard->push_back({r, v}); }
const SoundDriver scc_driver = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                on_scc,  nullptr, nullptr, nullptr, nullptr, nullptr};

// A machine with bare memory and nothing printed unless a test asks for it.
struct Cartridges : ::testing::Test {
  std::unique_ptr<Machine> m = std::make_unique<Machine>();
  TempDir dir;
  std::vector<std::pair<uint8_t, uint8_t>> scc;
  void SetUp() override {
    m->settings.verbose = 0;
    m->settings.ram = 4;
    ASSERT_TRUE(build_bare_memory(*m));
    scc_heard = &scc;
    m->sound_driver = &scc_driver;
  }
  void TearDown() override { scc_heard = nullptr; }
  int load(const std::vector<uint8_t>& image, int type, int k = 0, const char* name = "game.rom") {
    write_file(dir.file(name), image);
    m->cartridges.rom_type[k] = static_cast<uint8_t>(type);
    return load_cartridge(*m, dir.file(name).c_str(), k);
  }
  int read(uint16_t a) { return mem_read(m->memory, a); }
  void write(uint16_t a, uint8_t v) { mem_write(m->memory, a, v); }
};

struct BankCase {
  const char* what;
  int type;
  int blocks;
  std::vector<std::pair<uint16_t, uint8_t>> writes;
  int at4000, at6000, at8000, atA000;  // block numbers seen, -1 for 0xFF
};

TEST_F(Cartridges, BankSwitchingByType) {
  const BankCase cases[] = {
      {"konami5: 0x7000 selects 0x6000", 2, 16, {{0x7000, 5}}, 0, 5, 2, 3},
      {"konami5: bank masked by image size", 2, 16, {{0x9000, 0x13}}, 0, 1, 3, 3},
      {"konami5: 0x5001 is no register", 2, 16, {{0x5001, 9}}, 0, 1, 2, 3},
      {"konami5: all four", 2, 16, {{0x5000, 4}, {0x7000, 5}, {0x9000, 6}, {0xB000, 7}}, 4, 5, 6, 7},
      {"konami16: upper bank", 1, 8, {{0x8123, 3}}, 0, 1, 6, 7},
      {"konami16: lower bank", 1, 8, {{0x4000, 3}}, 6, 7, 2, 3},
      {"ascii16: 0x7000 selects 0x8000", 5, 32, {{0x7000, 5}}, 0, 1, 10, 11},
      {"ascii16: 0x6FFF selects 0x4000", 5, 32, {{0x6FFF, 2}}, 4, 5, 2, 3},
      {"ascii16: 0x5000 is no register", 5, 32, {{0x5000, 2}}, 0, 1, 2, 3},
      {"ascii8: four registers", 4, 16, {{0x6000, 8}, {0x6800, 9}, {0x7000, 10}, {0x7FFF, 11}}, 8, 9, 10, 11},
      {"ascii8: beyond the image reads empty", 4, 5, {{0x7000, 6}}, 0, 1, -1, 3},
      {"ascii8: 0x8000 is no register", 4, 16, {{0x8000, 7}}, 0, 1, 2, 3},
      {"konami8: any address of the region", 0, 16, {{0xA123, 7}, {0x5FFF, 0x11}}, 1, 1, 2, 7},
      {"konami4: first address only", 3, 16, {{0x6000, 5}, {0x8001, 6}, {0xA000, 9}}, 0, 5, 2, 9},
      {"konami4: 0x4000 switches the first bank", 3, 16, {{0x4000, 12}}, 12, 1, 2, 3},
  };
  for (const BankCase& c : cases) {
    SCOPED_TRACE(c.what);
    m = std::make_unique<Machine>();
    SetUp();
    ASSERT_EQ(load(cartridge_image(c.blocks), c.type), 1);
    select_slots(m->memory, 0x55);  // every page in slot 1
    for (auto [a, v] : c.writes) write(a, v);
    const int want[4] = {c.at4000, c.at6000, c.at8000, c.atA000};
    for (int region = 0; region < 4; ++region) {
      uint16_t a = static_cast<uint16_t>(0x4100 + region * 0x2000);
      EXPECT_EQ(read(a), want[region] < 0 ? 0xFF : want[region]) << std::hex << a;
    }
  }
}

TEST_F(Cartridges, SccWindowReachesSoundEvenWithoutCartridge) {
  for (int type : {0, 2}) {
    scc.clear();
    m->cartridges.rom_type[0] = static_cast<uint8_t>(type);
    select_slots(m->memory, 0x10);  // page 2 in slot 1, which is empty
    write(0x9880, 0x20);
    ASSERT_EQ(scc.size(), 1u) << "type " << type;
    EXPECT_EQ(scc[0], std::make_pair(uint8_t{0x80}, uint8_t{0x20}));
  }
  scc.clear();
  m->cartridges.rom_type[0] = 4;
  write(0x9880, 0x20);
  EXPECT_TRUE(scc.empty());
}

TEST_F(Cartridges, SccWindowDoesNotSwitchBanks) {
  ASSERT_EQ(load(cartridge_image(16), 0), 1);
  select_slots(m->memory, 0x55);
  write(0x9800, 9);
  EXPECT_EQ(read(0x8100), 2);
  EXPECT_EQ(scc.size(), 1u);
}

TEST_F(Cartridges, SwitchWhileOtherSlotShownAppearsLater) {
  ASSERT_EQ(load(cartridge_image(16), 4), 1);
  select_slots(m->memory, 0xF4);  // page 1 slot 1, pages 2 and 3 slot 3
  write_secondary_slot(m->memory, 0xA0);  // 3-2 RAM on pages 2 and 3
  write(0x8000, 0x77);
  write(0x7000, 2);
  EXPECT_EQ(read(0x8000), 0x77);
  select_slots(m->memory, 0xD4);  // page 2 now slot 1
  EXPECT_EQ(read(0x8100), 2);
}

TEST_F(Cartridges, CartridgeBInSlot2) {
  ASSERT_EQ(load(cartridge_image(16), 2, 1), 1);
  select_slots(m->memory, 0xA8);  // pages 1 and 2 in slot 2
  write(0x7000, 5);
  EXPECT_EQ(read(0x6100), 5);
  select_slots(m->memory, 0x54);
  EXPECT_EQ(read(0x6100), 0xFF) << "slot 1 is empty";
}

TEST_F(Cartridges, TraceMessagesWithMemoryBit) {
  ASSERT_EQ(load(cartridge_image(32), 5), 1);
  m->memory.trace_mappers = true;
  select_slots(m->memory, 0x55);
  ::testing::internal::CaptureStdout();
  write(0x7000, 5);
  write(0x7000, 5);  // the same bank again: no message
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "ROM-MAPPER: 16kB block 10 at 8000h\n");
  ASSERT_EQ(load(cartridge_image(16), 2, 1), 1);
  select_slots(m->memory, 0xAA);
  ::testing::internal::CaptureStdout();
  write(0xB000, 4);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "ROM-MAPPER: 8kB block 4 at A000h\n");
}

TEST_F(Cartridges, PlainRomPlacedByStartAddress) {
  struct Case { int blocks; uint16_t start; int first_page; };  // -1: refused
  const Case cases[] = {
      {2, 0x4010, 2}, {2, 0x8010, 4}, {2, 0x0010, 0}, {2, 0xC000, 6},
      {4, 0x8000, 2}, {4, 0x4000, 2}, {4, 0x0000, 0}, {4, 0xC000, -1},
      {1, 0x4000, -1}, {3, 0x4000, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.blocks) + " blocks from " + std::to_string(c.start));
    m = std::make_unique<Machine>();
    SetUp();
    int result = load(cartridge_image(c.blocks, c.start), 0);
    if (c.first_page < 0) {
      EXPECT_EQ(result, 0);
      continue;
    }
    ASSERT_EQ(result, 1);
    EXPECT_EQ(m->cartridges.block_mask[0], 0);
    for (int page = 0; page < 8; ++page) {
      int n = page - c.first_page;
      uint8_t* want = n >= 0 && n < c.blocks ? m->cartridges.cart_blocks[0][n] : m->memory.empty_page;
      EXPECT_EQ(m->memory.slot_pages[1][0][page], want) << "page " << page;
    }
    select_slots(m->memory, 0x55);
    write(static_cast<uint16_t>(c.first_page * 0x2000 + 0x100), 1);  // plain ROM: no switching
    EXPECT_EQ(read(static_cast<uint16_t>(c.first_page * 0x2000 + 0x2100)), c.blocks > 1 ? 1 : 0xFF);
  }
}

TEST_F(Cartridges, MessagesOfALoad) {
  m->settings.verbose = 1;
  write_file(dir.file("mega.rom"), cartridge_image(16));
  m->cartridges.rom_type[0] = 2;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(load_cartridge(*m, dir.file("mega.rom").c_str(), 0), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Found " + dir.file("mega.rom") + ":\n  Cartridge A: Loading...16 blocks...KONAMI5/8kB MegaROM\n");
  write_file(dir.file("plain.rom"), cartridge_image(4, 0x8000));
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(load_cartridge(*m, dir.file("plain.rom").c_str(), 1), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Found " + dir.file("plain.rom") + ":\n  Cartridge B: Loading...4 blocks...32kB at 4000h\n");
}

TEST_F(Cartridges, OddBlockCountRefusedBy16kMappersOnly) {
  m->settings.verbose = 1;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(load(cartridge_image(5), 5), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Found " + dir.file("game.rom") + ":\n  Cartridge A: Loading...5 blocks...FAILED\n");
  m->settings.verbose = 0;
  EXPECT_EQ(load(cartridge_image(5), 1), 0);
  EXPECT_EQ(load(cartridge_image(5), 4), 1);
  EXPECT_EQ(m->cartridges.block_mask[0], 7);
}

TEST_F(Cartridges, GzipImageLoadsIdentically) {
  std::vector<uint8_t> image = cartridge_image(12);
  write_file(dir.file("plain.rom"), image);
  rom_files::write_gzip(dir.file("packed.rom.gz"), image);
  m->cartridges.rom_type[0] = m->cartridges.rom_type[1] = 3;
  ASSERT_EQ(load_cartridge(*m, dir.file("plain.rom").c_str(), 0), 1);
  ASSERT_EQ(load_cartridge(*m, dir.file("packed.rom.gz").c_str(), 1), 1);
  EXPECT_EQ(m->cartridges.block_count[1], 12);
  EXPECT_EQ(m->cartridges.block_mask[0], m->cartridges.block_mask[1]);
  for (int n = 0; n < 12; ++n)
    EXPECT_EQ(std::memcmp(m->cartridges.cart_blocks[0][n], m->cartridges.cart_blocks[1][n], MEMORY_PAGE_SIZE), 0);
}

TEST_F(Cartridges, MissingFileIsNoCartridgeAndSilent) {
  m->settings.verbose = 1;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(load_cartridge(*m, dir.file("none.rom").c_str(), 0), -1);
  EXPECT_EQ(load_cartridge(*m, dir.file("none.rom").c_str(), 2), -1);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST_F(Cartridges, DamagedFilesGiveTheirMessage) {
  std::vector<uint8_t> random(100000);
  std::mt19937 generator(7);
  for (auto& b : random) b = static_cast<uint8_t>(generator());
  random[0] = 0x13;  // not "AB"
  std::vector<uint8_t> packed_path_image = cartridge_image(8);
  rom_files::write_gzip(dir.file("whole.gz"), packed_path_image);
  std::vector<uint8_t> packed = rom_files::read_file(dir.file("whole.gz"));
  packed.resize(packed.size() / 2);
  std::vector<uint8_t> huge = cartridge_image(640);  // 5 MB: the first 2 MB are read
  std::vector<uint8_t> ragged = cartridge_image(2);
  ragged.resize(ragged.size() + 100, 0x55);

  struct Case { const char* what; std::vector<uint8_t> bytes; int result; const char* ending; };
  const Case cases[] = {
      {"empty", {}, 0, ":\n  Not a valid cartridge ROM\n"},
      {"one byte", {'A'}, 0, ":\n  Not a valid cartridge ROM\n"},
      {"random", random, 0, ":\n  Not a valid cartridge ROM\n"},
      {"truncated gzip", packed, 0, ":\n  Cartridge A: Loading...FAILED\n"},
      {"header only", {'A', 'B', 0, 0x40}, 0, ":\n  Cartridge A: Loading...FAILED\n"},
      {"ragged tail", ragged, 0,
       ":\n  Cartridge A: Loading...FAILED\n"},
      {"5 MB", huge, 1, ":\n  Cartridge A: Loading...256 blocks...KONAMI/8kB MegaROM\n"},
  };
  m->settings.verbose = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(dir.file("bad.rom"), c.bytes);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(load_cartridge(*m, dir.file("bad.rom").c_str(), 0), c.result);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Found " + dir.file("bad.rom") + c.ending);
    if (c.result == 0) {
      for (int page = 0; page < 8; ++page) EXPECT_EQ(m->memory.slot_pages[1][0][page], m->memory.empty_page);
    }
  }
}

}  // namespace
