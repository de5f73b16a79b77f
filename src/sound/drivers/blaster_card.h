// Talking to a Sound Blaster: the DSP's reset, read and write handshakes, its version, the
// mixer chip of the Pro and 16, and the PC's DMA controller that feeds the DSP. The Sound
// Blaster driver and the AWE32 driver both detect the card through it.
#pragma once
#include <cstdint>

class Platform;
struct BlasterSettings;

struct BlasterCard {
  uint16_t port = 0;
  int version = 0;   // major x 256 + minor
  bool pro = false;  // 3.00 and up: a mixer chip
  bool sb16 = false;  // 4.00 and up: 16-bit output
  int dma = 0;       // the 16-bit channel on a 16, else the 8-bit one
  int irq = 0;
  int vector = 0;    // 8 + IRQ, or 0x68 + IRQ above 7
  bool ready = false;  // detected and reset
};

// Finds the DSP the environment names. False when the port is 0, the IRQ or the DMA channel
// is not one the card can have, the DSP does not answer its reset, or it is older than 2.00.
bool blaster_detect(Platform& pc, const BlasterSettings& b, BlasterCard& card);

int dsp_read(Platform& pc, const BlasterCard& card);  // -1 when nothing arrives in time
bool dsp_write(Platform& pc, const BlasterCard& card, uint8_t value);
bool dsp_reset(Platform& pc, const BlasterCard& card);
void mixer_write(Platform& pc, const BlasterCard& card, uint8_t reg, uint8_t value);
uint8_t mixer_read(Platform& pc, const BlasterCard& card, uint8_t reg);

// The mixer settings the drivers use, in the register layout of the card at hand.
void set_master_volume(Platform& pc, const BlasterCard& card, int volume);  // 0-15
void set_voice_volume(Platform& pc, const BlasterCard& card, int left, int right);
void set_fm_volume(Platform& pc, const BlasterCard& card, int left, int right);

// The three settings a driver changes, saved to be put back at shutdown.
struct SavedMixer {
  uint8_t values[6] = {};
};
SavedMixer save_mixer(Platform& pc, const BlasterCard& card);
// What a driver sets up on a card with a mixer chip: the settings saved, then the FM and
// voice inputs at full level and the master volume at `volume`.
SavedMixer start_mixer(Platform& pc, const BlasterCard& card, int volume);
void restore_mixer(Platform& pc, const BlasterCard& card, const SavedMixer& saved);

// One DMA channel, single transfers from memory to the card, auto-initialised over `bytes`
// from the linear address `linear`.
void dma_program(Platform& pc, int channel, uint32_t linear, uint32_t bytes);
void dma_mask(Platform& pc, int channel);
uint32_t dma_remaining(Platform& pc, int channel);  // in bytes
