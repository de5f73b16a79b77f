// The EMU8000 of the Sound Blaster AWE32: 32 voices looping 16-bit samples from sound
// memory at 44.1 kHz, each with a pitch (0xE000 plays at 44100 samples a second, 4096 to the
// octave), an attenuation, a pan and reverb and chorus sends. It answers on three pairs of
// 16-bit ports (base, base + 0x400, base + 0x800). The chip comes up initialised (as the
// card's set-up program leaves it), with its RAM from word 0x200000; below lies the sound
// ROM, which this card does not hold (it reads as zero, as does RAM beyond the size fitted).
// Sound memory is reached through voices set up as transfer channels, one direction each.
// The envelope registers are kept as written; a voice holds the sustain level of its
// volume envelope. Filters and LFOs are stored, not applied. Output goes on the mixer's FM
// bus, whose gain the Sound Blaster's mixer chip sets.
#pragma once
#include <cstdint>
#include <vector>

#include "pc/wave_effects.h"

class Pc;
struct Mixer;

constexpr uint16_t EMU8000_DEFAULT_BASE = 0x620;
constexpr int EMU8000_VOICES = 32;
constexpr uint32_t EMU8000_RAM_START = 0x200000;    // word address
constexpr uint32_t EMU8000_DEFAULT_WORDS = 0x40000;  // 512 KB, as the AWE32 came
constexpr uint32_t EMU8000_MAX_WORDS = 0xE00000;     // to the top of the 24-bit address space
constexpr uint32_t EMU8000_RATE = 44100;
constexpr int EMU8000_CHUNK = 256;  // frames mixed at a time

struct Emu8000Voice {
  // The registers as written. Data port 0 has eight 32-bit registers; ports 1 and 2 hold
  // registers 0-3 as the low and high words of 32-bit ones, and four 16-bit registers 4-7
  // each; port 3 has eight 16-bit registers.
  uint32_t port0[8] = {};
  uint32_t port12[4] = {};
  uint16_t port1[4] = {}, port2[4] = {};
  uint16_t port3[8] = {};
  // What plays, decoded from them.
  uint32_t address = 0;   // current sample, 24-bit word address
  uint32_t fraction = 0;  // towards the next, 16 bits
  uint32_t step = 0;      // samples per output sample, 16.16
  uint32_t loop_start = 0, loop_end = 0;
  int32_t left = 0, right = 0, reverb = 0, chorus = 0;  // gains, 1.15
  bool transfer = false;  // a sound-memory transfer channel: it does not play
};

struct Emu8000 {
  Mixer* mixer = nullptr;
  int source = -1;
  uint16_t base = 0;
  uint32_t words = 0;          // RAM fitted, in 16-bit words
  std::vector<int16_t> memory;
  Emu8000Voice voice[EMU8000_VOICES];
  uint16_t pointer = 0;        // register number << 5 | voice
  uint32_t read_address[2] = {}, write_address[2] = {};  // left and right transfer pointers
  uint16_t configuration[3] = {0x0059, 0x0003, 0x0000};
  int reading_channels = 0, writing_channels = 0;
  uint8_t write_low = 0, read_high = 0;  // byte accesses: the other half of the word
  int effects_tail = 0;        // samples the effects still ring after the last send
  int32_t mix[EMU8000_CHUNK * 2] = {};
  int32_t reverb_send[EMU8000_CHUNK] = {}, chorus_send[EMU8000_CHUNK] = {};
  Reverb reverb;
  Chorus chorus;
};

// Puts the chip on the bus at `base` with `memory_words` of RAM (at most EMU8000_MAX_WORDS)
// and its output on the mixer. Once per Pc.
void emu8000_install(Pc& pc, uint16_t base = EMU8000_DEFAULT_BASE, uint32_t memory_words = EMU8000_DEFAULT_WORDS);
// The mixer's render function: `count` stereo frames at 44.1 kHz.
void emu8000_render(void* context, uint64_t first, int count, int16_t* out);
