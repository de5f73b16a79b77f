#include "machine/system_roms.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../files/child_process.h"
#include "machine/machine.h"
#include "rom_files.h"

namespace {

using rom_files::numbered_blocks;
using rom_files::read_file;
using rom_files::TempDir;
using rom_files::write_file;

const std::string cbios = "/usr/share/cbios/";

// A machine whose system ROM names point into a fresh folder, with bare memory; the C-BIOS
// stand-ins come from `cbios_dir` (an empty folder unless a test wants the real ones).
struct SystemRoms : ::testing::Test {
  std::unique_ptr<Machine> m = std::make_unique<Machine>();
  TempDir dir;
  TempDir no_cbios;
  void SetUp() override { fresh(0); }
  void fresh(int verbose) {
    m = std::make_unique<Machine>();
    m->settings.verbose = static_cast<uint8_t>(verbose);
    for (int rom = 0; rom < SYSTEM_ROM_COUNT; ++rom) m->settings.rom_files[rom] = dir.file(system_rom_names[rom]);
    m->roms.cbios_dir = no_cbios.path();
    ASSERT_TRUE(build_bare_memory(*m));
  }
  void put(int rom, const std::vector<uint8_t>& bytes) { write_file(dir.file(system_rom_names[rom]), bytes); }
  uint8_t slot_byte(int primary, int secondary, uint16_t a) {
    return m->memory.slot_pages[primary][secondary][a >> 13][a & 0x1FFF];
  }
  std::string captured(bool (*step)(Machine&)) {
    ::testing::internal::CaptureStdout();
    step(*m);
    return ::testing::internal::GetCapturedStdout();
  }
};

TEST_F(SystemRoms, Msx1RomOf48kUsesFirst32k) {
  put(ROM_MSX, numbered_blocks(3, 16384));
  m->settings.model = 0;
  ASSERT_TRUE(load_system_roms(*m));
  EXPECT_EQ(slot_byte(0, 0, 0x1000), 0);
  EXPECT_EQ(slot_byte(0, 0, 0x7FFF), 1);
  EXPECT_EQ(slot_byte(0, 0, 0x8000), 0xFF) << "the third block is ignored";
  EXPECT_FALSE(m->roms.cbios_bios);
}

TEST_F(SystemRoms, ShortMsxRomFailsTwice) {
  put(ROM_MSX, numbered_blocks(1, 20480));
  fresh(1);
  m->settings.model = 0;
  EXPECT_EQ(captured(load_system_roms),
            "OK\nLoading MSX ROMs:\n  Opening MSX.ROM...OK\n"
            "    BIOS  ROM: allocating memory...loading...OK\n"
            "    BASIC ROM: allocating memory...loading...FAILED\nFAILED\n");
  EXPECT_EQ(m->memory.slot_pages[0][0][2], m->memory.empty_page);
}

TEST_F(SystemRoms, MissingRomWithoutStandInFails) {
  fresh(1);
  EXPECT_EQ(captured(load_system_roms), "OK\nLoading MSX2 ROMs:\n  Opening MSX2EXT.ROM...FAILED\n");
}

TEST_F(SystemRoms, ModelLayoutsAndMessages) {
  struct Case { int model; int main_rom; int extension; const char* output; };
  const Case cases[] = {
      {1, ROM_MSX2, ROM_MSX2EXT,
       "OK\nLoading MSX2 ROMs:\n  Opening MSX2EXT.ROM...OK\n    MSX2 ROM Extension: allocating memory..."
       "loading...OK\n  Opening MSX2.ROM...OK\n    BIOS  ROM: allocating memory...loading...OK\n"
       "    BASIC ROM: allocating memory...loading...OK\n"},
      {2, ROM_MSX2P, ROM_MSX2PEXT,
       "OK\nLoading MSX2+ ROMs:\n  Opening MSX2PEXT.ROM...OK\n    MSX2+ ROM Extension: allocating memory..."
       "loading...OK\n  Opening MSX2P.ROM...OK\n    BIOS  ROM: allocating memory...loading...OK\n"
       "    BASIC ROM: allocating memory...loading...OK\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    std::vector<uint8_t> main_rom = numbered_blocks(2, 16384);
    put(c.main_rom, main_rom);
    put(c.extension, std::vector<uint8_t>(16384, 0xE7));
    fresh(1);
    m->settings.model = static_cast<uint8_t>(c.model);
    EXPECT_EQ(captured(load_system_roms), c.output);
    EXPECT_EQ(slot_byte(3, 1, 0x0000), 0xE7);
    EXPECT_EQ(slot_byte(3, 1, 0x3FFF), 0xE7);
    EXPECT_EQ(slot_byte(0, 0, 0x4000), 1);
  }
}

TEST_F(SystemRoms, BiosPatchWritesTrapsAndPrintsAddresses) {
  put(ROM_MSX, numbered_blocks(2, 16384));
  fresh(1);
  m->settings.model = 0;
  captured(load_system_roms);
  EXPECT_EQ(captured(patch_bios),
            "Patching BIOS ROM: 00E1..00E4..00E7..00EA..00ED..00F0..00F3...OK\n");
  for (uint16_t a : {0x00E1, 0x00E4, 0x00E7, 0x00EA, 0x00ED, 0x00F0, 0x00F3}) {
    EXPECT_EQ(slot_byte(0, 0, a), 0xED);
    EXPECT_EQ(slot_byte(0, 0, a + 1), 0xFE);
    EXPECT_EQ(slot_byte(0, 0, a + 2), 0xC9);
  }
  EXPECT_EQ(slot_byte(0, 0, 0x00F6), 0);
}

TEST_F(SystemRoms, DiskRomPatchedWithChoiceText) {
  put(ROM_DISK, std::vector<uint8_t>(16384, 0x11));
  fresh(1);
  ::testing::internal::CaptureStdout();
  load_disk_rom(*m);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Found DISK.ROM: allocating memory...loading...OK\n"
            "Patching DiskROM: 4010..4013..4016..4019..401C..401F...OK\n");
  for (uint16_t a : {0x4010, 0x4013, 0x4016, 0x4019, 0x401C, 0x401F}) {
    EXPECT_EQ(slot_byte(3, 1, a), 0xED);
    EXPECT_EQ(slot_byte(3, 1, a + 1), 0xFE);
    EXPECT_EQ(slot_byte(3, 1, a + 2), 0xC9);
  }
  EXPECT_EQ(slot_byte(3, 1, 0x4000), 0x11) << "the user's own disk ROM keeps its first bytes";
  EXPECT_EQ(slot_byte(3, 1, 0x4022), 0x11);
  EXPECT_EQ(slot_byte(3, 1, 0x8000), 0x20);
  EXPECT_EQ(slot_byte(3, 1, 0x8001), '1');
  EXPECT_EQ(slot_byte(3, 1, 0x8026), 0x00);
  EXPECT_EQ(slot_byte(3, 1, 0x8027), 0xFF);
  EXPECT_EQ(m->memory.slot_pages[3][1][5], m->memory.empty_page);
  EXPECT_TRUE(m->roms.disk_rom);
}

TEST_F(SystemRoms, ShortOrMissingDiskRomMeansNoDrives) {
  ::testing::internal::CaptureStdout();
  load_disk_rom(*m);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  put(ROM_DISK, std::vector<uint8_t>(1000, 0x11));
  fresh(0);
  load_disk_rom(*m);
  EXPECT_FALSE(m->roms.disk_rom);
  EXPECT_EQ(m->memory.slot_pages[3][1][2], m->memory.empty_page);
  EXPECT_EQ(m->memory.slot_pages[3][1][4], m->memory.empty_page);
}

TEST_F(SystemRoms, OptionalRomsAndTheFmpacOption) {
  put(ROM_RS232, std::vector<uint8_t>(16384, 0x23));
  put(ROM_FMPAC, std::vector<uint8_t>(16384, 0xFA));
  fresh(0);
  load_optional_roms(*m);
  EXPECT_EQ(slot_byte(3, 3, 0x4000), 0x23);
  EXPECT_EQ(slot_byte(3, 0, 0x4000), 0xFF) << "-fmpac 0";
  fresh(0);
  m->settings.fmpac = 1;
  load_optional_roms(*m);
  EXPECT_EQ(slot_byte(3, 0, 0x7FFF), 0xFA);
}

TEST_F(SystemRoms, CmosRoundTrip) {
  load_cmos(*m);
  EXPECT_EQ(m->io.rtc.cmos[30], 0x28) << "built-in contents without CMOS.ROM";
  port_out(*m, 0xB4, 13);
  port_out(*m, 0xB5, 3);
  port_out(*m, 0xB4, 0);
  port_out(*m, 0xB5, 0x0A);
  m->settings.verbose = 1;
  ::testing::internal::CaptureStdout();
  save_cmos(*m);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Writing CMOS.ROM...OK\n");
  std::vector<uint8_t> saved = read_file(dir.file("CMOS.ROM"));
  ASSERT_EQ(saved.size(), 52u);
  EXPECT_EQ(saved[39], 0x0A);
  EXPECT_EQ(saved[31], 0x50);

  fresh(1);
  ::testing::internal::CaptureStdout();
  load_cmos(*m);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Found CMOS.ROM: loading...OK\n");
  EXPECT_EQ(std::memcmp(m->io.rtc.cmos, saved.data(), 52), 0);
  EXPECT_FALSE(m->io.rtc.cmos_dirty);
}

// A write that fails (a full disk) keeps the RTC memory of the last run for the next one.
TEST_F(SystemRoms, FailedCmosWriteKeepsTheOldFile) {
  std::vector<uint8_t> old(52, 0x33);
  put(ROM_CMOS, old);
  fresh(1);
  load_cmos(*m);
  port_out(*m, 0xB4, 13);
  port_out(*m, 0xB5, 2);
  port_out(*m, 0xB4, 0);
  port_out(*m, 0xB5, 0x0A);
  ASSERT_TRUE(m->io.rtc.cmos_dirty);
  int messages[2];
  ASSERT_EQ(pipe(messages), 0);
  EXPECT_TRUE(on_full_disk([&] {
    dup2(messages[1], 1);
    save_cmos(*m);
    std::fflush(stdout);
    return m->io.rtc.cmos_dirty;
  })) << "the memory is still to be written";
  close(messages[1]);
  std::string output;
  char buffer[256];
  for (ssize_t n; (n = ::read(messages[0], buffer, sizeof buffer)) > 0;) output.append(buffer, size_t(n));
  close(messages[0]);
  EXPECT_EQ(output, "Writing CMOS.ROM...FAILED\n");
  EXPECT_EQ(read_file(dir.file("CMOS.ROM")), old);
  const auto entries = std::distance(std::filesystem::directory_iterator(dir.path()), {});
  EXPECT_EQ(entries, 1) << "no temporary left behind";
}

TEST_F(SystemRoms, ShortCmosUsesBuiltInAndUnchangedIsNotWritten) {
  put(ROM_CMOS, std::vector<uint8_t>(30, 0x77));
  fresh(1);
  ::testing::internal::CaptureStdout();
  load_cmos(*m);
  save_cmos(*m);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Found CMOS.ROM: loading...FAILED\n");
  EXPECT_EQ(m->io.rtc.cmos[0], 0);
  EXPECT_EQ(m->io.rtc.cmos[34], 0x04);
  EXPECT_EQ(read_file(dir.file("CMOS.ROM")).size(), 30u) << "not rewritten";
}

TEST_F(SystemRoms, FontOfExactSizeOnly) {
  std::vector<uint8_t> font(2048);
  for (size_t i = 0; i < font.size(); ++i) font[i] = static_cast<uint8_t>(i * 7);
  write_file(dir.file("good.fnt"), font);
  write_file(dir.file("short.fnt"), std::vector<uint8_t>(2000));
  m->settings.font = dir.file("good.fnt");
  load_font(*m);
  ASSERT_NE(m->roms.text_font, nullptr);
  EXPECT_EQ(std::memcmp(m->roms.text_font, font.data(), 2048), 0);
  m->settings.font = dir.file("short.fnt");
  m->settings.verbose = 1;
  ::testing::internal::CaptureStdout();
  load_font(*m);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Using " + dir.file("short.fnt") + " font: allocating memory...loading...FAILED\n");
  EXPECT_EQ(m->roms.text_font, nullptr);
}

TEST_F(SystemRoms, CbiosStandsInForMissingFiles) {
  struct Case { int model; const char* main_rom; const char* logo; bool sub; };
  const Case cases[] = {
      {0, "cbios_main_msx1.rom", "cbios_logo_msx1.rom", false},
      {1, "cbios_main_msx2.rom", "cbios_logo_msx2.rom", true},
      {2, "cbios_main_msx2+.rom", "cbios_logo_msx2+.rom", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.main_rom);
    fresh(1);
    m->roms.cbios_dir = "/usr/share/cbios";
    m->settings.model = static_cast<uint8_t>(c.model);
    std::string out = captured(load_system_roms);
    EXPECT_EQ(out.find("cbios"), std::string::npos) << "messages name the system's own files";
    ASSERT_TRUE(m->roms.cbios_bios);
    std::vector<uint8_t> main_rom = read_file(cbios + c.main_rom);
    std::vector<uint8_t> logo = read_file(cbios + c.logo);
    ASSERT_EQ(main_rom.size(), 32768u);
    for (int page = 0; page < 4; ++page)
      EXPECT_EQ(std::memcmp(m->memory.slot_pages[0][0][page], main_rom.data() + page * 8192, 8192), 0);
    EXPECT_EQ(std::memcmp(m->memory.slot_pages[0][0][4], logo.data(), 8192), 0);
    EXPECT_EQ(std::memcmp(m->memory.slot_pages[0][0][5], logo.data() + 8192, 8192), 0);
    if (c.sub) {
      std::vector<uint8_t> sub = read_file(cbios + "cbios_sub.rom");
      EXPECT_EQ(std::memcmp(m->memory.slot_pages[3][1][0], sub.data(), 8192), 0);
    }
  }
}

TEST_F(SystemRoms, OwnBiosGetsNoLogo) {
  put(ROM_MSX, numbered_blocks(2, 16384));
  m->roms.cbios_dir = "/usr/share/cbios";
  m->settings.model = 0;
  ASSERT_TRUE(load_system_roms(*m));
  EXPECT_FALSE(m->roms.cbios_bios);
  EXPECT_EQ(m->memory.slot_pages[0][0][4], m->memory.empty_page);
}

TEST_F(SystemRoms, CbiosDiskRomAndMusicStandIn) {
  m->roms.cbios_dir = "/usr/share/cbios";
  m->settings.fmpac = 1;
  load_disk_rom(*m);
  load_optional_roms(*m);
  std::vector<uint8_t> disk = read_file(cbios + "cbios_disk.rom");
  ASSERT_TRUE(m->roms.disk_rom);
  EXPECT_EQ(slot_byte(3, 1, 0x4000), 0) << "no \"AB\" ID: C-BIOS does not start it";
  EXPECT_EQ(slot_byte(3, 1, 0x4001), 0);
  EXPECT_EQ(slot_byte(3, 1, 0x4002), disk[2]);
  EXPECT_EQ(slot_byte(3, 1, 0x4010), 0xED);
  EXPECT_EQ(slot_byte(3, 1, 0x4022), disk[0x22]);
  EXPECT_EQ(slot_byte(3, 1, 0x8000), 0x20);
  std::vector<uint8_t> music = read_file(cbios + "cbios_music.rom");
  EXPECT_EQ(std::memcmp(m->memory.slot_pages[3][0][2], music.data(), 8192), 0);
  EXPECT_EQ(m->memory.slot_pages[3][3][2], m->memory.empty_page) << "RS232.ROM has no stand-in";
}

}  // namespace
