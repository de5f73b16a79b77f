// The PSG as the drivers hear it: each register write decoded once into tone and noise
// periods, mixer switches, volumes and the envelope generator, which the active driver then
// plays through its channel operations. The envelope is stepped by the driver (from the
// timer interrupt, or from its own interrupt at its own rate).
#pragma once
#include <cstdint>

#include "sound/channel_ops.h"

struct PsgState {
  uint8_t regs[14] = {};  // as kept: coarse tunes 4 bits, noise period and volumes 5, shape 4
  uint16_t period[PSG_CHANNELS] = {};  // tone periods of A-C, then the noise period three times
  int volume[PSG_CHANNELS] = {};       // the channel operations' volume last given
  bool enabled[PSG_CHANNELS] = {};     // mixer switches (register 7)
  uint8_t shape = 0;
  uint16_t envelope_period = 1;        // 0 counts as 1
  bool period_written = false;         // until then the rate stays 0: no envelope moves
  bool envelope_active[3] = {};
  uint32_t phase[3] = {};              // 16.16 sub-steps since the channel's envelope started

  // The driver's envelope clock: its rate limit and how often it steps the envelope.
  uint32_t rate_limit = 0xF0000;
  uint32_t steps_per_second = TIMER_STEPS_PER_SECOND;
  uint32_t rate = 0;      // 16.16 sub-steps added per step
  uint32_t too_fast = 0;  // by how much the rate exceeded the limit

  static constexpr uint32_t TIMER_STEPS_PER_SECOND = 291;
};

// A write of `value` to register `reg` (0-15; 14 and 15 change nothing).
void psg_decode(PsgState& psg, uint8_t reg, uint8_t value);
// Plays what a write to `reg` changed through the driver's operations.
void psg_apply(const PsgState& psg, uint8_t reg, Machine& m, const ChannelOps& ops);
// Sets the driver's envelope clock; the rate follows at once.
void psg_set_envelope_clock(PsgState& psg, uint32_t rate_limit, uint32_t steps_per_second);
// One step of each running envelope; changed levels go to the driver's volume operation.
void psg_envelope_step(PsgState& psg, Machine& m, const ChannelOps& ops);
