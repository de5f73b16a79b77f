// A card on the PC bus that raises its interrupt by itself at a time it chose: the waits of
// the system see it at that time, in virtual and in real time.
#include <gtest/gtest.h>

#include <memory>

#include "pc/pc.h"
#include "platform/platform.h"

namespace {

constexpr int LINE = 5;  // the Sound Blaster's usual line
constexpr int VECTOR = 8 + LINE;

// An alarm: a write of n to its port asks for an interrupt n timer clocks later.
struct AlarmCard {
  uint64_t due = NO_EVENT;
  int raised = 0;
};

void alarm_write(void* context, uint16_t, uint8_t value, uint64_t now) {
  static_cast<AlarmCard*>(context)->due = now + value * 16u;
}

void alarm_update(void* context, Pic& pic, uint64_t now) {
  auto& a = *static_cast<AlarmCard*>(context);
  if (now < a.due) return;
  a.due = NO_EVENT;
  ++a.raised;
  pic_raise(pic, LINE);
}

uint64_t alarm_next(const void* context) { return static_cast<const AlarmCard*>(context)->due; }

struct Seen {
  Platform* platform = nullptr;
  uint64_t at = 0;
  int calls = 0;
};

int on_alarm(void* context) {
  auto& s = *static_cast<Seen*>(context);
  s.at = s.platform->pc().now();
  ++s.calls;
  s.platform->end_of_interrupt(LINE);
  return 0;
}

struct Rig {
  explicit Rig(bool real_time) : pc(std::make_unique<Pc>(real_time)), platform(*pc) {
    PortDevice d;
    d.first = d.last = 0x2A0;
    d.context = &card;
    d.write = alarm_write;
    d.update = alarm_update;
    d.next_event = alarm_next;
    pc->attach(d);
    seen.platform = &platform;
    EXPECT_TRUE(platform.hook_interrupt(VECTOR, on_alarm, &seen, hook));
    platform.outb(0x21, uint8_t(platform.inb(0x21) & ~(1 << LINE)));
  }
  // Yields as a driver's wait loop does until the interrupt arrived (or far too long).
  void wait() {
    for (int turns = 0; seen.calls == 0 && turns < 100000; ++turns) platform.yield();
  }
  AlarmCard card;
  std::unique_ptr<Pc> pc;
  Platform platform;
  Seen seen;
  InterruptHook hook;
};

TEST(TimedDevice, VirtualTimeStepsToTheInterruptItAskedFor) {
  Rig r(false);
  for (uint8_t delay : {200, 3, 90}) {
    r.seen.calls = 0;
    r.platform.outb(0x2A0, delay);
    const uint64_t asked = r.card.due;
    ASSERT_EQ(asked, r.pc->now() + delay * 16u) << "a port access costs its bus cycle first";
    r.wait();
    EXPECT_EQ(r.seen.calls, 1);
    EXPECT_EQ(r.seen.at, asked) << "the clock stops at the event, not beyond it";
    EXPECT_EQ(r.card.due, NO_EVENT);
  }
  EXPECT_EQ(r.card.raised, 3);
}

TEST(TimedDevice, ScanlinesRaiseItToo) {
  Rig r(false);
  r.platform.outb(0x2A0, 255);  // about 3.4 ms: 54 scanlines at 50 Hz
  int lines = 0;
  while (r.seen.calls == 0 && lines < 1000) {
    r.platform.scanline(50);
    ++lines;
  }
  EXPECT_EQ(r.seen.calls, 1);
  EXPECT_GE(lines, 50);
  EXPECT_LE(lines, 56);
}

TEST(TimedDevice, RealTimeRaisesItOnceItIsDue) {
  Rig r(true);
  r.platform.outb(0x2A0, 80);
  const uint64_t asked = r.card.due;
  r.wait();
  EXPECT_EQ(r.seen.calls, 1);
  EXPECT_GE(r.seen.at, asked);
}

TEST(TimedDevice, NothingPendingLeavesTheTimerAsTheNextEvent) {
  Rig r(false);
  EXPECT_EQ(r.pc->next_event(), r.pc->pit.next_irq0);
  r.platform.outb(0x2A0, 1);
  EXPECT_EQ(r.pc->next_event(), r.card.due);
}

}  // namespace
