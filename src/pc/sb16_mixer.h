// The Sound Blaster 16's mixer chip: an index port and a data port over its registers. The
// levels of 0x30-0x35 (master, voice, FM; left and right; the high five bits, 2 dB steps
// from -62 dB, 0 heard as off) set the PC mixer's gains of the card's own DSP (BUS_VOICE) and
// of the synthesisers on its FM input (BUS_FM). The Sound Blaster Pro's four-bit registers
// (0x22 master, 0x04 voice, 0x26 FM, 0x28 CD, 0x2E line) read and write the same levels.
#pragma once
#include <cstdint>

struct Mixer;

struct SbMixerChip {
  uint8_t index = 0;
  uint8_t reg[256] = {};
};

// The levels after a reset (a write to register 0), as the card has them at power-on.
void sb_mixer_reset(SbMixerChip& chip);
uint8_t sb_mixer_read(const SbMixerChip& chip, uint8_t reg);
void sb_mixer_write(SbMixerChip& chip, uint8_t reg, uint8_t value);
// The bus gains the chip's levels give, heard from `now` on.
void sb_mixer_apply(const SbMixerChip& chip, Mixer& mixer, uint64_t now);
