// The emulated machine: one object that owns the state of every part of the system.
// Tests make a fresh one; the program makes exactly one.
#pragma once

#include "app/machine_start.h"
#include "app/settings.h"
#include "cpu/cpu.h"
#include "host/host.h"
#include "machine/cartridge.h"
#include "machine/block_store.h"
#include "machine/cassette.h"
#include "machine/disk_image.h"
#include "machine/io_ports.h"
#include "machine/memory_map.h"
#include "machine/scanline.h"
#include "machine/system_roms.h"
#include "sound/sound_driver.h"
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
  const SoundDriver* sound_driver = nullptr;
  HostState host;
  Platform* platform = nullptr;  // the PC the system runs on
  BlockStore blocks;             // every block the slot tables point at
};
