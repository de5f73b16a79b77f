/*
 * Drives the emulated wavetable chip through its I/O ports the way a driver does, and checks
 * detection, memory sizing, transfers and the sound that reaches the mixer. Rig builds a PC with
 * the chip installed; its EmuBus turns each register access into a write of the pointer followed
 * by the data port. All accesses share that one pointer, so whoever uses a data port must point
 * first. To make a sound, a test opens writing channels, uploads a wave, sets up a voice, which is
 * still silent, raises its sustain with sound and then listens.
 */
#include "pc/emu8000.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "audio_test_support.h"
#include "pc/pc.h"

namespace {

// A register: its data port (offset from the base), its number and whether it is 32-bit
// (the high word then goes to the port after it).
struct Register {
  uint16_t port;
  int number;
  bool wide;
};
constexpr uint16_t DATA0 = 0x000, DATA1 = 0x400, DATA2 = 0x402, DATA3 = 0x800, POINTER = 0x802;
// Numbers repeat from port to port: 0 is CPF at DATA0 but CCCA at DATA1, so only port and number
// together name a register.
constexpr Register CPF{DATA0, 0, true}, PTRX{DATA0, 1, true}, CVCF{DATA0, 2, true}, VTFT{DATA0, 3, true},
    PSST{DATA0, 6, true}, CSL{DATA0, 7, true}, CCCA{DATA1, 0, true}, ENVVOL{DATA1, 4, false},
    DCYSUSV{DATA1, 5, false}, ENVVAL{DATA1, 6, false}, DCYSUS{DATA1, 7, false}, ATKHLDV{DATA2, 4, false},
    LFO1VAL{DATA2, 5, false}, ATKHLD{DATA2, 6, false}, LFO2VAL{DATA2, 7, false}, IP{DATA3, 0, false},
    IFATN{DATA3, 1, false}, PEFE{DATA3, 2, false}, FMMOD{DATA3, 3, false}, TREMFRQ{DATA3, 4, false},
    FM2FRQ2{DATA3, 5, false};
// The chip's own registers: read and write pointers, the memory data word.
constexpr int SMALR = 20, SMARR = 21, SMALW = 22, SMARW = 23, SMLD = 26;
// Here the voice field of the pointer selects one of the chip's own registers instead of a voice:
// SMLD gives 1 << 5 | 26 = 58.
constexpr Register CHIP{DATA1, 1, true}, CHIP_DATA{DATA1, 1, false}, CHIP_DATA_RIGHT{DATA2, 1, false};
constexpr uint32_t RAM = 0x200000;
// These flags go into CCCA above its 24-bit address; the write flag is the read flag plus
// 0x02000000.
constexpr uint32_t TRANSFER_READ = 0x04000000, TRANSFER_WRITE = 0x06000000;

struct EmuBus {
  Pc& pc;
  uint16_t base;
  void point(const Register& r, int voice) { pc.outw(uint16_t(base + POINTER), uint16_t(r.number << 5 | voice)); }
  void set(const Register& r, int voice, uint32_t value) {
    point(r, voice);
    pc.outw(uint16_t(base + r.port), uint16_t(value));
    if (r.wide) pc.outw(uint16_t(base + r.port + 2), uint16_t(value >> 16));
  }
  uint32_t get(const Register& r, int voice) {
    point(r, voice);
    const uint32_t low = pc.inw(uint16_t(base + r.port));
    return r.wide ? low | uint32_t(pc.inw(uint16_t(base + r.port + 2))) << 16 : low;
  }
  // Sound memory through the transfer channels: the pointer, then the data port word by word.
  void upload(uint32_t address, const std::vector<int16_t>& words) {
    set(CHIP, SMALW, address);
    // Setting the address left the pointer on SMALW; without this the samples would overwrite the
    // address instead of going to memory.
    point(CHIP_DATA, SMLD);
    for (int16_t w : words) pc.outw(uint16_t(base + DATA1), uint16_t(w));
  }
  std::vector<uint16_t> download(uint32_t address, size_t count) {
    set(CHIP, SMALR, address);
    point(CHIP_DATA, SMLD);
    std::vector<uint16_t> words;
    // Each read moves SMALR on by one word. The first read already returns the word at the
    // address, so none is thrown away.
    for (size_t i = 0; i < count; ++i) words.push_back(pc.inw(uint16_t(base + DATA1)));
    return words;
  }
  // Turns a voice into a channel for sound memory. CCCA comes last, so the mode changes only after
  // the envelope, volume and loop registers have been set.
  void transfer_channel(int voice, bool writing) {
    set(DCYSUSV, voice, 0x80), set(VTFT, voice, 0), set(CVCF, voice, 0), set(PSST, voice, 0), set(CSL, voice, 0);
    set(PTRX, voice, 0x40000000), set(CPF, voice, 0x40000000);
    set(CCCA, voice, writing ? TRANSFER_WRITE : TRANSFER_READ);
  }
};

bool detect(EmuBus& e) {
  // The raw pointer values follow the same layout: 0xE0 is register 7 of voice 0, while 61 and 62
  // are register 1 with 29 and 30 in the voice field.
  e.pc.outw(uint16_t(e.base + POINTER), 0xE0);
  if ((e.pc.inw(uint16_t(e.base + DATA3)) & 0x0C) != 0x0C) return false;
  e.pc.outw(uint16_t(e.base + POINTER), 61);
  if ((e.pc.inw(uint16_t(e.base + DATA1)) & 0x58) != 0x58) return false;
  e.pc.outw(uint16_t(e.base + POINTER), 62);
  return (e.pc.inw(uint16_t(e.base + DATA1)) & 3) == 3;
}

// Memory sizing through 30 transfer channels, in 256 KB steps from 0x220000.
uint32_t size_memory(EmuBus& e) {
  for (int v = 0; v < 30; ++v) e.transfer_channel(v, v & 1);
  uint32_t size = 0;
  // The marker at the start of RAM does two jobs: if it does not read back there is no memory at
  // all, and if a later probe overwrites it, addresses have wrapped round.
  e.upload(RAM, {-1, int16_t(0xAAAA), 0x5555});
  if (e.download(RAM, 3) == std::vector<uint16_t>{0xFFFF, 0xAAAA, 0x5555}) {
    for (uint32_t i = 0; i <= 0xDF7FFF; i += 0x20000) {
      // The size is raised before the probe, which tests the first word beyond it. With 0x40000
      // words fitted, the probe at 0x220000 holds, the size becomes 0x40000, and the probe at
      // 0x240000 fails and ends the loop there.
      size = i + 0x20000;
      e.upload(0x220000 + i, {0x1234, 0x1234, 0x1234});
      if (e.download(RAM, 1)[0] != 0xFFFF) break;
      if (e.download(0x220000 + i, 3) != std::vector<uint16_t>(3, 0x1234)) break;
    }
  }
  for (int v = 0; v < 30; ++v) e.set(CCCA, v, 0), e.set(DCYSUSV, v, 0x807F);
  return size;
}

// A voice as the driver sets one up, looping [loop_start, loop_end) from `start`.
void set_up_voice(EmuBus& e, int v, uint32_t start, uint32_t loop_start, uint32_t loop_end, uint16_t pitch,
                  uint8_t pan = 0x80, uint8_t reverb = 0, uint8_t chorus = 0) {
  // The top bytes of PSST and CSL carry pan and chorus send, the low 24 bits the loop's ends. A
  // plain address in CCCA also takes the voice out of transfer mode.
  e.set(PSST, v, uint32_t(pan) << 24 | loop_start);
  e.set(CSL, v, uint32_t(chorus) << 24 | loop_end);
  e.set(CCCA, v, start);
  // Sustain 0 in DCYSUSV keeps the voice silent until sound raises it.
  e.set(IP, v, pitch), e.set(ATKHLDV, v, 0x7F7F), e.set(DCYSUSV, v, 0x807F), e.set(IFATN, v, 0xFF00);
  e.set(VTFT, v, 0), e.set(PTRX, v, uint32_t(reverb) << 8), e.set(PEFE, v, 0), e.set(FMMOD, v, 0);
  e.set(ENVVOL, v, 0x8000), e.set(TREMFRQ, v, 0), e.set(LFO1VAL, v, 0x8000), e.set(FM2FRQ2, v, 0);
  e.set(ENVVAL, v, 0x8000), e.set(ATKHLD, v, 0), e.set(DCYSUS, v, 0x007F), e.set(LFO2VAL, v, 0x8000);
}

// The driver's loudness: attenuation a (0.375 dB steps) as the envelope's sustain level.
void sound(EmuBus& e, int v, int a) { e.set(DCYSUSV, v, uint32_t((((255 - a) >> 1) | 0x80) << 8 | 0x7D)); }

struct Rig {
  explicit Rig(uint32_t words = EMU8000_DEFAULT_WORDS, uint16_t base = EMU8000_DEFAULT_BASE) : bus{*pc, base} {
    emu8000_install(*pc, base, words);
  }
  // Voices 25-29 write, as the driver leaves them.
  Rig& writing() {
    for (int v = 25; v < 30; ++v) bus.transfer_channel(v, true);
    return *this;
  }
  // Must stay declared before bus, whose reference binds to *pc: members are built in declaration
  // order.
  std::unique_ptr<Pc> pc = std::make_unique<Pc>();
  EmuBus bus;
};

// An odd length gets the longer half low: 25 gives 12 words up and 13 down. A second cycle puts a
// copy of the first sample right after a loop of one cycle, where interpolation at the loop's end
// reads it.
std::vector<int16_t> square(int length, int16_t level, int cycles = 1) {
  std::vector<int16_t> s;
  for (int c = 0; c < cycles; ++c)
    for (int i = 0; i < length; ++i) s.push_back(i < length / 2 ? level : int16_t(-level));
  return s;
}

TEST(Emu8000, DetectionValues) {
  const struct {
    uint16_t pointer, port, mask, expected;
  } cases[] = {{0xE0, DATA3, 0x0C, 0x0C}, {61, DATA1, 0x58, 0x58}, {62, DATA1, 0x03, 0x03}, {0xE0, DATA3, 0x0F, 0x0C}};
  for (const auto& c : cases) {
    Rig r;
    r.pc->outw(0x620 + POINTER, c.pointer);
    EXPECT_EQ(r.pc->inw(uint16_t(0x620 + c.port)) & c.mask, c.expected) << c.pointer;
    r.pc->outb(0x620 + POINTER, uint8_t(c.pointer)), r.pc->outb(0x620 + POINTER + 1, 0);
    const uint8_t low = r.pc->inb(uint16_t(0x620 + c.port));
    EXPECT_EQ(((r.pc->inb(uint16_t(0x620 + c.port + 1)) << 8 | low) & c.mask), c.expected) << "bytes";
  }
  Rig r(EMU8000_DEFAULT_WORDS, 0x640);
  EXPECT_TRUE(detect(r.bus));
}

// The card's size as the driver's sizing finds it; the driver wants 0x40000 words.
TEST(Emu8000, MemorySizingFindsTheRamFitted) {
  const uint32_t sizes[] = {0, 0x20000, 0x40000, 0x60000, 0x80000, 0x100000, EMU8000_MAX_WORDS};
  for (uint32_t words : sizes) {
    Rig r(words);
    ASSERT_TRUE(detect(r.bus));
    EXPECT_EQ(size_memory(r.bus), words) << words;
    for (int v = 0; v < 30; ++v) ASSERT_EQ(r.bus.get(CCCA, v), 0u);
    EXPECT_EQ(r.pc->emu8000.reading_channels + r.pc->emu8000.writing_channels, 0);
  }
  // Nothing at the port: the identity bits read as set on an open bus, but no memory holds.
  Rig r(EMU8000_DEFAULT_WORDS, 0x640);
  EmuBus nothing{*r.pc, 0x620};
  EXPECT_EQ(size_memory(nothing), 0u);
}

TEST(Emu8000, SoundMemoryAutoIncrementsAndEndsAtItsSize) {
  const uint32_t words = 0x40000;
  Rig r(words);
  r.writing();
  r.bus.transfer_channel(30, false);
  std::vector<int16_t> data;
  // The values all differ, so a word that was skipped, repeated or shifted shows up.
  for (int i = 0; i < 300; ++i) data.push_back(int16_t(i * 97 - 9000));
  r.bus.upload(RAM + 0x100, data);
  EXPECT_EQ(r.bus.get(CHIP, SMALW), RAM + 0x100 + 300) << "the write pointer moved on";
  const auto back = r.bus.download(RAM + 0x100, 300);
  for (size_t i = 0; i < data.size(); ++i) ASSERT_EQ(back[i], uint16_t(data[i])) << i;
  EXPECT_EQ(r.bus.get(CHIP, SMALR), RAM + 0x100 + 300);
  // Across the end of the RAM fitted: the last words hold, the ones beyond read as nothing.
  r.bus.upload(RAM + words - 2, {11, 22, 33, 44});
  EXPECT_EQ(r.bus.download(RAM + words - 2, 4), (std::vector<uint16_t>{11, 22, 0, 0}));
  EXPECT_EQ(r.bus.download(0x1000, 1)[0], 0) << "ROM space holds nothing here";
  EXPECT_EQ(r.bus.download(RAM, 1)[0], 0) << "nothing wrapped onto the start";
  // The right channel has pointers of its own.
  r.bus.set(CHIP, SMARW, RAM + 5), r.bus.point(CHIP_DATA_RIGHT, SMLD);
  r.pc->outw(0x620 + DATA2, 555);
  EXPECT_EQ(r.bus.download(RAM + 5, 1)[0], 555);
  r.bus.set(CHIP, SMARR, RAM + 5), r.bus.point(CHIP_DATA_RIGHT, SMLD);
  EXPECT_EQ(r.pc->inw(0x620 + DATA2), 555);
  // Byte accesses: low byte first, as a word.
  r.bus.set(CHIP, SMALW, RAM + 9), r.bus.point(CHIP_DATA, SMLD);
  r.pc->outb(0x620 + DATA1, 0x34), r.pc->outb(0x620 + DATA1 + 1, 0x12);
  EXPECT_EQ(r.bus.download(RAM + 9, 1)[0], 0x1234);
}

TEST(Emu8000, MemoryIsReachedOnlyThroughTransferChannels) {
  Rig r;
  r.bus.upload(RAM, {1, 2, 3});
  r.bus.transfer_channel(3, false);
  EXPECT_EQ(r.bus.download(RAM, 3), (std::vector<uint16_t>{0, 0, 0})) << "no writing channel: nothing written";
  // Ends reading before the writers open, so the second upload runs with writing channels alone.
  // The words 1, 2, 3 at the end show that it did arrive and that only the reading was blocked.
  r.bus.set(CCCA, 3, 0);
  r.writing();
  r.bus.upload(RAM, {1, 2, 3});
  EXPECT_EQ(r.bus.download(RAM, 3), (std::vector<uint16_t>{0, 0, 0})) << "no reading channel: nothing read";
  r.bus.transfer_channel(3, false);
  EXPECT_EQ(r.bus.download(RAM, 3), (std::vector<uint16_t>{1, 2, 3}));
}

// Plays `wave` looped from RAM + 0x1000 on voice 7 at `pitch`, attenuation `a`; what is heard.
Heard play(Rig& r, const std::vector<int16_t>& wave, int loop, uint16_t pitch, int a = 0, uint8_t pan = 0x80,
           int frames = int(OUTPUT_RATE)) {
  r.writing();
  r.bus.upload(RAM + 0x1000, wave);
  set_up_voice(r.bus, 7, RAM + 0x1000, RAM + 0x1000, RAM + 0x1000 + uint32_t(loop), pitch, pan);
  // The sustain field takes half the attenuation: 0 gives 0xFF7D and 32 gives 0xEF7D, while 0 and
  // 1 sound alike.
  sound(r.bus, 7, a);
  return listen(*r.pc, frames);
}

TEST(Emu8000, PitchSetsTheRateAt4096AnOctave) {
  const struct {
    int loop;
    uint16_t pitch;
  } cases[] = {{100, 0xE000}, {32, 0xE000 - 4096}, {64, 0xE000 + 2048}, {402, 0xE000 - 1234}, {25, 0xF800}};
  for (const auto& c : cases) {
    Rig r;
    const Heard h = play(r, square(c.loop, 12000, 2), c.loop, c.pitch);
    // Pitch 0xE000 plays 44100 words a second, and 4096 more or less doubles or halves that: a
    // loop of 32 at 0xE000 - 4096 gives 22050 / 32 = 689 Hz.
    const double expected = 44100.0 * std::exp2((c.pitch - 0xE000) / 4096.0) / c.loop;
    EXPECT_NEAR(frequency(h.left), expected, expected / 100) << c.loop << " at " << c.pitch;
    EXPECT_GT(peak(h.left), 5000);
  }
}

TEST(Emu8000, SamplesAreInterpolatedLinearly) {
  Rig r;
  r.writing();
  r.bus.upload(RAM + 50, {-8000, 8000, -8000});
  // The loop is two words long; the third repeats the first, so that the step from 8000 back to
  // -8000 also passes through 0.
  set_up_voice(r.bus, 0, RAM + 50, RAM + 50, RAM + 52, 0xE000 - 4096);  // half a sample a step
  r.bus.set(PSST, 0, RAM + 50);  // pan 0: all to the right, whole
  r.bus.set(CPF, 0, 0);          // on a sample exactly
  sound(r.bus, 0, 0);
  const Heard h = listen(*r.pc, 64);
  std::vector<int> seen(h.right.begin(), h.right.end());
  std::sort(seen.begin(), seen.end());
  seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
  EXPECT_EQ(seen, (std::vector<int>{-8000, 0, 8000})) << "the samples and the points halfway";
}

TEST(Emu8000, StepsLongerThanTheLoopStayInsideIt) {
  // Pitch 0xFFFF steps just under four samples at a time, more than a whole loop of 3 or 2, so one
  // step may have to wrap more than once.
  const struct {
    int loop;
    uint16_t pitch;
  } cases[] = {{3, 0xFFFF}, {1, 0xF000}, {2, 0xFFFF}, {5, 0xFC00}, {4, 0xF001}};
  for (const auto& c : cases) {
    Rig r;
    r.writing();
    // 30000 surrounds the loop, whose own samples stay below 10000, so a read outside it pushes
    // the output over the limit.
    std::vector<int16_t> memory(64, 30000);
    for (int i = 0; i < c.loop; ++i) memory[size_t(20 + i)] = int16_t(1000 + 9000 * i / c.loop);
    memory[size_t(20 + c.loop)] = 1000;  // the loop's first sample again, for interpolation
    r.bus.upload(RAM, memory);
    set_up_voice(r.bus, 4, RAM + 20, RAM + 20, RAM + 20 + uint32_t(c.loop), c.pitch, 0);
    sound(r.bus, 4, 0);
    for (int round = 0; round < 30; ++round) {
      const Heard h = listen(*r.pc, 101);
      for (int16_t s : h.right) {
        ASSERT_LE(s, 10000) << "loop " << c.loop << " pitch " << c.pitch;
        ASSERT_GE(s, 999) << "loop " << c.loop << " pitch " << c.pitch;
      }
      const uint32_t at = r.bus.get(CCCA, 4) & 0xFFFFFF;
      ASSERT_GE(at, RAM + 20);
      ASSERT_LT(at, RAM + 20 + uint32_t(c.loop));
    }
  }
}

TEST(Emu8000, PanSharesTheVoiceBetweenTheSides) {
  // Left gets pan / 256 of the voice and right the rest: for pan 56, 16000 * 56 / 256 = 3500 and
  // 12500. Halves round up, so 62.5 becomes 63.
  const struct {
    uint8_t pan;
    int left, right;  // peaks of a 16000 square
  } cases[] = {{0x80, 8000, 8000}, {0x00, 0, 16000}, {0xFF, 15938, 63}, {56, 3500, 12500}, {200, 12500, 3500}};
  for (const auto& c : cases) {
    Rig r;
    const Heard h = play(r, square(100, 16000, 2), 100, 0xE000, 0, c.pan, 4410);
    EXPECT_EQ(peak(h.left), c.left) << int(c.pan);
    EXPECT_EQ(peak(h.right), c.right) << int(c.pan);
  }
}

TEST(Emu8000, AttenuationAndSustainSetTheLevel) {
  // The low byte of ifatn attenuates in 0.375 dB steps and the high byte of dcysusv in 0.75 dB
  // steps, and the two add up: 0xFF20 with 0xEF7D is 12 + 12 = 24 dB, a sixteenth.
  const struct {
    uint16_t ifatn, dcysusv;
    double level;  // of the unattenuated
  } cases[] = {
      {0xFF00, 0xFF7D, 1.0},    // as the driver's attenuation 0
      {0xFF10, 0xFF7D, 0.5},    // 16 x 0.375 dB = 6 dB
      {0xFF00, 0xF77D, 0.5},    // sustain 8 x 0.75 dB lower
      {0xFF00, 0xEF7D, 0.25},   // the driver's attenuation 32
      {0xFF20, 0xEF7D, 0.0625},
      {0xFFFF, 0xFF7D, 0.0},    // the chip's whole range
      {0xFF00, 0x807F, 0.0},    // sustain 0: the driver's "off"
      {0xFF00, 0x807D, 0.0},    // the driver's attenuation 255
      {0xFF00, 0x0000, 0.0},
  };
  for (const auto& c : cases) {
    Rig r;
    play(r, square(100, 16000, 2), 100, 0xE000, 0, 0, 10);
    r.bus.set(IFATN, 7, c.ifatn), r.bus.set(DCYSUSV, 7, c.dcysusv);
    const Heard h = listen(*r.pc, 4410);
    // The levels in the table are round fractions, but 24 dB is really 0.0631 and not 0.0625; the
    // 1.2 percent covers that, and the 1 covers rounding.
    EXPECT_NEAR(peak(h.right), 16000 * c.level, 16000 * c.level * 0.012 + 1) << std::hex << c.ifatn << " " << c.dcysusv;
  }
}

TEST(Emu8000, TransferChannelsAreSilent) {
  Rig r;
  play(r, square(100, 16000, 2), 100, 0xE000, 0, 0x80, 10);
  r.bus.set(CCCA, 7, TRANSFER_READ | (RAM + 0x1000));
  EXPECT_EQ(peak(listen(*r.pc, 4410).left), 0);
  // Only the mode changes: envelope and pan were kept during the transfer, so the voice returns at
  // its former level.
  r.bus.set(CCCA, 7, RAM + 0x1000);
  EXPECT_EQ(peak(listen(*r.pc, 4410).left), 8000);
}

TEST(Emu8000, OutputGoesThroughTheFmBus) {
  Rig r;
  EXPECT_EQ(r.pc->mixer.sources[size_t(r.pc->emu8000.source)].bus, BUS_FM);
  play(r, square(100, 16000, 2), 100, 0xE000, 0, 0x80, 10);
  mixer_set_bus_gain(r.pc->mixer, BUS_FM, UNITY_GAIN / 2, 0, r.pc->now());
  const Heard h = listen(*r.pc, 4410);
  EXPECT_EQ(peak(h.left), 4000);
  EXPECT_EQ(peak(h.right), 0);
}

TEST(Emu8000, ThePlayingAddressReadsLive) {
  Rig r;
  play(r, square(100, 16000, 2), 100, 0xE000 - 4096, 0, 0x80, 10);
  const uint32_t first = r.bus.get(CCCA, 7) & 0xFFFFFF;
  listen(*r.pc, 40);
  const uint32_t later = r.bus.get(CCCA, 7) & 0xFFFFFF;
  // listen runs 2 lead-in frames before its 40, so 42 half steps make 21 samples. Adding 100
  // before the modulo corrects a difference that went negative when the loop wrapped.
  EXPECT_NEAR(double((later - first + 100) % 100), 21, 2) << "half a sample a frame";
  EXPECT_EQ(r.bus.get(CCCA, 7) >> 24, 0u);
  EXPECT_EQ(r.bus.get(IP, 7), 0xE000u - 4096) << "registers read back as written";
  EXPECT_EQ(r.bus.get(PSST, 7), 0x80000000u | (RAM + 0x1000));
}

// Sends feed the effects: what is heard changes, and goes on after the voice stops (the
// reverb's tail, the chorus's delay) until it has died away.
TEST(Emu8000, ReverbAndChorusSendsChangeTheOutput) {
  const struct {
    const char* what;
    uint8_t reverb, chorus;
  } cases[] = {{"reverb", 255, 0}, {"chorus", 0, 255}, {"both", 127, 127}};
  Rig dry;
  const Heard plain = play(dry, square(100, 16000, 2), 100, 0xE000, 32, 0x80, 22050);
  ASSERT_EQ(plain.left, plain.right);
  for (const auto& c : cases) {
    Rig r;
    r.writing();
    r.bus.upload(RAM + 0x1000, square(100, 16000, 2));
    set_up_voice(r.bus, 7, RAM + 0x1000, RAM + 0x1000, RAM + 0x1000 + 100, 0xE000, 0x80, c.reverb, c.chorus);
    sound(r.bus, 7, 32);
    const Heard wet = listen(*r.pc, 22050);
    EXPECT_NE(wet.left, plain.left) << c.what;
    EXPECT_NE(wet.left, wet.right) << c.what << ": the effects spread over both sides";
    sound(r.bus, 7, 255);
    // The voice is already off here, so what is still heard comes from the effects alone.
    const Heard tail = listen(*r.pc, 441);
    EXPECT_GT(peak(tail.left), 100) << c.what;
    listen(*r.pc, 3 * int(OUTPUT_RATE));
    EXPECT_EQ(peak(listen(*r.pc, 4410).left), 0) << c.what << ": died away";
  }
  sound(dry.bus, 7, 255);
  // listen drops the first two frames, so this allows the voice that long to fall silent.
  EXPECT_EQ(peak(listen(*dry.pc, 441).left), 0) << "without sends the voice stops at once";
}

TEST(Emu8000, TheSameRegistersGiveTheSameSamples) {
  std::vector<int16_t> runs[2];
  for (auto& run : runs) {
    Rig r;
    r.writing();
    r.bus.upload(RAM, square(64, 9000, 1));
    // Voices join one by one with their own pitch, pan and level, and both sends are open, so the
    // effects have to repeat exactly as well.
    for (int v = 0; v < 8; ++v) {
      set_up_voice(r.bus, v, RAM, RAM, RAM + 64, uint16_t(0xD000 + v * 700), uint8_t(v * 30), 200, 100);
      sound(r.bus, v, v * 8);
      const Heard h = listen(*r.pc, 3000);
      run.insert(run.end(), h.left.begin(), h.left.end());
    }
  }
  EXPECT_EQ(runs[0], runs[1]);
}

// Whatever lands in the registers, nothing reads outside sound memory.
TEST(Emu8000, AbsurdRegisterValuesAreHarmless) {
  // With so little RAM fitted, most 24-bit addresses lie outside it. The fixed seed makes a
  // failure repeatable.
  Rig r(0x1000);
  uint32_t seed = 99;
  auto next = [&seed] { return seed = seed * 1103515245 + 12345, uint16_t(seed >> 12); };
  for (int round = 0; round < 20; ++round) {
    for (int i = 0; i < 400; ++i) {
      r.pc->outw(0x620 + POINTER, next());
      const uint16_t ports[] = {DATA0, DATA0 + 2, DATA1, DATA2, DATA3};
      r.pc->outw(uint16_t(0x620 + ports[next() % 5]), next());
      r.pc->inw(uint16_t(0x620 + ports[next() % 5]));
    }
    // Lets the voices run on whatever the 400 writes left, so that odd addresses and loops are
    // really played.
    listen(*r.pc, 3000);
  }
  // The 4 leaves room for one step at pitch 0xFFFF past the last address.
  for (const Emu8000Voice& v : r.pc->emu8000.voice) EXPECT_LE(v.address, 0xFFFFFFu + 4) << "24-bit addresses";
}

}  // namespace
