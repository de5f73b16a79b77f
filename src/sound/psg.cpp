#include "sound/psg.h"

namespace {

constexpr uint64_t ENVELOPE_RATE_NUMERATOR = 50363340;  // 16.16 sub-steps a second at period 1
constexpr int TOO_FAST_LEVEL = 24;

bool repeating(uint8_t shape) { return shape == 8 || shape == 10 || shape == 12 || shape == 14; }

void update_rate(PsgState& psg) {
  uint64_t rate = ENVELOPE_RATE_NUMERATOR / psg.envelope_period;
  // A driver stepping at another rate than the timer's scales the rate to its own steps.
  rate = rate * PsgState::TIMER_STEPS_PER_SECOND / psg.steps_per_second;
  if (rate > psg.rate_limit) {
    psg.too_fast = uint32_t(rate - psg.rate_limit);
    psg.rate = psg.rate_limit;
  } else {
    psg.too_fast = 0;
    psg.rate = uint32_t(rate);
  }
}

// The level of an envelope n sub-steps in, by shape; clears `running` when it has ended.
// Repeating shapes fold n (and the phase with it) back into their cycle.
int envelope_level(uint8_t shape, int& n, uint32_t& phase, bool& running) {
  auto fold = [&](int cycle) {
    while (n > cycle) {
      n -= cycle;
      phase -= uint32_t(cycle) << 16;
    }
  };
  switch (shape) {
    case 8: fold(30); return 30 - n;
    case 10: fold(60); return n > 30 ? n - 30 : 30 - n;
    case 12: fold(30); return n;
    case 14: fold(60); return n > 30 ? 60 - n : n;
    case 11:
      if (n <= 30) return 30 - n;
      running = false;
      return 30;
    case 13:
      if (n <= 30) return n;
      running = false;
      return 30;
    case 4: case 5: case 6: case 7: case 15:
      if (n <= 30) return n;
      running = false;
      return 0;
    default:  // 0-3 and 9: decay, then silence
      if (n <= 29) return 30 - n;
      running = false;
      return 0;
  }
}

}  // namespace

void psg_decode(PsgState& psg, uint8_t reg, uint8_t value) {
  if (reg > 13) return;
  switch (reg) {
    case 0: case 2: case 4:
      psg.regs[reg] = value;
      psg.period[reg / 2] = uint16_t(value + 256 * psg.regs[reg + 1]);
      return;
    case 1: case 3: case 5:
      psg.regs[reg] = value & 0x0F;
      psg.period[reg / 2] = uint16_t(256 * psg.regs[reg] + psg.regs[reg - 1]);
      return;
    case 6:
      psg.regs[6] = value & 0x1F;
      for (int c = 3; c < PSG_CHANNELS; ++c) psg.period[c] = psg.regs[6];
      return;
    case 7:
      psg.regs[7] = value;
      for (int c = 0; c < PSG_CHANNELS; ++c) psg.enabled[c] = !(value & (1 << c));
      return;
    case 8: case 9: case 10: {
      const int c = reg - 8;
      const uint8_t v = value & 0x1F;
      psg.regs[reg] = v;
      int start;
      if (v & 0x10) {
        psg.envelope_active[c] = true;
        psg.phase[c] = 0;
        start = (psg.shape & 0x04) ? 1 : 15;
      } else {
        psg.envelope_active[c] = false;
        start = v & 0x0F;
      }
      psg.volume[c] = psg.volume[c + 3] = start;
      return;
    }
    case 11: case 12:
      psg.regs[reg] = value;
      psg.envelope_period = uint16_t(psg.regs[11] + 256 * psg.regs[12]);
      if (psg.envelope_period == 0) psg.envelope_period = 1;
      psg.period_written = true;
      update_rate(psg);
      return;
    case 13:
      psg.regs[13] = value & 0x0F;
      psg.shape = psg.regs[13];
      return;
    default: return;
  }
}

void psg_apply(const PsgState& psg, uint8_t reg, Machine& m, const ChannelOps& ops) {
  switch (reg) {
    case 0: case 1: case 2: case 3: case 4: case 5:
      ops.period(m, reg / 2, psg.period[reg / 2]);
      return;
    case 6:
      for (int c = 3; c < PSG_CHANNELS; ++c) ops.period(m, c, psg.period[c]);
      return;
    case 7:
      for (int c = 0; c < PSG_CHANNELS; ++c) ops.enable(m, c, psg.enabled[c]);
      return;
    case 8: case 9: case 10:
      ops.volume(m, reg - 8, psg.volume[reg - 8]);
      ops.volume(m, reg - 5, psg.volume[reg - 5]);
      return;
    default: return;  // the envelope period and shape change what the next steps do
  }
}

void psg_set_envelope_clock(PsgState& psg, uint32_t rate_limit, uint32_t steps_per_second) {
  psg.rate_limit = rate_limit;
  psg.steps_per_second = steps_per_second ? steps_per_second : PsgState::TIMER_STEPS_PER_SECOND;
  if (psg.period_written) update_rate(psg);
}

void psg_envelope_step(PsgState& psg, Machine& m, const ChannelOps& ops) {
  for (int c = 0; c < 3; ++c) {
    const uint32_t old = psg.phase[c] >> 16;
    psg.phase[c] = (psg.phase[c] + psg.rate) & 0x7FFFFFFF;
    int n = int(psg.phase[c] >> 16);
    if (uint32_t(n) == old || !psg.envelope_active[c]) continue;
    bool running = true;
    int level = envelope_level(psg.shape, n, psg.phase[c], running);
    if (repeating(psg.shape) && psg.too_fast) level = TOO_FAST_LEVEL;
    psg.envelope_active[c] = running;
    const int volume = (running || level != 0) ? -1 - level : 0;
    psg.volume[c] = psg.volume[c + 3] = volume;
    ops.volume(m, c, volume);
    ops.volume(m, c + 3, volume);
  }
}
