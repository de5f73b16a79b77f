// The Sound Blaster's digital sound processor: reset, the command and data ports and the
// playback engine. A transfer plays blocks of samples that it pulls by DMA as the mixer
// renders them, at the sample rate the commands set, and raises the card's interrupt when
// a block's last sample plays. A transfer starts with the mixer caught up to its command,
// so the DMA position always matches the samples made: sample k of the source takes the
// data the DMA delivers at k's time. The version decides which commands it knows (4.05 by
// default; 2.01 and 3.02 answer as the older cards do, 8-bit only).
#pragma once
#include <cstdint>

struct Dma;
struct Mixer;
struct Pic;

constexpr uint16_t DSP_VERSION_16 = 0x405, DSP_VERSION_PRO = 0x302, DSP_VERSION_2 = 0x201;
constexpr uint8_t DSP_READY = 0xAA;  // what a reset leaves to read

struct SbTransfer {
  bool running = false;  // started and not yet ended by its last block or a reset
  bool sixteen = false;  // 16-bit samples, from the 16-bit channel, acknowledged at base + 0xF
  bool is_signed = false;
  bool stereo = false;
  bool auto_init = false;   // starts the next block at each block end
  bool high_speed = false;  // the older DSPs hear no command until a reset
  bool halted = false;      // paused by a halt command: no data, no block count
  int channel = 0;          // DMA channel
  uint32_t block = 1;       // frames per block
  uint32_t left = 1;        // frames left in the current block
};

struct SbDsp {
  uint16_t version = DSP_VERSION_16;
  bool in_reset = false;
  uint64_t busy_until = 0;  // the write port shows busy after each write
  // Bytes to read, readable from ready_at on (a reset takes a moment to answer).
  uint8_t reply[16] = {};
  int reply_head = 0, reply_count = 0;
  uint64_t ready_at = 0;
  uint8_t last_read = 0xFF;  // what the data port gives when nothing waits
  // The command being collected.
  uint8_t command = 0;
  int params_wanted = 0, params_got = 0;
  uint8_t params[3] = {};
  // Settings.
  uint32_t rate_num = 22050, rate_den = 1;  // samples per second, num / den
  uint16_t block_size = 0x7FF;              // set by 0x48: bytes - 1
  uint8_t test_register = 0;
  bool speaker = false;
  bool irq8 = false, irq16 = false;  // pending, until acknowledged
  SbTransfer transfer;
  // Where it is wired.
  Mixer* mixer = nullptr;
  Dma* dma = nullptr;
  Pic* pic = nullptr;
  int source = -1;  // mixer source
  int irq = 5, dma8 = 1, dma16 = 5;
};

// Wires the DSP to the PC's mixer (its own source on BUS_VOICE, added unless it has one),
// its DMA channels and the interrupt controllers.
void sb_dsp_attach(SbDsp& dsp, Mixer& mixer, Dma& dma, Pic& pic, uint64_t now);
// The reset port (base + 6): 1 then 0 resets.
void sb_dsp_write_reset(SbDsp& dsp, uint8_t value, uint64_t now);
// The command and data port (base + 0xC).
void sb_dsp_write(SbDsp& dsp, uint8_t value, uint64_t now);
uint8_t sb_dsp_write_status(const SbDsp& dsp, uint64_t now);  // bit 7: busy
uint8_t sb_dsp_read_data(SbDsp& dsp, uint64_t now);           // base + 0xA
// Base + 0xE: bit 7 set when a byte waits; the read acknowledges the 8-bit interrupt.
uint8_t sb_dsp_read_status(SbDsp& dsp, uint64_t now);
// Base + 0xF: acknowledges the 16-bit interrupt.
uint8_t sb_dsp_acknowledge16(SbDsp& dsp);

// Plays what is due by `now`: the block ends it reaches raise the interrupt.
void sb_dsp_update(SbDsp& dsp, uint64_t now);
// The clock of the next block end (NO_EVENT when no transfer can reach one).
uint64_t sb_dsp_next_event(const SbDsp& dsp);
// The DMA's and the memory's sync: makes the samples due before `now` with the data as it is.
void sb_dsp_sync(void* dsp, uint64_t now);
void sb_dsp_render(void* dsp, uint64_t first, int count, int16_t* out);
