// The Gravis Ultrasound's settings from the environment variable ULTRASND:
// "port,playback DMA,record DMA,GF1 IRQ,MIDI IRQ", the port in hexadecimal.
#pragma once
#include <cstdint>

struct UltrasndSettings {
  uint32_t port = 0;  // 0 when the variable is absent or does not start with a number
  int playback_dma = 1;
  int record_dma = 1;
  int gf1_irq = 11;
  int midi_irq = 5;
};

// Reads the fields in order, as far as they are there: a field that is missing or not a
// number ends the reading, and it and the fields after it keep their defaults. Never reads
// past the string's end; numbers too large for their field saturate. null: all defaults.
UltrasndSettings parse_ultrasnd(const char* text);
