// The table of operations every host sound driver provides.
#pragma once
#include <cstdint>

struct Machine;

// Every operation gets the machine, whose platform reaches the PC sound hardware.
struct SoundDriver {
  int (*init)(Machine& m, int flags);
  void (*shutdown)(Machine& m);
  void (*resume)(Machine& m);
  void (*pause)(Machine& m);
  void (*toggle)(Machine& m);
  void (*on_psg)(Machine& m, uint8_t reg, uint8_t value);
  void (*on_scc)(Machine& m, uint8_t offset, uint8_t value);
  void (*on_opll)(Machine& m, uint8_t reg, uint8_t value);
  void (*tick)(Machine& m);
  void (*volume_down)(Machine& m);
  void (*volume_up)(Machine& m);
  void (*key_click)(Machine& m, int level);
};

// The flags handed to init.
namespace sound_init {
enum : int { FLAG_SCC = 0x01, FLAG_FM_OPL = 0x02, FLAG_FM_MIDI = 0x04 };
}
