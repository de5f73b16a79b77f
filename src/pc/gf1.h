// The Gravis Ultrasound's GF1: up to 32 wavetable voices playing 8- or 16-bit samples from
// the card's own DRAM, with a logarithmic volume (and volume ramps) and a 16-step pan each.
// The card's output rate is 617400 / n Hz for n active voices (14 to 32), so the mixer
// source changes rate when the active-voice register does. Voice interrupts are latched in
// the status registers but never raised on the interrupt line.
#pragma once
#include <cstdint>
#include <vector>

class Pc;
struct Mixer;

constexpr uint16_t GF1_DEFAULT_BASE = 0x240;
constexpr uint32_t GF1_ADDRESS_SPACE = 1u << 20;  // 20-bit DRAM addresses: they wrap at 1 MB
constexpr uint32_t GF1_DEFAULT_DRAM = GF1_ADDRESS_SPACE;
constexpr uint32_t GF1_VOICE_CLOCK = 617400;      // output rate times active voices
constexpr int GF1_VOICES = 32;
constexpr int GF1_MIN_VOICES = 14;
constexpr int GF1_CHUNK = 256;                     // frames mixed at a time
constexpr int GF1_FRACTION_BITS = 9;               // voice addresses are 20.9 fixed point

// Voice and volume-ramp control bits (registers 0x00 and 0x0D).
constexpr uint8_t GF1_STOPPED = 0x01, GF1_STOP = 0x02, GF1_WIDE = 0x04, GF1_LOOP = 0x08,
                  GF1_BIDIRECTIONAL = 0x10, GF1_IRQ_ENABLE = 0x20, GF1_BACKWARDS = 0x40,
                  GF1_IRQ_PENDING = 0x80;
constexpr uint8_t GF1_ROLLOVER = 0x04;  // ramp control: a voice without a loop plays on past its end

struct Gf1Voice {
  uint8_t control = GF1_STOPPED | GF1_STOP;
  uint16_t frequency = 0;                   // step in 1/1024 samples (bit 0 unused)
  int32_t start = 0, end = 0, position = 0;  // 20.9 sample addresses
  uint8_t ramp_rate = 0, ramp_start = 0, ramp_end = 0;
  uint8_t ramp_control = GF1_STOPPED | GF1_STOP;
  uint16_t volume = 0;                      // 12-bit logarithmic level in bits 15-4
  uint8_t pan = 7;                          // 0 left, 7 centre, 15 right
  uint16_t ramp_wait = 1;                   // samples to the next ramp step
};

struct Gf1 {
  Mixer* mixer = nullptr;
  int source = -1;
  uint16_t base = 0;
  uint32_t dram_size = 0;     // bytes fitted; above that nothing holds data (reads give 0)
  std::vector<uint8_t> dram;  // the whole address space, so voices never read outside it
  Gf1Voice voice[GF1_VOICES];
  uint8_t active_voices = 0xC0 | (GF1_MIN_VOICES - 1);  // register 0x0E
  uint8_t reset = 0;          // register 0x4C: bit 0 run, bit 1 DAC on, bit 2 interrupts on
  uint8_t mix_control = 0x03;  // line in and output off
  uint8_t dma_latch = 0, irq_latch = 0, register_control = 0, midi_control = 0;
  uint8_t voice_select = 0, register_select = 0;
  uint8_t dma_control = 0, timer_control = 0, timer1 = 0, timer2 = 0;
  uint8_t sample_rate = 0, sample_control = 0, joystick_trim = 0;
  uint16_t dma_address = 0;
  uint32_t dram_address = 0;  // registers 0x43 (bits 15-0) and 0x44 (bits 19-16)
  int32_t mix[GF1_CHUNK * 2] = {};
};

// Puts the card on the bus at `base` (base..base+0xF and base+0x100..base+0x107) with
// `dram_bytes` of DRAM fitted (at most 1 MB), and its voices on the mixer. Once per Pc.
void gf1_install(Pc& pc, uint16_t base = GF1_DEFAULT_BASE, uint32_t dram_bytes = GF1_DEFAULT_DRAM);
// The active voices, 14..32 (the output rate is GF1_VOICE_CLOCK / this).
int gf1_voice_count(const Gf1& gf1);
// The mixer's render function: `count` stereo frames at the card's rate.
void gf1_render(void* context, uint64_t first, int count, int16_t* out);
