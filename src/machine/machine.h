// The emulated machine: one object that owns the state of every part of the system.
// Tests make a fresh one; the program makes exactly one.
#pragma once

#include "machine/machine_start.h"
#include "machine/settings.h"
#include "cpu/cpu.h"
#include "host/host.h"
#include "machine/cartridge.h"
#include "machine/block_store.h"
#include "machine/cassette.h"
#include "machine/disk_image.h"
#include "machine/io_ports.h"
#include "machine/machine_start.h"
#include "machine/memory_map.h"
#include "machine/scanline.h"
#include "machine/settings.h"
#include "machine/system_roms.h"
#include "sound/sound_driver.h"
#include "sound/sound_state.h"
#include "soundlog/sound_log.h"
#include "video/command_engine.h"
#include "video/display.h"
#include "video/frame_schedule.h"
#include "video/render.h"
#include "video/vdp.h"

class Platform;

struct Machine {
  // Wires the CPU to this machine's memory map and devices.
  Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  Settings settings;
  StartupState startup;
  Cpu cpu;
  MemoryMap memory;
  IoState io;
  CartridgeState cartridges;
  SystemRomState roms;
  ScanlineState timing;
  VdpState vdp;
  CommandState commands;
  FrameState frame;
  RenderState render;
  DisplayState display;
  DiskState disks;
  TapeState tape;
  SoundLog sound_log;
  SoundState sound;
  const SoundDriver* sound_driver = nullptr;
  HostState host;
  Platform* platform = nullptr;  // the PC the system runs on
  BlockStore blocks;             // every block the slot tables point at
};

// Calls one operation of the active sound driver; there is none before host start-up.
template <typename... Params, typename... Args>
inline void sound_call(Machine& m, void (*SoundDriver::*op)(Machine&, Params...), Args... args) {
  const SoundDriver* driver = m.sound_driver;
  if (driver && driver->*op) (driver->*op)(m, Params(args)...);
}

// Start-up steps of the machine around the CPU, in the order machine_start calls them.
// Each prints its own messages ("FAILED" included); false ends the start-up.
bool allocate_empty_page(Machine& m);     // every slot page, segment and block entry: empty
bool allocate_ram(Machine& m);            // Settings.ram segments of 16 KB, zero-filled
bool load_cartridges(Machine& m);         // Settings.cartridge A and B into slots 1 and 2
void open_printer(Machine& m);            // "-printer": a file, else standard output
void open_serial(Machine& m);             // "-serial": one file for both ways, else stdin/stdout
void init_memory_mappers(Machine& m);     // slot registers and mapper at power-on
void init_device_registers(Machine& m);   // VDP, PSG, PPI, RTC and the input rows
// Empty page, RAM and power-on slots: a working memory map without ROMs, for tests and
// tools that need no full start-up.
bool build_bare_memory(Machine& m);

// Stopping and resetting.
void release_machine_memory(Machine& m);  // every block; the tables point at nothing after
void close_printer_and_serial(Machine& m);
