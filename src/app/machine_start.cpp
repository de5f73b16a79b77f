#include "app/machine_start.h"

#include <csignal>
#include <cstdio>

#include "machine/machine.h"
#include "machine/sound_log_hook.h"

// Set from a signal handler that arrives before cpu_run has set cpu_running.
static volatile std::sig_atomic_t quit_before_run = 0;

void request_quit(Machine& m) {
  quit_before_run = 1;
  m.cpu.cpu_running = 0;
}

static int clamp(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

void clamp_machine_settings(Machine& m) {
  Settings& s = m.settings;
  // 1: CPU speed and the cycle budget of a tick (a third of a scanline).
  s.cpuspeed = clamp(s.cpuspeed, 10, 1000);
  if (s.ifreq <= 0) s.ifreq = 50;
  m.cpu.cycles_per_tick = tick_cycles(s.cpuspeed, s.ifreq);
  m.cpu.report_illegal_ops = s.report_illegal_ops;
  // 2
  s.linedelay = clamp(s.linedelay, 0, 212);
  if (s.model > 2) s.model = 2;
  // 3: memory sizes valid for the model, else the model's own default.
  bool msx1 = s.model == 0;
  if (s.ram < (msx1 ? 4 : 8) || s.ram > 256) s.ram = msx1 ? 4 : 8;
  if (s.vram < (msx1 ? 2 : 4) || s.vram > 16) s.vram = msx1 ? 2 : 8;
}

void machine_start(Machine& m) {
  clamp_machine_settings(m);  // 1-3
  // 4
  if (!allocate_empty_page(m)) return;
  // 5
  if (!vdp_allocate_vram(m)) return;
  // 6
  if (!allocate_ram(m)) return;
  // 7
  if (!load_system_roms(m)) return;
  // 8
  if (!patch_bios(m)) return;
  // 9
  if (!load_cartridges(m)) return;
  // 10
  load_cmos(m);
  // 11
  load_disk_rom(m);
  // 12
  load_optional_roms(m);
  // 13
  load_font(m);
  // 14
  open_printer(m);
  // 15
  open_serial(m);
  // 16
  open_sound_log(m);
  // 17
  open_disk_drives(m);
  // 18
  open_tape(m);
  // 19
  init_memory_mappers(m);
  // 20
  init_device_registers(m);

  // 21
  if (!host_start(m)) return;
  // 22
  m.startup.host_started = true;
  if (m.sound_driver && m.sound_driver->on_psg)
    for (uint8_t reg = 0; reg < 16; ++reg) m.sound_driver->on_psg(m, reg, m.io.psg_registers[reg]);
  screen_mode_init(m);

  // 23
  if (quit_before_run) return;
  CpuState state{};
  cpu_reset(m.cpu, state);
  m.startup.exit_pc = cpu_run(m.cpu, state);
}

void machine_stop(Machine& m) {
  // 1
  if (m.startup.host_started) {
    host_stop(m);
    m.startup.host_started = false;
    if (m.settings.verbose) std::printf("EXITED at PC = %Xh.\n", m.startup.exit_pc);
  }
  // 2: VRAM (video room)
  release_machine_memory(m);
  // 3
  save_cmos(m);
  // 4
  close_sound_log(m);
  tape_close(m);
  close_disk_drives(m);
  close_printer_and_serial(m);
  quit_before_run = 0;
  std::fflush(stdout);
}

void machine_reset(Machine& m, bool hard) {
  if (hard) {
    select_slots(m.memory, 0);
    write_secondary_slot(m.memory, 0);
    vdp_reset(m);
    psg_reset_registers(m.io);
    clear_ram(m.memory);
  }
  cpu_reset(m.cpu, m.cpu.state);
}
