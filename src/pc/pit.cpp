#include "pc/pit.h"

#include "pc/pic.h"

namespace {

uint16_t current_count(const PitChannel& ch, uint64_t now) {
  const uint64_t elapsed = (now - ch.start) % ch.reload;
  return uint16_t(ch.reload - elapsed);
}

void load_count(Pit& pit, int index, uint32_t value, uint64_t now) {
  PitChannel& ch = pit.channel[index];
  ch.reload = value ? value : 65536;
  ch.start = now;
  if (index == 0) pit.next_irq0 = now + ch.reload;
}

void write_control(Pit& pit, uint8_t value, uint64_t now) {
  const int index = value >> 6;
  if (index == 3) return;  // read-back: not used here
  PitChannel& ch = pit.channel[index];
  const uint8_t access = (value >> 4) & 3;
  if (access == 0) {  // counter latch
    ch.latch = current_count(ch, now);
    ch.latched = true;
    ch.read_high_next = false;
    return;
  }
  ch.access = access;
  ch.mode = (value >> 1) & 7;
  if (ch.mode > 5) ch.mode -= 4;
  ch.high_byte_next = false;
  ch.read_high_next = false;
  ch.latched = false;
}

}  // namespace

void pit_reset(Pit& pit) {
  pit = Pit{};
  pit.next_irq0 = pit.channel[0].reload;
}

uint8_t pit_read(Pit& pit, uint16_t port, uint64_t now) {
  const int index = port & 3;
  if (index == 3) return 0xFF;
  PitChannel& ch = pit.channel[index];
  const uint16_t count = ch.latched ? ch.latch : current_count(ch, now);
  uint8_t value;
  if (ch.access == 1) {
    value = uint8_t(count);
  } else if (ch.access == 2) {
    value = uint8_t(count >> 8);
  } else {
    value = ch.read_high_next ? uint8_t(count >> 8) : uint8_t(count);
    ch.read_high_next = !ch.read_high_next;
    if (ch.read_high_next) return value;
  }
  ch.latched = false;
  return value;
}

void pit_write(Pit& pit, uint16_t port, uint8_t value, uint64_t now) {
  const int index = port & 3;
  if (index == 3) {
    write_control(pit, value, now);
    return;
  }
  PitChannel& ch = pit.channel[index];
  if (ch.access == 1) {
    load_count(pit, index, value, now);
  } else if (ch.access == 2) {
    load_count(pit, index, uint32_t(value) << 8, now);
  } else if (!ch.high_byte_next) {
    ch.low_written = value;
    ch.high_byte_next = true;
  } else {
    ch.high_byte_next = false;
    load_count(pit, index, ch.low_written | (uint32_t(value) << 8), now);
  }
}

void pit_set_gate2(Pit& pit, bool gate, uint64_t now) {
  if (gate && !pit.gate2) pit.channel[2].start = now;  // a rising gate restarts the count
  pit.gate2 = gate;
}

bool pit_channel2_output(const Pit& pit, uint64_t t) {
  if (!pit.gate2) return true;
  const PitChannel& ch = pit.channel[2];
  if (t < ch.start) return true;
  const uint64_t phase = (t - ch.start) % ch.reload;
  switch (ch.mode) {
    case 3: return phase < (ch.reload + 1) / 2;
    case 2: return phase != ch.reload - 1;
    default: return t - ch.start >= ch.reload;  // one-shot modes: high after the count
  }
}

void pit_update(Pit& pit, Pic& pic, uint64_t now) {
  if (now < pit.next_irq0) return;
  const uint64_t period = pit.channel[0].reload;
  pic_raise(pic, 0);
  // One period at a time, so that a stall of the host thread delays ticks rather than losing
  // them; after a long one (a blocking console read) the count restarts from now.
  pit.next_irq0 += period;
  if (now > pit.next_irq0 && now - pit.next_irq0 > period * PIT_MAX_BACKLOG) pit.next_irq0 = now + period;
}
