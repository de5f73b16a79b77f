// C-BIOS draws its start-up logo and then its text screen through the frame schedule and the
// renderers: the frames are presented and the picture shows what the program put in VRAM.
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "../machine/rom_files.h"
#include "machine/machine.h"
#include "picture_fixture.h"

namespace {

struct TickBudget {
  Machine* m;
  long ticks_left;
};
TickBudget* run = nullptr;

int counted_tick(void* context) {
  if (--run->ticks_left <= 0) run->m->cpu.cpu_running = 0;
  return scanline_tick(*static_cast<Machine*>(context));
}

// An MSX2 on C-BIOS, run for `frames` frames of emulated time.
std::unique_ptr<Machine> run_cbios(const rom_files::TempDir& empty_dir, int frames) {
  auto m = std::make_unique<Machine>();
  m->settings.verbose = 0;
  m->settings.sync = 0;
  m->settings.uperiod = 1;
  m->settings.model = 1;
  m->settings.ram = 8;
  m->settings.vram = 8;
  for (int rom = 0; rom < SYSTEM_ROM_COUNT; ++rom) m->settings.rom_files[rom] = empty_dir.file(system_rom_names[rom]);
  for (auto& name : m->settings.cartridge) name = empty_dir.file("none.rom");
  m->settings.font = empty_dir.file("none.fnt");
  bool built = allocate_empty_page(*m) && vdp_allocate_vram(*m) && allocate_ram(*m) && load_system_roms(*m) &&
               patch_bios(*m) && load_cartridges(*m);
  EXPECT_TRUE(built);
  if (!built) return m;
  init_memory_mappers(*m);
  init_device_registers(*m);
  screen_mode_init(*m);
  TickBudget r{m.get(), long(frames) * 314 * 3};
  run = &r;
  m->cpu.hooks.scanline_tick = counted_tick;
  CpuState state{};
  cpu_reset(m->cpu, state);
  cpu_run(m->cpu, state);
  run = nullptr;
  return m;
}

// Host indices that appear in the picture rows.
std::set<uint8_t> picture_colours(const Machine& m) {
  std::set<uint8_t> colours;
  int lines = (m.vdp.regs[9] & 0x80) ? 212 : 192;
  const uint8_t* p = m.render.screen_buffer + PICTURE_TOP * m.render.buffer_width;
  for (int i = 0; i < lines * m.render.buffer_width; ++i) colours.insert(p[i]);
  return colours;
}

}  // namespace

TEST(CbiosPicture, LogoThenTextScreen) {
  rom_files::TempDir empty_dir;
  // The logo, a few dozen frames in: a bitmap or pattern picture of many colours.
  auto logo = run_cbios(empty_dir, 80);
  EXPECT_GE(logo->render.frames_presented, 79u);
  EXPECT_NE(logo->vdp.regs[1] & 0x40, 0);
  EXPECT_NE(logo->vdp.screen_mode, 0);
  write_picture_png(*logo, "cbios_logo");
  EXPECT_GE(picture_colours(*logo).size(), 6u);

  // Later its message that no cartridge was found, in 32 columns of graphic 1: two colours,
  // text and backdrop.
  auto text = run_cbios(empty_dir, 300);
  EXPECT_EQ(text->vdp.screen_mode, 1);
  write_picture_png(*text, "cbios_text");
  EXPECT_EQ(picture_colours(*text).size(), 2u);
}
