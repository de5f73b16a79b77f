// The DSP's ports as the driver uses them: reset, commands and replies, the busy bit, the
// interrupt test commands and their acknowledge ports, the card's settings.
#include "pc/sb16_dsp.h"

#include <gtest/gtest.h>

#include "sb16_rig.h"

namespace {

using namespace sb16_test;

// One step of a port trace: a plain port access, or the driver's DSP write, DSP read or reset.
enum class Op { OUT, IN, WRITE, READ, RESET };
struct Step {
  Op op;
  int a = 0;         // port (OUT, IN), or the byte (WRITE), or what READ must give
  int value = 0;     // OUT: the byte; IN: what it must give under `mask`
  int mask = 0xFF;
};

Step out(int offset, int value) { return {Op::OUT, BASE + offset, value}; }
Step in(int offset, int expect, int mask = 0xFF) { return {Op::IN, BASE + offset, expect, mask}; }
Step write(int byte) { return {Op::WRITE, byte}; }
Step read(int expect) { return {Op::READ, expect}; }
Step reset() { return {Op::RESET}; }

void run_trace(Rig& r, std::initializer_list<Step> steps, const char* name) {
  int n = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << name << ", step " << n++);
    switch (s.op) {
      case Op::OUT: r.p.outb(uint16_t(s.a), uint8_t(s.value)); break;
      case Op::IN: EXPECT_EQ(r.p.inb(uint16_t(s.a)) & s.mask, s.value); break;
      case Op::WRITE: EXPECT_TRUE(r.write(uint8_t(s.a))); break;
      case Op::READ: EXPECT_EQ(r.read(), s.a); break;
      case Op::RESET: EXPECT_TRUE(r.reset()); break;
    }
  }
}

struct Trace {
  const char* name;
  uint16_t version;
  std::initializer_list<Step> steps;
};

TEST(Sb16Dsp, PortTraces) {
  const Trace traces[] = {
      {"reset and version 4.05", DSP_VERSION_16, {reset(), write(0xE1), read(4), read(5), in(0xE, 0, 0x80)}},
      {"version 3.02", DSP_VERSION_PRO, {reset(), write(0xE1), read(3), read(2)}},
      {"version 2.01", DSP_VERSION_2, {reset(), write(0xE1), read(2), read(1)}},
      {"the ready byte takes a moment", DSP_VERSION_16,
       {out(6, 1), out(6, 0), in(0xE, 0, 0x80), read(0xAA), in(0xE, 0, 0x80)}},
      {"nothing waiting: the last byte again", DSP_VERSION_16,
       {reset(), in(0xE, 0, 0x80), in(0xA, 0xAA), in(0xA, 0xAA), write(0xE1), read(4), in(0xA, 5)}},
      {"a reset drops what was not read", DSP_VERSION_16,
       {reset(), write(0xE1), reset(), in(0xE, 0, 0x80)}},
      {"identification", DSP_VERSION_16, {reset(), write(0xE0), write(0x5A), read(0xA5)}},
      {"test register", DSP_VERSION_PRO, {reset(), write(0xE4), write(0x3C), write(0xE8), read(0x3C)}},
      {"speaker status", DSP_VERSION_16,
       {reset(), write(0xD8), read(0x00), write(0xD1), write(0xD8), read(0xFF), write(0xD3), write(0xD8), read(0x00)}},
      {"a reset turns the speaker off", DSP_VERSION_PRO, {write(0xD1), reset(), write(0xD8), read(0x00)}},
      {"unknown commands are ignored", DSP_VERSION_16,
       {reset(), write(0x00), write(0x01), write(0xFF), write(0xA0), write(0xE1), read(4), read(5)}},
      {"the 4.xx commands are unknown to 3.02", DSP_VERSION_PRO,
       {reset(), write(0x41), write(0xAC), write(0x44), write(0xE1), read(3), read(2)}},
      {"parameters are not commands", DSP_VERSION_16,
       {reset(), write(0x41), write(0xE1), write(0xE1), in(0xE, 0, 0x80), write(0xE1), read(4)}},
      {"write status idles at 0x7F", DSP_VERSION_16, {reset(), in(0xC, 0x7F)}},
      {"write-only ports float", DSP_VERSION_16, {in(6, 0xFF), in(0xB, 0xFF), in(0xD, 0xFF), in(7, 0xFF)}},
  };
  for (const Trace& t : traces) {
    Sb16Config config;
    config.version = t.version;
    Rig r(config);
    run_trace(r, t.steps, t.name);
  }
}

TEST(Sb16Dsp, BusyBrieflyAfterEachWrite) {
  Rig r;
  ASSERT_TRUE(r.reset());
  r.p.outb(BASE + 0xC, 0xD1);
  EXPECT_EQ(r.p.inb(BASE + 0xC) & 0x80, 0x80) << "busy right after the write";
  int polls = 0;
  while ((r.p.inb(BASE + 0xC) & 0x80) && polls < 1000) ++polls;
  EXPECT_LT(polls, 10) << "a few microseconds";
  EXPECT_EQ(r.p.inb(BASE + 0xC) & 0x80, 0);
}

TEST(Sb16Dsp, InResetTheDspHearsNothing) {
  Rig r;
  r.p.outb(BASE + 6, 1);
  EXPECT_EQ(r.p.inb(BASE + 0xC) & 0x80, 0x80);
  r.p.outb(BASE + 0xC, 0xE1);
  r.p.outb(BASE + 6, 0);
  EXPECT_EQ(r.read(), 0xAA);
  EXPECT_EQ(r.p.inb(BASE + 0xE) & 0x80, 0) << "the version asked during the reset never comes";
}

// The interrupt test commands raise the card's line; each kind is acknowledged at its own
// port, and a line that is still high gives no new edge.
TEST(Sb16Dsp, InterruptTestsAndTheirAcknowledge) {
  const struct {
    uint8_t command;
    int status_bit;      // in mixer register 0x82
    uint16_t ack, other;  // the acknowledging port and one that is not
  } kinds[] = {{0xF2, 1, BASE + 0xE, BASE + 0xF}, {0xF3, 2, BASE + 0xF, BASE + 0xE}};
  for (const auto& k : kinds) {
    Rig r;
    Pic8259& master = r.pc->pic.master;
    ASSERT_TRUE(r.reset());
    r.write({k.command});
    EXPECT_TRUE(master.request & 0x20) << "line 5";
    EXPECT_EQ(r.mixer_read(0x82) & 3, k.status_bit);
    master.request = 0;  // the CPU took it
    r.p.inb(k.other);
    r.write({k.command});
    EXPECT_FALSE(master.request & 0x20) << "still high: no new edge";
    r.p.inb(k.ack);
    EXPECT_EQ(r.mixer_read(0x82) & 3, 0);
    r.write({k.command});
    EXPECT_TRUE(master.request & 0x20) << "acknowledged: the next one comes";
  }
}

TEST(Sb16Dsp, SixteenBitInterruptTestIsUnknownBefore4) {
  Sb16Config config;
  config.version = DSP_VERSION_PRO;
  Rig r(config);
  ASSERT_TRUE(r.reset());
  r.write({0xF3});
  EXPECT_EQ(r.pc->pic.master.request & 0x20, 0);
  r.write({0xF2});
  EXPECT_TRUE(r.pc->pic.master.request & 0x20);
}

TEST(Sb16Dsp, HighLineGoesToTheSlaveController) {
  Sb16Config config;
  config.irq = 10;
  Rig r(config);
  ASSERT_TRUE(r.reset());
  r.write({0xF2});
  EXPECT_TRUE(r.pc->pic.slave.request & 0x04) << "line 10";
}

TEST(Sb16Dsp, SettingsTheCardCannotHaveFallBack) {
  const struct {
    Sb16Config asked;
    uint16_t port;
    int irq, dma8, dma16;
    bool as_asked;
  } cases[] = {
      {{}, 0x220, 5, 1, 5, true},
      {{0x240, 7, 3, 7}, 0x240, 7, 3, 7, true},
      {{0x280, 2, 0, 6}, 0x280, 9, 0, 6, true},   // line 2 is line 9 on an AT
      {{0x220, 10, 1, 1}, 0x220, 10, 1, 1, true}, // 16-bit samples on the 8-bit channel
      {{0x230, 5, 1, 5}, 0x220, 5, 1, 5, false},
      {{0x220, 0, 1, 5}, 0x220, 5, 1, 5, false},
      {{0x220, 16, 1, 5}, 0x220, 5, 1, 5, false},
      {{0x220, -1, 1, 5}, 0x220, 5, 1, 5, false},
      {{0x220, 5, 2, 5}, 0x220, 5, 1, 5, false},
      {{0x220, 5, 9, 4}, 0x220, 5, 1, 5, false},
  };
  for (const auto& c : cases) {
    auto pc = std::make_unique<Pc>();
    EXPECT_EQ(sb16_install(*pc, c.asked), c.as_asked) << c.asked.port << " " << c.asked.irq;
    const Sb16Config& got = pc->sb16.config;
    EXPECT_EQ(got.port, c.port);
    EXPECT_EQ(got.irq, c.irq);
    EXPECT_EQ(got.dma8, c.dma8);
    EXPECT_EQ(got.dma16, c.dma16);
  }
}

// Installed again (the environment names other settings), the card moves: its old ports
// go quiet, its old channel and line are left alone, it keeps its one mixer input.
TEST(Sb16Dsp, InstalledAgainItMoves) {
  Rig r;
  r.hook(true);
  ASSERT_TRUE(r.reset());
  r.write({0x41, 0x56, 0x22, 0xD1});
  r.program_dma(5, 0x20000, 1024);
  r.write({0xB6, 0x10, 0xFF, 0x00});
  const size_t sources = r.pc->mixer.sources.size(), devices = r.pc->devices.size();
  EXPECT_TRUE(sb16_install(*r.pc, {0x240, 7, 3, 6}));
  EXPECT_EQ(r.pc->mixer.sources.size(), sources);
  EXPECT_EQ(r.pc->devices.size(), devices);
  EXPECT_EQ(r.p.inb(BASE + 0xC), 0xFF) << "nothing at 0x22C now";
  EXPECT_EQ(r.p.inb(0x24C), 0x7F);
  EXPECT_FALSE(r.pc->sb16.dsp.transfer.running) << "power-on state";
  EXPECT_EQ(r.pc->dma.channel[5].sync, nullptr);
  EXPECT_NE(r.pc->dma.channel[6].sync, nullptr);
  r.base = 0x240;
  ASSERT_TRUE(r.reset());
  r.write({0xF2});
  EXPECT_TRUE(r.pc->pic.master.request & 0x80) << "line 7";
}

// The OPL card answers the mirrors at base + 0..3 and + 8/9.
uint8_t opl_mirror(void*, uint16_t port, uint64_t) { return uint8_t(0x40 | (port & 0xF)); }

TEST(Sb16Dsp, LeavesTheOplMirrorsFree) {
  Rig r;
  PortDevice mirror;
  mirror.first = BASE, mirror.last = BASE + 0xF;
  mirror.read = opl_mirror;
  r.pc->attach(mirror);
  for (int offset : {0, 1, 2, 3, 8, 9}) EXPECT_EQ(r.p.inb(uint16_t(BASE + offset)), 0x40 | offset) << offset;
  EXPECT_EQ(r.p.inb(BASE + 0xC), 0x7F) << "the DSP's own";
}

}  // namespace
