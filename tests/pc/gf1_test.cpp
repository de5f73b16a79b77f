/*
 * Exercises an emulated sound card purely through its ports and then checks what it plays, what
 * its registers read back and, in places, the state inside the machine. A Rig builds a fresh
 * machine with the card installed, and its Gf1Bus turns port writes into register, memory and
 * voice accesses. Sounding tests bring the card up by detection and initialisation, load samples,
 * program a voice and capture frames with listen. Register and voice selection is state held in
 * the card, so a voice must be selected before its registers are touched, and again after anything
 * that selected another.
 */
#include "pc/gf1.h"

#include <gtest/gtest.h>

#include <memory>

#include "pc/pc.h"
#include "audio_test_support.h"

namespace {

// Register numbers, as the driver writes them.
enum : uint8_t {
  // READ is ORed into a voice register's number to read it: VOLUME is written at 0x09 and read at
  // 0x89. START, END and POSITION each name the first of two consecutive 16-bit registers.
  CONTROL = 0x00, FREQUENCY = 0x01, START = 0x02, END = 0x04, RAMP_RATE = 0x06, RAMP_START = 0x07,
  RAMP_END = 0x08, VOLUME = 0x09, POSITION = 0x0A, PAN = 0x0C, RAMP_CONTROL = 0x0D, ACTIVE_VOICES = 0x0E,
  DMA_CONTROL = 0x41, DRAM_LOW = 0x43, DRAM_HIGH = 0x44, TIMER_CONTROL = 0x45, SAMPLE_CONTROL = 0x49,
  RESET = 0x4C, READ = 0x80,
};
// Offsets from the card's base port, not absolute ports. IRQ_DMA is one port for two latches; bit
// 0x40 of the last MIX write decides which one receives the value.
constexpr uint16_t MIX = 0x000, STATUS = 0x006, IRQ_DMA = 0x00B, REGISTER_CONTROL = 0x00F, MIDI = 0x100,
                   VOICE_SELECT = 0x102, REGISTER_SELECT = 0x103, DATA_LOW = 0x104, DATA_HIGH = 0x105,
                   DRAM = 0x107;
// The level is the upper 12 bits: four of exponent, then eight of mantissa. 0xFFF0 has both at
// their maximum, which gives a gain of 511/512, or 65408 in 65536, so even full volume lowers a
// sample slightly.
constexpr uint16_t FULL_VOLUME = 0xFFF0;  // level 4095
constexpr uint8_t CENTRE = 7;

// The card's ports as a driver reaches them.
struct Gf1Bus {
  Pc& pc;
  uint16_t base;
  void out(uint16_t port, uint8_t v) { pc.outb(uint16_t(base + port), v); }
  uint8_t in(uint16_t port) { return pc.inb(uint16_t(base + port)); }
  void select(int voice) { out(VOICE_SELECT, uint8_t(voice)); }
  // The register must be selected before the data goes out, and the comma operator guarantees that
  // order. Each accessor selects again, so none depends on what an earlier one left selected.
  void set8(uint8_t reg, uint8_t v) { out(REGISTER_SELECT, reg), out(DATA_HIGH, v); }
  void set16(uint8_t reg, uint16_t v) { out(REGISTER_SELECT, reg), pc.outw(uint16_t(base + DATA_LOW), v); }
  uint8_t get8(uint8_t reg) { return out(REGISTER_SELECT, reg), in(DATA_HIGH); }
  uint16_t get16(uint8_t reg) { return out(REGISTER_SELECT, reg), pc.inw(uint16_t(base + DATA_LOW)); }
  // Memory addresses take 16 low bits in one register and the rest in another: 0x11234 goes out as
  // 0x1234 and 0x01. poke and peek set both every time, so accesses may come in any order.
  void address(uint32_t a) { set16(DRAM_LOW, uint16_t(a)), set8(DRAM_HIGH, uint8_t(a >> 16)); }
  void poke(uint32_t a, uint8_t v) { address(a), out(DRAM, v); }
  uint8_t peek(uint32_t a) { return address(a), in(DRAM); }
  void delay(int n) {
    for (int i = 0; i < n * 7; ++i) in(DRAM);
  }
  // A voice's 20.9 address register pair (high word at `reg`, low word after it).
  void set_address(uint8_t reg, uint32_t sample, uint32_t fraction = 0) {
    // Sample 1000 is 0x7D000 in 20.9 form: the high register gets 1000 >> 7 = 7 and the low one
    // 0xD000. The fraction must stay below 512, or it would spill into the sample bits.
    set16(reg, uint16_t((sample >> 7) & 0x1FFF));
    set16(uint8_t(reg + 1), uint16_t(sample << 9 | fraction));
  }
  // The halves come from two separate reads, so the value is only consistent while the voice does
  // not move between them. Shifting the result right by 9 gives the whole sample.
  uint32_t position() { return uint32_t(get16(READ | POSITION) & 0x1FFF) << 16 | get16(READ | (POSITION + 1)); }
};

// Reset, then detection: the bytes at 0 and 1 must keep 0xAA and 0x55.
bool reset_and_detect(Gf1Bus& g) {
  g.set8(RESET, 0), g.delay(2), g.set8(RESET, 1), g.delay(2);
  const uint8_t kept0 = g.peek(0), kept1 = g.peek(1);
  // Both bytes are written before either is read back, so a port that merely repeats the last
  // value written would return 0x55 for byte 0 and fail.
  g.poke(0, 0xAA), g.poke(1, 0x55);
  const bool found = g.peek(0) == 0xAA && g.peek(1) == 0x55;
  g.poke(0, kept0), g.poke(1, kept1);
  return found;
}

// Memory sizing in 1 KB steps: a wrap-around shows at byte 0, missing memory does not hold
// 0xAA. Whether byte 0 is looked at before or after the tested byte is restored, the card
// must give the same answer.
uint32_t size_dram(Gf1Bus& g, bool look_before_restoring) {
  g.poke(0, 0xAA);
  if (g.peek(0) != 0xAA) return 0;
  // Byte 0 stays zero as the marker during the scan, so a nonzero value there means that a write
  // further up landed on it.
  g.poke(0, 0);
  for (uint32_t k = 1; k < 1024; ++k) {
    const uint32_t a = k * 1024;
    const uint8_t old = g.peek(a);
    g.poke(a, 0xAA);
    const bool held = g.peek(a) == 0xAA;
    bool wrapped = look_before_restoring && g.peek(0) != 0;
    // If the address did alias byte 0, old would be that byte's zero and this write would erase
    // the evidence before the later look. The two orders therefore agree only when missing memory
    // fails to hold the value instead of wrapping.
    g.poke(a, old);
    wrapped = wrapped || (!look_before_restoring && g.peek(0) != 0);
    // The first failing address is itself the size. With 5000 bytes fitted, 4096 still holds and
    // 5120 does not, so the answer is 5 KB.
    if (wrapped || !held) return a;
  }
  return 1024 * 1024;
}

// Initialisation with n voices, then the DMA and IRQ latches, then output on.
void initialise(Gf1Bus& g, int n, uint8_t dma, uint8_t irq) {
  g.poke(0, 0), g.poke(1, 0);
  g.set8(RESET, 0), g.delay(10), g.set8(RESET, 1), g.delay(10);
  g.out(MIDI, 3), g.delay(10), g.out(MIDI, 0);
  g.set8(DMA_CONTROL, 0), g.set8(TIMER_CONTROL, 0), g.set8(SAMPLE_CONTROL, 0);
  g.set8(ACTIVE_VOICES, uint8_t((n - 1) | 0xC0));
  auto clear_causes = [&g] {
    // The values are dropped on purpose: the reads themselves matter, since reading an interrupt
    // cause also acknowledges it.
    g.in(STATUS), g.get8(DMA_CONTROL), g.get8(SAMPLE_CONTROL), g.get8(READ | 0x0F);
  };
  clear_causes();
  for (int i = 0; i < n; ++i) {
    g.select(i);
    // The two low bits hold a voice, or its ramp, stopped. Setting them first keeps the voice
    // still while its addresses and volume are being filled in.
    g.set8(CONTROL, 3), g.set8(RAMP_CONTROL, 3), g.delay(1);
    g.set16(FREQUENCY, 1024);
    for (uint8_t reg = 0x02; reg <= 0x05; ++reg) g.set16(reg, 0);
    g.set8(RAMP_RATE, 1), g.set8(RAMP_START, 0x10), g.set8(RAMP_END, 0xE0);
    g.set16(VOLUME, 0), g.set16(0x0A, 0), g.set16(0x0B, 0);
    g.set8(PAN, CENTRE);
  }
  clear_causes();
  g.set8(RESET, 7);
  // Bit 1 set keeps the output off while the latches are written. The last MIX write clears just
  // that bit, leaving 0x09.
  uint8_t m = 0x0B;
  g.out(MIX, m);
  g.out(REGISTER_CONTROL, 5), g.out(MIX, m), g.out(IRQ_DMA, 0), g.out(REGISTER_CONTROL, 0);
  g.out(MIX, m), g.out(IRQ_DMA, dma | 0x80);
  g.out(MIX, m | 0x40), g.out(IRQ_DMA, irq);
  g.out(MIX, m), g.out(IRQ_DMA, dma);
  g.out(MIX, m | 0x40), g.out(IRQ_DMA, irq);
  g.select(0), g.out(MIX, m | 9), g.select(0);
  m |= 9;
  g.out(MIX, m & ~2);
}

struct Rig {
  explicit Rig(uint32_t dram = GF1_DEFAULT_DRAM, uint16_t base = GF1_DEFAULT_BASE) : bus{*pc, base} {
    gf1_install(*pc, base, dram);
  }
  // A started card with `voices` voices (14 gives 44100 Hz, one output frame a sample).
  Rig& started(int voices = 14) {
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns a reference.
    EXPECT_TRUE(reset_and_detect(bus));
    initialise(bus, voices, 0x41, 0x15);
    return *this;
  }
  // Takes an index in 16-bit samples and stores the low byte first: sample 100 occupies bytes 200
  // and 201.
  void put16(uint32_t word, int16_t v) {
    bus.poke(word * 2, uint8_t(v)), bus.poke(word * 2 + 1, uint8_t(uint16_t(v) >> 8));
  }
  // Starts a looping voice over samples [start, end) at position `at` (20.9 from the start).
  void play(int voice, uint32_t start, uint32_t end, uint16_t frequency, uint8_t extra = 0,
            bool wide = true, uint16_t volume = FULL_VOLUME, uint8_t pan = CENTRE, uint32_t at = 0) {
    bus.select(voice);
    bus.set_address(POSITION, start + (at >> 9), at & 511);
    bus.set_address(START, start);
    bus.set_address(END, end);
    // Read, change one bit and write back, so the stop bits set by initialise survive and no ramp
    // starts moving the volume.
    bus.set8(RAMP_CONTROL, bus.get8(READ | RAMP_CONTROL) & ~4);
    bus.set16(FREQUENCY, frequency);
    bus.set16(VOLUME, volume);
    bus.set8(PAN, pan);
    // Written last because clear stop bits set the voice running, and by then its position, loop,
    // step and volume must be in place.
    bus.set8(CONTROL, uint8_t((wide ? 0x04 : 0) | 0x08 | extra));
  }
  // Must be declared before bus: members are initialised in declaration order, and the bus binds a
  // reference to this machine.
  std::unique_ptr<Pc> pc = std::make_unique<Pc>();
  Gf1Bus bus;
};

// The step register for `rate` samples a second at the card's output rate.
uint16_t step_for(double rate, int voices) { return uint16_t(rate * 1024.0 * voices / GF1_VOICE_CLOCK); }

TEST(Gf1, StartUpFindsTheCardItsMemoryAndItsVoices) {
  const struct {
    uint16_t base;
    uint32_t fitted, sized;
  } cases[] = {
      {0x240, 128 * 1024, 128 * 1024},  // too small for the driver, which wants 256 KB
      {0x240, 256 * 1024, 256 * 1024},
      {0x220, 512 * 1024, 512 * 1024},
      {0x260, 768 * 1024, 768 * 1024},
      {0x240, 1024 * 1024, 1024 * 1024},
      {0x240, 5000, 5 * 1024},
  };
  for (const auto& c : cases) {
    for (bool look_first : {true, false}) {
      Rig r(c.fitted, c.base);
      ASSERT_TRUE(reset_and_detect(r.bus)) << c.fitted;
      EXPECT_EQ(size_dram(r.bus, look_first), c.sized) << c.fitted << (look_first ? " looking first" : "");
      initialise(r.bus, 20, 0x41, 0x15);
      const Gf1& g = r.pc->gf1;
      EXPECT_EQ(gf1_voice_count(g), 20);
      const MixerSource& s = r.pc->mixer.sources[size_t(g.source)];
      // 617400 / 20 is exactly 30870, so the remainder must be zero as well.
      EXPECT_EQ(s.rate_num / s.rate_den, 30870u);
      EXPECT_EQ(s.rate_num % s.rate_den, 0u);
      EXPECT_EQ(g.dma_latch, 0x41);
      EXPECT_EQ(g.irq_latch, 0x15);
      EXPECT_EQ(g.reset, 7);
      EXPECT_EQ(g.mix_control & 0x02, 0) << "output on";
      for (int i = 0; i < 20; ++i) {
        r.bus.select(i);
        EXPECT_EQ(r.bus.get8(READ | CONTROL) & 3, 3) << "voice " << i << " stopped";
        EXPECT_EQ(r.bus.get8(READ | PAN), CENTRE);
        EXPECT_EQ(r.bus.get16(READ | FREQUENCY), 1024);
      }
      EXPECT_EQ(r.bus.in(STATUS), 0);
      EXPECT_EQ(r.bus.get8(READ | 0x0F), 0xE0) << "no cause pending";
    }
  }
}

TEST(Gf1, DetectionFailsWithoutMemoryOrAtAnotherPort) {
  Rig none(0);
  EXPECT_FALSE(reset_and_detect(none.bus));
  Rig elsewhere(GF1_DEFAULT_DRAM, 0x260);
  // The card answers at 0x260 while this bus probes 0x240, so detection must not find it there.
  Gf1Bus wrong{*elsewhere.pc, 0x240};
  EXPECT_FALSE(reset_and_detect(wrong));
}

TEST(Gf1, ActiveVoicesSetTheOutputRate) {
  const struct {
    uint8_t value;
    // The count is the low five bits plus one, raised to 14 if smaller: 0xC0 asks for one voice
    // and gets 14, while 0x3F gives 32. The register still reads back the requested value, not the
    // raised one.
    int voices;
  } cases[] = {{0xC0 | 13, 14}, {0xC0 | 19, 20}, {0xC0 | 31, 32}, {0xC0 | 0, 14}, {0x3F, 32}, {0xC0 | 24, 25}};
  for (const auto& c : cases) {
    Rig r;
    r.bus.set8(ACTIVE_VOICES, c.value);
    EXPECT_EQ(gf1_voice_count(r.pc->gf1), c.voices) << int(c.value);
    const MixerSource& s = r.pc->mixer.sources[size_t(r.pc->gf1.source)];
    // Compared as a fraction because the rate need not be whole: 32 voices give 19293.75 Hz.
    EXPECT_EQ(double(s.rate_num) / s.rate_den, 617400.0 / c.voices);
    EXPECT_EQ(r.bus.get8(READ | ACTIVE_VOICES), c.value | 0xC0);
  }
}

TEST(Gf1, DramUploadReadsBackAndAddressesWrapAtOneMegabyte) {
  const uint32_t size = 256 * 1024;
  Rig r(size);
  for (uint32_t a = 0; a < size; a += 997) r.bus.poke(a, uint8_t(a * 7 + 3));
  for (uint32_t a = 0; a < size; a += 997) ASSERT_EQ(r.bus.peek(a), uint8_t(a * 7 + 3)) << a;
  r.bus.poke(size - 1, 0x5A);
  EXPECT_EQ(r.bus.peek(size - 1), 0x5A);
  // Byte 0 was set to 0 * 7 + 3 = 3 above, so a write that wrapped at the fitted size would show
  // there as 0x5A.
  r.bus.poke(size, 0x5A);  // no memory fitted there
  EXPECT_EQ(r.bus.peek(size), 0);
  EXPECT_EQ(r.bus.peek(0), 3) << "nothing aliased onto the start";
  // Only 20 address bits exist: 0x44's upper bits are not part of the address.
  Rig full;
  full.bus.set16(DRAM_LOW, 0x1234), full.bus.set8(DRAM_HIGH, 0xF1), full.bus.out(DRAM, 0x77);
  EXPECT_EQ(full.bus.peek(0x11234), 0x77);
  EXPECT_EQ(full.bus.get8(DRAM_HIGH) & 0x0F, 1);
}

TEST(Gf1, AVoicePlaysItsLoopAtItsPitch) {
  const struct {
    bool wide;
    int loop;  // samples of one square cycle
    double rate;
    int voices;
  } cases[] = {
      {true, 64, 440.0 * 64, 20}, {true, 200, 440.0 * 200, 20}, {false, 100, 1000.0 * 100, 14},
      {true, 32, 1375.0 * 32, 32}, {false, 50, 110.0 * 50, 20},
  };
  for (const auto& c : cases) {
    Rig r;
    r.started(c.voices);
    // Runs one past the loop so that the end sample repeats the first. Interpolating from the last
    // loop sample then reaches the value the loop continues with.
    for (int i = 0; i <= c.loop; ++i) {
      const int16_t v = (i % c.loop) < c.loop / 2 ? 20000 : -20000;
      if (c.wide) r.put16(uint32_t(1000 + i), v);
      else r.bus.poke(uint32_t(2000 + i), uint8_t(v >> 8));
    }
    const uint32_t start = c.wide ? 1000 : 2000;
    r.play(5, start, start + uint32_t(c.loop), step_for(c.rate, c.voices), 0, c.wide);
    const Heard h = listen(*r.pc, int(OUTPUT_RATE));
    const double expected = c.rate / c.loop;
    EXPECT_NEAR(frequency(h.left), expected, expected / 100) << c.loop << " at " << c.rate;
    EXPECT_GT(peak(h.left), 15000);
  }
}

TEST(Gf1, SamplesAreInterpolatedLinearly) {
  const struct {
    bool wide;
    uint32_t fraction;  // of 512
    // Worked out as first + (second - first) * fraction / 512: for 511, -8000 + 16000 * 511 / 512
    // is 7968 after truncation. 8-bit samples are scaled by 256 first, so -32 counts as -8192.
    int expected;       // before the volume
  } cases[] = {
      {true, 0, -8000}, {true, 128, -4000}, {true, 256, 0}, {true, 511, 7968},
      {false, 0, -8192}, {false, 256, 0}, {false, 384, 4096},
  };
  for (const auto& c : cases) {
    Rig r;
    r.started();
    if (c.wide) r.put16(100, -8000), r.put16(101, 8000);
    else r.bus.poke(100, uint8_t(-32)), r.bus.poke(101, 32);
    r.play(0, 100, 110, 0, 0, c.wide, FULL_VOLUME, CENTRE, c.fraction);  // it stands still
    const Heard h = listen(*r.pc, 64);
    // The shift rounds down, not towards zero: -8000 becomes -7985, although 8000 would become
    // 7984.
    const int level = (c.expected * 65408) >> 16;  // volume 4095
    EXPECT_EQ(h.left.back(), level) << c.fraction;
    EXPECT_EQ(h.right.back(), level);
  }
}

// A level square wave over samples [0, 64) for volume and pan.
Rig& with_square(Rig& r) {
  for (int i = 0; i <= 64; ++i) r.put16(uint32_t(i), (i % 64) < 32 ? 16000 : -16000);
  return r;
}

TEST(Gf1, PanAndVolumeSetEachSide) {
  const struct {
    uint8_t pan;
    uint16_t volume;
    // Pan reduces only the far side. Below centre the right side gets pan / 7, so pan 3 gives
    // 15968 * 3 / 7 = 6843; above centre the left gets (15 - pan) / 8, so pan 11 gives half.
    int left, right;  // peaks of a 16000 square
  } cases[] = {
      {7, FULL_VOLUME, 15968, 15968}, {0, FULL_VOLUME, 15968, 0}, {15, FULL_VOLUME, 0, 15968},
      {3, FULL_VOLUME, 15968, 6843}, {11, FULL_VOLUME, 7984, 15968},
      {7, 0x0EFF0, 7984, 7984},  // 256 steps lower: half
      {7, 0x0DFF0, 3992, 3992},
      {7, 0x0F000, 8000, 8000},  // mantissa 0 of the top octave
      {7, 0, 0, 0},
  };
  for (const auto& c : cases) {
    Rig r;
    with_square(r.started());
    // A step of 1024 is one sample per card frame. At 44100 Hz, 441 * 64 = 28224 samples a second
    // needs 0.64 of that, truncated to 655.
    r.play(3, 0, 64, step_for(441 * 64, 14), 0, true, c.volume, c.pan);
    const Heard h = listen(*r.pc, 4410);
    EXPECT_NEAR(peak(h.left), c.left, 2) << "pan " << int(c.pan) << " volume " << c.volume;
    EXPECT_NEAR(peak(h.right), c.right, 2) << "pan " << int(c.pan) << " volume " << c.volume;
  }
}

TEST(Gf1, SilentWhenStoppedResetMutedOrAtVolumeZero) {
  const struct {
    const char* what;
    void (*silence)(Gf1Bus&);
  } cases[] = {
      {"volume 0", [](Gf1Bus& g) { g.select(20), g.set16(VOLUME, 0); }},
      {"voice stopped", [](Gf1Bus& g) { g.select(20), g.set8(CONTROL, 0x0B); }},
      {"output off", [](Gf1Bus& g) { g.out(MIX, 0x0B); }},
      {"DAC off", [](Gf1Bus& g) { g.set8(RESET, 1); }},
      {"chip reset", [](Gf1Bus& g) { g.set8(RESET, 0), g.set8(RESET, 7); }},
      {"voice beyond the active ones", [](Gf1Bus& g) { g.set8(ACTIVE_VOICES, 0xC0 | 13); }},
  };
  for (const auto& c : cases) {
    Rig r;
    with_square(r.started(32));
    r.play(20, 0, 64, step_for(441 * 64, 32));
    // Proves that the voice sounds first, so the silence afterwards must come from the case's own
    // action.
    ASSERT_GT(peak(listen(*r.pc, 441).left), 15000) << c.what;
    c.silence(r.bus);
    const Heard h = listen(*r.pc, 4410);
    // The first ten frames are left out, as they may still carry sound from before the change.
    EXPECT_EQ(peak(std::vector<int16_t>(h.left.begin() + 10, h.left.end())), 0) << c.what;
    EXPECT_EQ(peak(std::vector<int16_t>(h.right.begin() + 10, h.right.end())), 0) << c.what;
  }
}

// Steps of many loop lengths: the voice must never leave its loop. The loop holds values
// from 1000 up to below 10000; its end sample repeats its first (what interpolation
// reaches), the memory around holds a value no loop sample has.
TEST(Gf1, StepsLongerThanTheLoopStayInsideIt) {
  const struct {
    int loop;
    // 5376 is 5.25 samples a frame, so a three-sample loop is passed more than once in a single
    // step; 7 * 1024 over a loop of seven lands on the same spot every time.
    uint16_t frequency;  // 1/1024 samples
    uint8_t mode;        // loop is always on; bidirectional, backwards
  } cases[] = {
      {3, 5376, 0}, {1, 0xFFFF, 0}, {64, 0xFFFE, 0}, {2, 7680, 0x10}, {3, 4198, 0x40},
      {5, 0xFFFF, 0x50}, {7, 7 * 1024, 0}, {4, 1000, 0x10},
  };
  for (const auto& c : cases) {
    Rig r;
    r.started();
    const uint32_t start = 500, end = 500 + uint32_t(c.loop);
    for (uint32_t i = 480; i < 600; ++i) r.put16(i, 30000);
    for (int i = 0; i < c.loop; ++i) r.put16(start + uint32_t(i), int16_t(1000 + 9000 * i / c.loop));
    r.put16(end, 1000);
    r.play(1, start, end, c.frequency, c.mode, true, FULL_VOLUME, CENTRE, 256);
    for (int round = 0; round < 40; ++round) {
      const Heard h = listen(*r.pc, 97);
      for (int16_t s : h.left) {
        ASSERT_LE(s, 10000) << "loop " << c.loop << " step " << c.frequency;
        // Slightly under 1000 because full volume turns 1000 into 998.
        ASSERT_GE(s, 990) << "loop " << c.loop << " step " << c.frequency;
      }
      r.bus.select(1);
      const uint32_t at = r.bus.position() >> 9;
      ASSERT_GE(at, start) << "loop " << c.loop << " mode " << int(c.mode);
      ASSERT_LE(at, end) << "loop " << c.loop << " mode " << int(c.mode);
    }
  }
}

TEST(Gf1, AVoiceWithoutLoopStopsAtItsEndAndLatchesItsInterrupt) {
  Rig r;
  with_square(r.started());
  r.bus.select(2);
  r.bus.set_address(POSITION, 0), r.bus.set_address(START, 0), r.bus.set_address(END, 60);
  r.bus.set16(FREQUENCY, 1024), r.bus.set16(VOLUME, FULL_VOLUME);
  r.bus.set8(CONTROL, 0x04 | 0x20);  // 16-bit, no loop, interrupt on
  const Heard h = listen(*r.pc, 200);
  // The voice ends after about 60 of the 200 frames, on a sample of -16000. Zero here means a
  // stopped voice adds nothing, rather than holding its last sample.
  EXPECT_EQ(peak(std::vector<int16_t>(h.left.end() - 100, h.left.end())), 0);
  r.bus.select(2);
  EXPECT_EQ(r.bus.get8(READ | CONTROL) & 0x81, 0x81) << "stopped, interrupt pending";
  EXPECT_EQ(r.bus.position() >> 9, 60u);
  EXPECT_EQ(r.bus.in(STATUS) & 0x20, 0x20);
  // This read acknowledges the cause, so STATUS has to be checked before it. The next read finds
  // nothing pending and returns 0xE0, with both cause bits high.
  EXPECT_EQ(r.bus.get8(READ | 0x0F), 0x20 | 0x40 | 2) << "voice 2, wave cause (bit 7 low)";
  EXPECT_EQ(r.bus.get8(READ | 0x0F), 0xE0);
  EXPECT_EQ(r.bus.in(STATUS), 0);
}

TEST(Gf1, VolumeRampsClimbToTheirEnd) {
  Rig r;
  with_square(r.started());
  r.play(4, 0, 64, step_for(441 * 64, 14), 0, true, 0);
  r.bus.select(4);
  r.bus.set8(RAMP_START, 0x10), r.bus.set8(RAMP_END, 0xF0), r.bus.set8(RAMP_RATE, 0x3F);
  r.bus.set8(RAMP_CONTROL, 0x20);  // up, interrupt at the end
  const Heard h = listen(*r.pc, 441);
  EXPECT_LT(peak(std::vector<int16_t>(h.left.begin(), h.left.begin() + 20)), 2000);
  EXPECT_GT(peak(std::vector<int16_t>(h.left.end() - 100, h.left.end())), 7000);
  r.bus.select(4);
  // The ramp end holds the upper eight bits of the volume, so 0xF0 must stop at exactly 0xF000,
  // without overshoot.
  EXPECT_EQ(r.bus.get16(READ | VOLUME), 0xF000);
  EXPECT_EQ(r.bus.get8(READ | RAMP_CONTROL) & 0x81, 0x81);
  EXPECT_EQ(r.bus.in(STATUS) & 0x40, 0x40);
  EXPECT_EQ(r.bus.get8(READ | 0x0F), 0x20 | 0x80 | 4) << "voice 4, ramp cause (bit 6 low)";
}

TEST(Gf1, InterpolationAtTheTopOfMemoryReachesAddressZero) {
  Rig r;
  r.started();
  r.bus.poke(0xFFFFF, 0), r.bus.poke(0, 64);
  r.bus.select(0);
  // The end carries fraction 511 so that the starting position, half a sample past 0xFFFFF, still
  // lies before it.
  r.bus.set_address(POSITION, 0xFFFFF, 256), r.bus.set_address(START, 0xFFFF0), r.bus.set_address(END, 0xFFFFF, 511);
  r.bus.set16(FREQUENCY, 0), r.bus.set16(VOLUME, FULL_VOLUME), r.bus.set8(CONTROL, 0x08);
  const Heard h = listen(*r.pc, 32);
  // Halfway between 0 and 64 * 256 = 16384 is 8192; a neighbour read as zero instead of from
  // address 0 would give silence.
  EXPECT_EQ(h.left.back(), (8192 * 65408) >> 16);
}

// Whatever lands in the registers, nothing reads outside the card and positions stay 20.9.
TEST(Gf1, AbsurdRegisterValuesAreHarmless) {
  Rig r(128 * 1024);
  r.started(32);
  uint32_t seed = 12345;
  // A fixed seed makes every run identical. The lowest bits of such a generator repeat quickly, so
  // they are shifted away.
  auto next = [&seed] { return seed = seed * 1103515245 + 12345, uint16_t(seed >> 12); };
  for (int round = 0; round < 20; ++round) {
    // Goes past the 32 voices on purpose, to cover selections that have no voice behind them.
    for (int voice = 0; voice < 40; ++voice) {
      r.bus.select(voice);
      for (uint8_t reg = 0; reg < 0x10; ++reg)
        if (reg != ACTIVE_VOICES && reg != CONTROL) r.bus.set16(reg, next()), r.bus.set8(reg, uint8_t(next()));
      // The mask clears the stop bits, so the voice is set running with whatever the other
      // registers now hold.
      r.bus.set8(CONTROL, uint8_t(next() & 0x7C));
    }
    r.bus.out(REGISTER_SELECT, uint8_t(next())), r.bus.out(DATA_HIGH, uint8_t(next()));
    // The random write just before may have hit the reset register, so the chip and its output are
    // switched on again before listening.
    r.bus.set8(RESET, 7), r.bus.out(MIX, 0x09);
    listen(*r.pc, 2000);
  }
  for (const Gf1Voice& v : r.pc->gf1.voice) {
    // 20.9 positions span 1 << 29. The bounds leave one further span on either side for a voice
    // that has stepped past an end.
    EXPECT_GE(v.position, -(1 << 29));
    EXPECT_LT(v.position, 1 << 30);
  }
}

}  // namespace
