#include "machine/machine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "machine/machine_start.h"
#include "rom_files.h"

namespace {

TEST(Machine, CpuReachesThisMachine) {
  auto m = std::make_unique<Machine>();
  EXPECT_EQ(m->cpu.memory, &m->memory);
  CpuHooks& h = m->cpu.hooks;
  ASSERT_EQ(h.context, m.get());
  ASSERT_TRUE(h.scanline_tick && h.pending_interrupt && h.port_in && h.port_out && h.bios_trap);
  h.port_out(h.context, 0x81, 0x40);
  EXPECT_EQ(m->io.serial_mode, 0x40);
  EXPECT_EQ(h.port_in(h.context, 0x80), 0x1F);
  EXPECT_EQ(m->memory.write_context, m.get());
  ASSERT_NE(m->memory.cartridge_write, nullptr);
}

}  // namespace

namespace {

using rom_files::read_file;

// The machine's own start-up steps, as machine_start runs them, with nothing installed.
bool build_machine(Machine& m) {
  return allocate_empty_page(m) && allocate_ram(m) && load_system_roms(m) && patch_bios(m) &&
         load_cartridges(m) &&
         (load_cmos(m), load_disk_rom(m), load_optional_roms(m), load_font(m), open_printer(m),
          open_serial(m), init_memory_mappers(m), init_device_registers(m), true);
}

TEST(MachineStart, BootsIntoCbiosWithoutRomFilesOfItsOwn) {
  rom_files::TempDir empty_dir;
  const char* mains[3] = {"cbios_main_msx1.rom", "cbios_main_msx2.rom", "cbios_main_msx2+.rom"};
  for (int model = 0; model < 3; ++model) {
    SCOPED_TRACE(model);
    auto m = std::make_unique<Machine>();
    m->settings.verbose = 0;
    m->settings.model = static_cast<uint8_t>(model);
    m->settings.ram = model == 0 ? 4 : 8;
    for (int rom = 0; rom < SYSTEM_ROM_COUNT; ++rom) m->settings.rom_files[rom] = empty_dir.file(system_rom_names[rom]);
    for (auto& name : m->settings.cartridge) name = empty_dir.file("none.rom");
    m->settings.font = empty_dir.file("none.fnt");
    ASSERT_TRUE(build_machine(*m));
    std::vector<uint8_t> bios = read_file(std::string("/usr/share/cbios/") + mains[model]);
    MemoryMap& mem = m->memory;
    // The CPU starts at 0 in slot 0: C-BIOS code, with the cassette entries trapped.
    for (uint16_t a : {0x0000, 0x0001, 0x0002, 0x0100, 0x4000, 0x7FFF})
      EXPECT_EQ(mem_read(mem, a), bios[a]) << a;
    EXPECT_EQ(mem_read(mem, 0x00E1), 0xED);
    EXPECT_EQ(mem_read(mem, 0x00F5), 0xC9);
    EXPECT_EQ(mem_read(mem, 0x8000), 'C') << "the C-BIOS logo ROM";
    select_slots(mem, 0x0C);  // page 1 in slot 3-0: empty without -fmpac
    EXPECT_EQ(mem_read(mem, 0x4000), 0xFF);
    write_secondary_slot(mem, 0x04);  // page 1 in 3-1: the C-BIOS disk ROM, patched, with no
    EXPECT_EQ(mem_read(mem, 0x4000), 0x00);  // "AB" ID for C-BIOS to start it by
    EXPECT_EQ(mem_read(mem, 0x4001), 0x00);
    EXPECT_EQ(mem_read(mem, 0x4010), 0xED);
    EXPECT_EQ(mem_read(mem, 0x4012), 0xC9);
    EXPECT_EQ(m->io.keyboard_rows[0], 0xFF);
    EXPECT_EQ(m->io.psg_registers[7], 0xFD);
    release_machine_memory(*m);
    EXPECT_EQ(m->memory.empty_page, nullptr);
    EXPECT_TRUE(m->blocks.blocks.empty());
  }
}

TEST(MachineStart, MissingBiosAndStandInFails) {
  rom_files::TempDir empty_dir;
  auto m = std::make_unique<Machine>();
  m->settings.verbose = 0;
  for (int rom = 0; rom < SYSTEM_ROM_COUNT; ++rom) m->settings.rom_files[rom] = empty_dir.file(system_rom_names[rom]);
  m->roms.cbios_dir = empty_dir.path();
  EXPECT_FALSE(build_machine(*m));
}

// The VRAM the message names is the VRAM the machine has: at most the 8 pages R14 reaches.
TEST(MachineStart, VramMessageNamesWhatIsUsed) {
  const struct {
    int pages;
    const char* message;
    uint32_t size;
  } cases[] = {{2, "OK\nAllocating 32kB for VRAM...", 0x8000},
               {8, "OK\nAllocating 128kB for VRAM...", 0x20000},
               {9, "OK\nAllocating 128kB for VRAM...", 0x20000},
               {16, "OK\nAllocating 128kB for VRAM...", 0x20000}};
  for (const auto& c : cases) {
    auto m = std::make_unique<Machine>();
    m->settings.vram = c.pages;
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(vdp_allocate_vram(*m));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.message) << c.pages;
    EXPECT_EQ(m->vdp.vram_size, c.size) << c.pages;
  }
}

TEST(MachineStart, BareMemoryAndRamClear) {
  auto m = std::make_unique<Machine>();
  m->settings.verbose = 1;
  m->settings.ram = 5;
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(build_bare_memory(*m));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Allocating 8kB for empty space...OK\nAllocating 5x16kB RAM pages...Initializing memory mappers...");
  EXPECT_EQ(m->memory.mapper_mask, 7);
  select_slots(m->memory, 0xFF);
  write_secondary_slot(m->memory, 0xAA);
  mem_write(m->memory, 0x1234, 0x99);
  EXPECT_EQ(mem_read(m->memory, 0x1234), 0x99);
  clear_ram(m->memory);
  EXPECT_EQ(mem_read(m->memory, 0x1234), 0x00);
}

}  // namespace

namespace {

TEST(MachineStop, WritesChangedCmosBackAndClosesFiles) {
  rom_files::TempDir dir;
  auto m = std::make_unique<Machine>();
  m->settings.verbose = 0;
  m->settings.rom_files[ROM_CMOS] = dir.file("CMOS.ROM");
  m->settings.printer = dir.file("printer.out");
  m->settings.serial = dir.file("serial.io");
  rom_files::write_file(dir.file("serial.io"), {});
  ASSERT_TRUE(build_bare_memory(*m));
  load_cmos(*m);
  open_printer(*m);
  open_serial(*m);
  ASSERT_NE(m->io.printer_file, stdout);
  ASSERT_NE(m->io.serial_out_file, stdout);
  EXPECT_EQ(m->io.serial_in_file, m->io.serial_out_file);
  port_out(*m, 0x91, 'P');
  port_out(*m, 0x81, 0x0C);
  port_out(*m, 0x80, 'S');
  port_out(*m, 0xB4, 13);
  port_out(*m, 0xB5, 2);
  port_out(*m, 0xB4, 12);
  port_out(*m, 0xB5, 9);
  machine_stop(*m);
  EXPECT_EQ(m->io.printer_file, stdout);
  EXPECT_EQ(rom_files::read_file(dir.file("printer.out")), std::vector<uint8_t>{'P'});
  EXPECT_EQ(rom_files::read_file(dir.file("serial.io")), std::vector<uint8_t>{'S'});
  std::vector<uint8_t> cmos = rom_files::read_file(dir.file("CMOS.ROM"));
  ASSERT_EQ(cmos.size(), 52u);
  EXPECT_EQ(cmos[38], 9);
}

TEST(MachineStop, UnopenableRedirectionsFallBackToStandardStreams) {
  rom_files::TempDir dir;
  auto m = std::make_unique<Machine>();
  m->settings.verbose = 1;
  m->settings.printer = dir.file("no/such/dir/printer.out");
  m->settings.serial = dir.file("missing.io");  // "r+b" needs an existing file
  m->settings.rom_files[ROM_CMOS] = dir.file("CMOS.ROM");
  ::testing::internal::CaptureStdout();
  open_printer(*m);
  open_serial(*m);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Redirecting printer output to " + m->settings.printer + "...FAILED\n"
            "Redirecting serial I/O to " + m->settings.serial + "...FAILED\n");
  EXPECT_EQ(m->io.printer_file, stdout);
  EXPECT_EQ(m->io.serial_in_file, stdin);
  EXPECT_EQ(m->io.serial_out_file, stdout);
  m->settings.verbose = 0;
  machine_stop(*m);  // nothing built: safe, writes nothing
  EXPECT_FALSE(std::filesystem::exists(dir.file("CMOS.ROM")));
}

}  // namespace
