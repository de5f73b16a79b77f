// The Sound Blaster 16: its DSP and its mixer chip at the base port (0x220 by default).
// base + 4/5 mixer index and data, + 6 DSP reset, + 0xA read data, + 0xC command and write
// status, + 0xE read status (acknowledges the 8-bit interrupt), + 0xF acknowledges the
// 16-bit interrupt. Base + 0..3 and + 8/9, the OPL's mirrors, are left to the OPL card.
// Answering as a DSP older than 3.00 the card is a Sound Blaster 2.0: no mixer chip.
#pragma once
#include <cstdint>

#include "pc/sb16_dsp.h"
#include "pc/sb16_mixer.h"

class Pc;

struct Sb16Config {
  uint16_t port = 0x220;
  int irq = 5;
  int dma8 = 1, dma16 = 5;  // a 16-bit channel of 0..3 carries 16-bit samples as byte pairs
  uint16_t version = DSP_VERSION_16;
};

struct Sb16 {
  Sb16Config config;
  SbDsp dsp;
  SbMixerChip chip;
  bool installed = false;
};

// Puts the card on the bus, as it is after power-on; called again, it moves the card to the
// new settings. A port, line or channel the card cannot be set to is taken as the default;
// the result is false when any was.
bool sb16_install(Pc& pc, const Sb16Config& config = {});
