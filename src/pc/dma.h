// The two 8237 DMA controllers of an AT. Channels 0-3 move bytes (ports 0x00-0x0F);
// channels 4-7 move words (0xC0-0xDE, word addresses and word counts), channel 4 being the
// cascade of the first controller. The page registers (0x81-0x8F) give the address bits
// above 16, above 17 for words. Only memory-to-device transfers carry data: a card pulls
// what it plays with dma_read as it renders, so before a port access shows or changes a
// channel (and before the CPU writes memory) the card is told to bring itself up to now.
#pragma once
#include <cstddef>
#include <cstdint>

class Pc;

constexpr int DMA_CHANNELS = 8;

// The card on a channel's request line: brings its transfers up to `now`.
using DmaSync = void (*)(void* card, uint64_t now);

struct DmaChannel {
  uint16_t base_address = 0, base_count = 0;  // as programmed; auto-initialisation reloads them
  uint16_t address = 0, count = 0;            // current; count is the transfers left, minus 1
  uint8_t mode = 0;
  bool masked = true;
  bool terminal = false;  // reached its terminal count since the status was read
  DmaSync sync = nullptr;
  void* card = nullptr;
};

struct DmaController {
  bool high_byte = false;  // the byte pointer flip-flop
  uint8_t command = 0;
  uint8_t request = 0;
};

struct Dma {
  DmaChannel channel[DMA_CHANNELS];
  DmaController controller[2];
  uint8_t page[16] = {};  // ports 0x80..0x8F
  const uint8_t* memory = nullptr;
  uint32_t memory_size = 0;
};

// Puts both controllers and the page registers on the bus, reading from the PC's memory.
void dma_install(Pc& pc);
// Connects a card to a channel's request line (0..7).
void dma_connect(Dma& dma, int channel, DmaSync sync, void* card);
// Brings every connected card up to `now` (memory is about to change).
void dma_sync(Dma& dma, uint64_t now);
// Whether the channel moves data to a device now: unmasked, its controller enabled.
bool dma_ready(const Dma& dma, int channel);
// Moves up to `bytes` from memory to the device on `channel` (whole words on channels 4-7)
// into `out`; returns the bytes moved, fewer when the channel stopped or is not ready. A
// channel that is not set to read memory moves 0xFF, what a floating bus gives.
size_t dma_read(Dma& dma, int channel, uint8_t* out, size_t bytes);
// The physical address the channel transfers next.
uint32_t dma_address(const Dma& dma, int channel);

uint8_t dma_read_port(Dma& dma, uint16_t port, uint64_t now);
void dma_write_port(Dma& dma, uint16_t port, uint8_t value, uint64_t now);
