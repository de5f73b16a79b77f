#include "pc/pit.h"

#include <gtest/gtest.h>

#include "pc/pc.h"
#include "platform/platform.h"

namespace {

struct Counter {
  Platform* platform;
  int count = 0;
};

int count_timer(void* context) {
  auto& c = *static_cast<Counter*>(context);
  ++c.count;
  c.platform->end_of_interrupt(0);
  return 0;
}

void program_channel0(Platform& p, uint16_t divisor) {
  p.outb(0x43, 0x36);
  p.outb(0x40, uint8_t(divisor));
  p.outb(0x40, uint8_t(divisor >> 8));
}

// In virtual time one emulated second of scanlines brings 1193182 / divisor interrupts (the
// count starts a few port accesses in, so the second is taken one scanline long).
TEST(Pit, TimerRateInVirtualTime) {
  const struct {
    int frame_rate;
    uint16_t divisor;
    int per_second;
  } cases[] = {{50, 4096, 291}, {60, 4096, 291}, {50, 0, 18}, {60, 11932, 100}};
  for (const auto& c : cases) {
    auto pc = std::make_unique<Pc>();
    Platform p(*pc);
    Counter counter{&p};
    InterruptHook hook;
    ASSERT_TRUE(p.hook_interrupt(8, count_timer, &counter, hook));
    program_channel0(p, c.divisor);
    for (int line = 0; line <= c.frame_rate * SCANLINES_PER_FRAME; ++line) p.scanline(c.frame_rate);
    EXPECT_EQ(counter.count, c.per_second) << "divisor " << c.divisor << " at " << c.frame_rate << " Hz";
  }
}

TEST(Pit, VirtualTimeAdvancesExactlyOneSecondPerFramesWorthOfScanlines) {
  Pc pc;
  for (int line = 0; line < 60 * SCANLINES_PER_FRAME; ++line) clock_scanline(pc.clock, 60);
  EXPECT_EQ(pc.clock.now, uint64_t{PIT_HZ} << CLOCK_FRACTION_BITS);
}

// Port accesses take time, but within a scanline that time is part of the scanline's: the
// clock keeps with the emulated scanlines, unless a wait was longer than a frame.
TEST(Pit, PortTimeWithinAScanlineIsAbsorbed) {
  Pc pc;
  for (int line = 0; line < 50 * SCANLINES_PER_FRAME; ++line) {
    for (int i = 0; i < 20; ++i) pc.inb(0x61);  // 20 us of a 64 us scanline
    clock_scanline(pc.clock, 50);
  }
  EXPECT_EQ(pc.clock.now, uint64_t{PIT_HZ} << CLOCK_FRACTION_BITS);
  for (int i = 0; i < 100000; ++i) pc.inb(0x61);  // a wait of 0.1 s
  const uint64_t after_wait = pc.clock.now;
  clock_scanline(pc.clock, 50);
  EXPECT_GT(pc.clock.now, after_wait) << "the scanlines go on from the wait, not back to catch up";
  EXPECT_LT(pc.clock.now - after_wait, (uint64_t{PIT_HZ} << CLOCK_FRACTION_BITS) / (50 * SCANLINES_PER_FRAME) + 1);
}

TEST(Pit, Channel2SquareWaveFollowsTheGate) {
  Pit pit;
  pit_reset(pit);
  pit_write(pit, 0x43, 0xB6, 0);
  pit_write(pit, 0x42, 100, 0);
  pit_write(pit, 0x42, 0, 0);
  EXPECT_TRUE(pit_channel2_output(pit, 10)) << "gate low: output high";
  pit_set_gate2(pit, true, 1000);
  int high = 0, edges = 0;
  bool last = pit_channel2_output(pit, 1000);
  for (uint64_t t = 1000; t < 2000; ++t) {
    const bool out = pit_channel2_output(pit, t);
    high += out;
    edges += out != last;
    last = out;
  }
  EXPECT_EQ(high, 500);
  EXPECT_EQ(edges, 19);  // ten periods of 100 clocks
}

TEST(Pit, LatchedCountReadsLowThenHigh) {
  Pit pit;
  pit_reset(pit);
  pit_write(pit, 0x43, 0x34, 0);
  pit_write(pit, 0x40, 0x00, 0);
  pit_write(pit, 0x40, 0x10, 0);  // 4096 from clock 0
  pit_write(pit, 0x43, 0x00, 96);
  const uint16_t count = uint16_t(pit_read(pit, 0x40, 500) | pit_read(pit, 0x40, 500) << 8);
  EXPECT_EQ(count, 4096 - 96);
}

// A late update delivers the missed periods one by one (each after the one before has
// been taken), up to a limit beyond which the count restarts from now.
TEST(Pit, LateTicksAreCaughtUpWithinALimit) {
  const struct {
    uint64_t late_by;
    int requests;
  } cases[] = {{0, 1}, {65536 * 5 + 3, 6}, {65536 * (PIT_MAX_BACKLOG + 10), 1}};
  for (const auto& c : cases) {
    Pit pit;
    Pic pic;
    pic_reset(pic);
    pit_reset(pit);
    const uint64_t now = 65536 + c.late_by;
    int requests = 0;
    for (int i = 0; i < 200; ++i) {
      pit_update(pit, pic, now);
      if (!pic.master.request) break;
      pic.master.request = 0;
      ++requests;
    }
    EXPECT_EQ(requests, c.requests) << c.late_by;
    EXPECT_GT(pit.next_irq0, now);
  }
}

}  // namespace
