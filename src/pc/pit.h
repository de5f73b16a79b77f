// The 8254 interval timer: channel 0 raises IRQ 0 at its rate, channel 2 makes the
// speaker's square wave while port 0x61 bit 0 gates it. Times are in timer clocks.
#pragma once
#include <cstdint>

struct PitChannel {
  uint32_t reload = 65536;  // the count; 0 written means 65536
  uint8_t mode = 3;
  uint8_t access = 3;       // 1 low byte, 2 high byte, 3 low then high
  bool high_byte_next = false;
  bool read_high_next = false;
  uint8_t low_written = 0;
  bool latched = false;
  uint16_t latch = 0;
  uint64_t start = 0;       // clock at which the current count was loaded
};

struct Pit {
  PitChannel channel[3];
  bool gate2 = false;       // port 0x61 bit 0
  uint64_t next_irq0 = 65536;
};

struct Pic;

void pit_reset(Pit& pit);
uint8_t pit_read(Pit& pit, uint16_t port, uint64_t now);
void pit_write(Pit& pit, uint16_t port, uint8_t value, uint64_t now);
void pit_set_gate2(Pit& pit, bool gate, uint64_t now);
// Channel 2's output at clock `t` (high while the gate is low, as on the chip).
bool pit_channel2_output(const Pit& pit, uint64_t t);
constexpr uint64_t PIT_MAX_BACKLOG = 64;  // periods of channel 0 caught up after a stall

// Raises IRQ 0 when channel 0 has counted down by `now`; the next period counts from the
// end of this one.
void pit_update(Pit& pit, Pic& pic, uint64_t now);
