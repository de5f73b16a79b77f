// The disk traps inside the whole machine: C-BIOS with its disk ROM, a fixture cartridge that
// calls the disk ROM's driver entries through its slot, and an image in drive A.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "disk_test_support.h"
#include "machine/system_roms.h"

namespace {

using namespace disk_test;

// The machine built as the start-up builds it, without a host, run for a number of frames.
struct RunningMachine {
  std::unique_ptr<Machine> m = std::make_unique<Machine>();
  CpuHooks machine_hooks;
  int ticks_left = 0;
  std::string trace;

  static RunningMachine& of(void* c) { return *static_cast<RunningMachine*>(c); }

  bool build(const std::string& cartridge, const std::string& image) {
    Settings& s = m->settings;
    s.verbose = 0;
    s.cartridge[0] = cartridge;
    s.cartridge[1] = "";
    s.diska = image;
    s.diskb = "";
    clamp_machine_settings(*m);
    if (!allocate_empty_page(*m) || !vdp_allocate_vram(*m) || !allocate_ram(*m)) return false;
    if (!load_system_roms(*m) || !patch_bios(*m) || !load_cartridges(*m)) return false;
    load_disk_rom(*m);
    open_disk_drives(*m);
    init_memory_mappers(*m);
    init_device_registers(*m);
    return m->roms.disk_rom && disk_present(*m, 0);
  }

  // Runs with the machine's own hooks behind a tick counter; the trace output is kept.
  void run(int frames) {
    ticks_left = frames * 314 * 3;
    m->settings.verbose = 4;  // the disk traces only
    machine_hooks = m->cpu.hooks;
    CpuHooks& h = m->cpu.hooks;
    h.context = this;
    h.scanline_tick = [](void* c) {
      RunningMachine& r = of(c);
      if (--r.ticks_left <= 0) r.m->cpu.cpu_running = 0;
      return r.machine_hooks.scanline_tick(r.machine_hooks.context);
    };
    h.pending_interrupt = [](void* c) {
      return of(c).machine_hooks.pending_interrupt(of(c).machine_hooks.context);
    };
    h.port_in = [](void* c, uint8_t port) {
      return of(c).machine_hooks.port_in(of(c).machine_hooks.context, port);
    };
    h.port_out = [](void* c, uint8_t port, uint8_t value) {
      of(c).machine_hooks.port_out(of(c).machine_hooks.context, port, value);
    };
    h.bios_trap = [](void* c, CpuState& s) {
      of(c).machine_hooks.bios_trap(of(c).machine_hooks.context, s);
    };
    testing::internal::CaptureStdout();
    CpuState state;
    cpu_reset(m->cpu, state);
    cpu_run(m->cpu, state);
    trace = testing::internal::GetCapturedStdout();
    m->cpu.hooks = machine_hooks;
    close_disk_drives(*m);
  }
};

std::string fixture(const char* name) { return std::string(KIVO_FIXTURES) + "/" + name; }

bool mtools(const std::string& command) {
  return std::system(("MTOOLS_SKIP_CHECK=1 " + command + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(DiskMachine, CartridgeFormatsAndMovesSectorsThroughTheDiskRom) {
  TempDir dir;
  const std::string image = dir.file("drivea.dsk");
  {
    RunningMachine r;
    ASSERT_TRUE(r.build(fixture("disk_format_cart.bin"), image));
    r.run(600);
    EXPECT_EQ(r.trace,
              "DSKFMT A - format=2\n"
              "WRITE DISK A: 2 sectors starting from 00C8h [buffer at C000h]\n"
              "READ DISK A: 2 sectors starting from 00C8h [buffer at C400h]\n"
              "CHECK DISK A\n"
              "GETDPB A\n"
              "WRITE DISK A: 1 sectors starting from 012Ch [buffer at CA00h]\n");
  }
  const std::vector<uint8_t> disk = read_file(image);
  ASSERT_EQ(disk.size(), 737280u);
  const uint8_t* report = disk.data() + 300 * 512;
  ASSERT_EQ(std::string(report, report + 8), "KIVODISK");
  EXPECT_EQ(report[8] & 0x01, 0) << "DSKFMT succeeded";
  EXPECT_EQ(report[10] & 0x01, 0) << "the write succeeded";
  EXPECT_EQ(report[12], 2);
  EXPECT_EQ(report[13] & 0x01, 0) << "the read succeeded";
  EXPECT_EQ(report[15], 2);
  EXPECT_EQ(report[16], 'P') << "the data came back";
  EXPECT_EQ(report[17] & 0x01, 0);
  EXPECT_EQ(report[19], 0xF9) << "a new disk: the block is rebuilt";
  const std::vector<uint8_t> block(report + 20, report + 38);
  const std::vector<uint8_t> expected = {0xF9, 0x00, 0x02, 0x0F, 0x04, 0x01, 0x02, 0x01, 0x00,
                                         0x02, 0x70, 0x0E, 0x00, 0xC9, 0x02, 0x03, 0x07, 0x00};
  EXPECT_EQ(block, expected);
  for (int i = 0; i < 1024; ++i)
    ASSERT_EQ(disk[200 * 512 + i], static_cast<uint8_t>(7 + 3 * i)) << i;

  // The formatted disk is FAT12 for other tools, and what they store reads back through DSKIO.
  ASSERT_TRUE(mtools("mdir -i '" + image + "' ::"));
  std::vector<uint8_t> content(1000);
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>(i * 13 + 5);
  const std::string file = dir.file("data.bin");
  write_file(file, content);
  ASSERT_TRUE(mtools("mcopy -i '" + image + "' '" + file + "' ::DATA.BIN"));
  {
    RunningMachine r;
    ASSERT_TRUE(r.build(fixture("disk_copy_cart.bin"), image));
    r.run(600);
  }
  const std::vector<uint8_t> copied = read_file(image);
  const uint8_t* copy_report = copied.data() + 402 * 512;
  ASSERT_EQ(std::string(copy_report, copy_report + 8), "KIVOCOPY");
  EXPECT_EQ(copy_report[8] & 0x01, 0);
  EXPECT_EQ(copy_report[10], 2);
  EXPECT_TRUE(std::equal(content.begin(), content.end(), copied.begin() + 400 * 512));
  EXPECT_TRUE(mtools("mdir -i '" + image + "' ::DATA.BIN")) << "the file system is intact";
}

}  // namespace
