// The DSP playing by DMA as the driver programs it: the SB16's 0x41/0xB6 path and the older
// 0x40/0x48/0x1C and 0x90 paths; block-end interrupts on virtual time, the data heard, the
// live DMA count, halts, endings, and programming that makes no sense.
#include "pc/sb16_dsp.h"

#include <gtest/gtest.h>

#include <cmath>

#include "sb16_rig.h"

namespace {

using namespace sb16_test;

constexpr uint32_t BUFFER = 0x21000;

// An output path of the driver: the DSP version, the sample size, the rate setting and the
// samples per buffer half.
struct Path {
  const char* name;
  uint16_t version;
  bool sixteen;
  uint32_t rate;  // 0x41's rate, or 1000000 / (256 - time constant)
  uint8_t time_constant;
  bool high_speed;
  uint32_t half;  // samples per block

  double hz() const { return sixteen ? rate : 1e6 / (256 - time_constant); }
  uint32_t bytes() const { return half * (sixteen ? 4 : 2); }  // the DMA buffer, both halves
  int channel(const Rig& r) const { return sixteen ? r.pc->sb16.config.dma16 : r.pc->sb16.config.dma8; }
  double block_clocks() const { return clocks_of(half, hz()); }
};

constexpr Path sb16_22k{"SB16 0x41/0xB6 at 22222 Hz", DSP_VERSION_16, true, 22222, 0, false, 188};
constexpr Path sb16_45k{"SB16 0x41/0xB6 at 45454 Hz", DSP_VERSION_16, true, 45454, 0, false, 324};
constexpr Path pro_high{"3.02 0x40/0x48/0x90 at 32258 Hz", DSP_VERSION_PRO, false, 0, 225, true, 248};
constexpr Path sb2_22k{"2.01 0x40/0x48/0x1C at 22222 Hz", DSP_VERSION_2, false, 0, 211, false, 188};
constexpr Path sb2_11k{"2.01 0x40/0x48/0x1C at 11111 Hz", DSP_VERSION_2, false, 0, 166, false, 112};
constexpr Path sb16_8bit{"SB16 0x40/0x48/0x1C at 22222 Hz", DSP_VERSION_16, false, 0, 211, false, 188};
constexpr Path paths[] = {sb16_22k, sb16_45k, pro_high, sb2_22k, sb2_11k, sb16_8bit};

Sb16Config config_of(const Path& path) {
  Sb16Config c;
  c.version = path.version;
  return c;
}

// A constant level for a whole buffer half, in the path's sample format.
void fill_half(Rig& r, const Path& path, int half, int level) {
  const uint32_t bytes = path.bytes() / 2, at = BUFFER + uint32_t(half) * bytes;
  if (path.sixteen) {
    put_samples(*r.pc, at, std::vector<int16_t>(bytes / 2, int16_t(level)));
    return;
  }
  r.pc->fill_memory(at, uint8_t(128 + level / 256), bytes);
}

// Starts output as the driver does; returns the clock of the starting command.
uint64_t start(Rig& r, const Path& path) {
  EXPECT_TRUE(r.reset());
  if (path.sixteen)
    r.write({0x41, uint8_t(path.rate >> 8), uint8_t(path.rate)});
  else
    r.write({0x40, path.time_constant});
  r.write({0xD1});
  r.program_dma(path.channel(r), BUFFER, path.bytes());
  const uint8_t last_low = uint8_t(path.half - 1), last_high = uint8_t((path.half - 1) >> 8);
  if (path.sixteen)
    r.write({0xB6, 0x10, last_low, last_high});
  else
    r.write({0x48, last_low, last_high, uint8_t(path.high_speed ? 0x90 : 0x1C)});
  return r.pc->now();
}

// Starts output, heard at full volume, with a level in each buffer half.
uint64_t start_levels(Rig& r, const Path& path, int first, int second) {
  r.full_volume();
  r.hook(path.sixteen);
  fill_half(r, path, 0, first);
  fill_half(r, path, 1, second);
  return start(r, path);
}

TEST(Sb16Playback, BlockEndsInterruptWhenTheirLastSamplePlays) {
  for (const Path& path : paths) {
    SCOPED_TRACE(path.name);
    Rig r(config_of(path));
    r.hook(path.sixteen);
    const uint64_t t0 = start(r, path);
    const MixerSource& source = r.pc->mixer.sources[size_t(r.pc->sb16.dsp.source)];
    EXPECT_NEAR(double(source.rate_num) / source.rate_den, path.hz(), 0.5);
    r.wait_interrupts(6);
    ASSERT_EQ(r.interrupts.size(), 6u);
    const double sample = clocks_of(1, path.hz());
    const double first = double(r.interrupts[0] - t0);
    EXPECT_GE(first, path.block_clocks() - sample - 2) << "not before the last sample starts";
    EXPECT_LE(first, path.block_clocks() + 2);
    for (size_t i = 1; i < r.interrupts.size(); ++i)
      EXPECT_NEAR(double(r.interrupts[i] - r.interrupts[i - 1]), path.block_clocks(), 1.5) << i;
  }
}

// Each block plays the data the buffer held when its turn came: the handler refills the
// half that just ended, and that is what the block after next plays. Levels are steps of
// 1024 so that 8-bit samples hold them exactly.
void refill_played_half(Rig& r) {
  const Path& path = *static_cast<const Path*>(r.user);
  const int k = int(r.interrupts.size()) - 1;
  fill_half(r, path, k % 2, 1024 * (3 + k));
}

// The levels that last at least `min_frames`, in order, leaving out silence.
std::vector<int> plateaus(const std::vector<int16_t>& s, size_t min_frames) {
  std::vector<int> levels;
  size_t run = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    run = i > 0 && s[i] == s[i - 1] ? run + 1 : 1;
    if (run == min_frames && s[i] != 0) levels.push_back(s[i]);
  }
  return levels;
}

TEST(Sb16Playback, EachBlockPlaysTheDataOfItsTime) {
  for (const Path& path : paths) {
    SCOPED_TRACE(path.name);
    Rig r(config_of(path));
    r.user = const_cast<Path*>(&path);
    r.on_block = refill_played_half;
    start_levels(r, path, 1024, 2048);
    r.wait_interrupts(8);
    r.run_for(uint64_t(path.block_clocks() / 2));
    const std::vector<int> got = plateaus(r.left(), 20);
    std::vector<int> want;
    for (int k = 1; k <= 9; ++k) want.push_back(1024 * k);
    EXPECT_EQ(got, want);
  }
}

TEST(Sb16Playback, DataWrittenDuringABlockIsHeardFromThatTimeOn) {
  Rig r;
  start_levels(r, sb16_22k, 1000, 2000);
  r.wait_interrupts(1);
  r.run_for(uint64_t(sb16_22k.block_clocks() / 2));
  const uint64_t written = r.pc->now();
  fill_half(r, sb16_22k, 1, 7777);  // the half that is playing
  r.wait_interrupts(2);
  const std::vector<int16_t> s = r.left();
  const size_t at = size_t(written * OUTPUT_RATE / PIT_HZ);
  ASSERT_GT(s.size(), at + 50);
  EXPECT_EQ(s[at - 3], 2000);
  EXPECT_EQ(s[at + 3], 7777);
}

TEST(Sb16Playback, LiveCountFollowsThePlayback) {
  for (const Path& path : {sb16_22k, sb2_22k, pro_high}) {
    SCOPED_TRACE(path.name);
    Rig r(config_of(path));
    r.hook(path.sixteen);
    const uint64_t t0 = start(r, path);
    const uint32_t frame_bytes = path.sixteen ? 2 : 1;
    // Points across five blocks, so the count wraps twice; none close to a wrap.
    for (double blocks : {0.3, 0.7, 1.2, 1.8, 2.4, 3.6, 4.1}) {
      r.run_until(uint64_t(double(t0) + blocks * path.block_clocks()));
      const double played = double(r.pc->now() - t0) * path.hz() / PIT_HZ;
      const double cycle = 2.0 * path.half;
      const double expected = (cycle - std::fmod(played, cycle)) * frame_bytes;
      EXPECT_NEAR(double(r.remaining(path.channel(r))), expected, 3.0 * frame_bytes) << blocks;
    }
    EXPECT_EQ(r.interrupts.size(), 4u);
  }
}

// Without the acknowledge at the right port the line stays high and no block end after
// the first interrupts again.
TEST(Sb16Playback, AcknowledgeAtTheRightPortKeepsTheInterruptsComing) {
  const struct {
    const Path& path;
    uint16_t ack;
    size_t interrupts;
  } cases[] = {
      {sb16_22k, 0xF, 5}, {sb16_22k, 0xE, 1}, {sb2_22k, 0xE, 5}, {sb2_22k, 0xF, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.path.name << ", acknowledged at " << c.ack);
    Rig r(config_of(c.path));
    r.hook(c.path.sixteen);
    r.ack_port = uint16_t(BASE + c.ack);
    const uint64_t t0 = start(r, c.path);
    r.run_until(uint64_t(double(t0) + 5.5 * c.path.block_clocks()));
    EXPECT_EQ(r.interrupts.size(), c.interrupts);
  }
}

TEST(Sb16Playback, LateAcknowledgeResumesTheInterrupts) {
  Rig r;
  r.hook(true, false);
  const uint64_t t0 = start(r, sb16_22k);
  r.run_until(uint64_t(double(t0) + 2.5 * sb16_22k.block_clocks()));
  ASSERT_EQ(r.interrupts.size(), 1u);
  r.p.inb(BASE + 0xF);
  r.run_for(uint64_t(sb16_22k.block_clocks()));
  EXPECT_EQ(r.interrupts.size(), 2u);
}

// Halted, the DSP takes no data and counts no samples: the count stands, the output is
// silent, and the next block end comes later by the time it stood.
TEST(Sb16Playback, HaltAndContinue) {
  const struct {
    const Path& path;
    uint8_t halt, resume;
  } cases[] = {{sb16_22k, 0xD5, 0xD6}, {sb16_8bit, 0xD0, 0xD4}, {sb2_22k, 0xD0, 0xD4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.name);
    Rig r(config_of(c.path));
    start_levels(r, c.path, 4096, 4096);
    r.wait_interrupts(1);
    const uint64_t first = r.interrupts[0];
    r.run_for(uint64_t(c.path.block_clocks() / 2));
    r.write({c.halt});
    const uint64_t halted = r.pc->now();
    const uint32_t count = r.remaining(c.path.channel(r));
    r.run_for(uint64_t(3 * c.path.block_clocks()));
    EXPECT_EQ(r.remaining(c.path.channel(r)), count);
    EXPECT_EQ(r.interrupts.size(), 1u);
    const std::vector<int16_t> s = r.left();
    EXPECT_EQ(s[s.size() - 10], 0) << "silent while halted";
    r.write({c.resume});
    const uint64_t stood = r.pc->now() - halted;
    r.wait_interrupts(2);
    ASSERT_EQ(r.interrupts.size(), 2u);
    EXPECT_NEAR(double(r.interrupts[1] - first), c.path.block_clocks() + double(stood), clocks_of(3, c.path.hz()));
    EXPECT_EQ(r.left().back(), 4096) << "playing again";
  }
}

TEST(Sb16Playback, ExitAutoInitEndsWithTheCurrentBlock) {
  const struct {
    const Path& path;
    uint8_t exit;
  } cases[] = {{sb16_22k, 0xD9}, {sb16_8bit, 0xDA}, {sb2_22k, 0xDA}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.name);
    Rig r(config_of(c.path));
    r.hook(c.path.sixteen);
    start(r, c.path);
    r.wait_interrupts(1);
    r.write({c.exit});
    r.run_for(uint64_t(4 * c.path.block_clocks()));
    EXPECT_EQ(r.interrupts.size(), 2u);
    EXPECT_FALSE(r.pc->sb16.dsp.transfer.running);
    EXPECT_EQ(r.pc->next_event(), r.pc->pit.next_irq0) << "nothing more of its own";
  }
}

TEST(Sb16Playback, SingleCycleTransferPlaysOneBlock) {
  Sb16Config config;
  config.version = DSP_VERSION_2;
  Rig r(config);
  r.hook(false);
  ASSERT_TRUE(r.reset());
  r.pc->fill_memory(BUFFER, 200, 100);
  r.write({0x40, 211, 0xD1});
  r.program_dma(1, BUFFER, 100, false);
  const uint64_t t0 = r.pc->now();
  r.write({0x14, 99, 0});
  r.run_for(uint64_t(clocks_of(400, 22222)));
  ASSERT_EQ(r.interrupts.size(), 1u);
  EXPECT_NEAR(double(r.interrupts[0] - t0), clocks_of(100, 22222), clocks_of(1, 22222) + 2);
  const std::vector<int16_t> s = r.left();
  EXPECT_EQ(s.back(), 0) << "silent after the block";
}

TEST(Sb16Playback, SpeakerOffIsSilentButKeepsTime) {
  Rig r;
  start_levels(r, sb16_22k, 5000, 5000);
  r.wait_interrupts(1);
  EXPECT_EQ(r.left().back(), 5000);
  r.write({0xD3});
  r.wait_interrupts(4);
  EXPECT_EQ(r.interrupts.size(), 4u);
  EXPECT_EQ(r.left().back(), 0);
}

// The older DSPs hear no command during a high-speed transfer: only a reset ends it.
TEST(Sb16Playback, HighSpeedEndsOnlyWithAReset) {
  Rig r(config_of(pro_high));
  r.hook(false);
  start(r, pro_high);
  r.wait_interrupts(1);
  r.write({0xD3, 0xD0, 0xE1});
  r.run_for(200);
  EXPECT_EQ(r.p.inb(BASE + 0xE) & 0x80, 0) << "no version answer";
  r.wait_interrupts(3);
  EXPECT_EQ(r.interrupts.size(), 3u) << "the halt went unheard";
  EXPECT_TRUE(r.reset());
  r.run_for(uint64_t(3 * pro_high.block_clocks()));
  EXPECT_EQ(r.interrupts.size(), 3u);
  r.write({0xE1});
  EXPECT_EQ(r.read(), 3);
}

// A DMA transfer that ends before the DSP's block leaves the DSP waiting for data: no
// block end, silence.
TEST(Sb16Playback, DmaThatRunsOutStarvesTheDsp) {
  Rig r;
  r.full_volume();
  r.hook(true);
  ASSERT_TRUE(r.reset());
  put_samples(*r.pc, BUFFER, std::vector<int16_t>(300, 3000));
  r.write({0x41, 0x56, 0xCE, 0xD1});
  r.program_dma(5, BUFFER, 600, false);  // 300 samples: one and a half blocks
  r.write({0xB6, 0x10, 187, 0});
  r.run_for(uint64_t(4 * sb16_22k.block_clocks()));
  EXPECT_EQ(r.interrupts.size(), 1u);
  EXPECT_EQ(r.left().back(), 0);
  EXPECT_EQ(r.pc->next_event(), r.pc->pit.next_irq0) << "no block end to wait for";
  r.program_dma(5, BUFFER, 600, true);  // fed again, it plays on
  r.wait_interrupts(2);
  EXPECT_EQ(r.interrupts.size(), 2u);
}

// The sample formats of the 0xB0-0xCF commands, and 16-bit samples on an 8-bit channel.
TEST(Sb16Playback, SampleFormats) {
  const struct {
    const char* name;
    uint8_t command, mode;
    int dma16;
    std::vector<uint8_t> frame;
    int left, right;
  } cases[] = {
      {"16-bit signed", 0xB6, 0x10, 5, {0xE0, 0x2E}, 12000, 12000},
      {"16-bit unsigned", 0xB6, 0x00, 5, {0xE0, 0xAE}, 12000, 12000},
      {"16-bit signed stereo", 0xB6, 0x30, 5, {0xE0, 0x2E, 0x90, 0xE8}, 12000, -6000},
      {"8-bit unsigned", 0xC6, 0x00, 5, {168}, 10240, 10240},
      {"8-bit signed", 0xC6, 0x10, 5, {0xD8}, -10240, -10240},
      {"8-bit unsigned stereo", 0xC6, 0x20, 5, {168, 88}, 10240, -10240},
      {"16-bit on the 8-bit channel", 0xB6, 0x10, 1, {0xE0, 0x2E}, 12000, 12000},
      {"single cycle 16-bit", 0xB0, 0x10, 5, {0xE0, 0x2E}, 12000, 12000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sb16Config config;
    config.dma16 = c.dma16;
    Rig r(config);
    r.full_volume();
    ASSERT_TRUE(r.reset());
    std::vector<uint8_t> data;
    for (int i = 0; i < 256; ++i) data.insert(data.end(), c.frame.begin(), c.frame.end());
    r.pc->write_memory(BUFFER, data.data(), data.size());
    const bool sixteen = c.command < 0xC0;
    r.write({0x41, 0x56, 0x22, 0xD1});  // 22050 Hz
    r.program_dma(sixteen ? c.dma16 : 1, BUFFER, uint32_t(data.size()));
    const uint32_t values = uint32_t(data.size()) / (sixteen ? 2 : 1) - 1;
    r.write({c.command, c.mode, uint8_t(values), uint8_t(values >> 8)});
    r.run_for(PIT_HZ / 200);
    const std::vector<int16_t> left = r.left(), right = r.channel(1);
    EXPECT_EQ(left.back(), c.left);
    EXPECT_EQ(right.back(), c.right);
  }
}

TEST(Sb16Playback, SameProgramSameSoundEveryRun) {
  std::vector<int16_t> heard[2];
  std::vector<uint64_t> interrupts[2];
  for (int run = 0; run < 2; ++run) {
    Rig r;
    r.full_volume();
    r.user = const_cast<Path*>(&sb16_22k);
    r.on_block = refill_played_half;
    r.hook(true);
    put_samples(*r.pc, BUFFER, std::vector<int16_t>(376, 0));
    start(r, sb16_22k);
    r.wait_interrupts(10);
    heard[run] = r.left();
    interrupts[run] = r.interrupts;
  }
  EXPECT_EQ(heard[0], heard[1]);
  EXPECT_EQ(interrupts[0], interrupts[1]);
}

TEST(Sb16Playback, IdleDspIsSilentAndWaitsForNothing) {
  Rig r;
  r.full_volume();
  ASSERT_TRUE(r.reset());
  r.write({0xD1});
  r.run_for(PIT_HZ / 100);
  for (int16_t v : r.left()) ASSERT_EQ(v, 0);
  EXPECT_EQ(sb_dsp_next_event(r.pc->sb16.dsp), NO_EVENT);
}

// Programming that makes no sense plays what it plays, reads nothing outside memory, and
// leaves a DSP that a reset brings back.
TEST(Sb16Playback, AbsurdProgrammingIsHarmless) {
  const struct {
    const char* name;
    void (*program)(Rig&);
  } cases[] = {
      {"one-byte blocks from a one-byte buffer",
       [](Rig& r) {
         r.write({0x40, 211, 0xD1, 0x48, 0, 0});
         r.program_dma(1, BUFFER, 1);
         r.write({0x1C});
       }},
      {"a whole 128 KB of words at the top of 16 MB",
       [](Rig& r) {
         r.write({0x41, 0xAC, 0x44});
         r.program_dma(5, 0xFE0000, 0x20000);
         r.write({0xB6, 0x30, 0xFF, 0xFF});
       }},
      {"bytes above the first megabyte",
       [](Rig& r) {
         r.program_dma(1, 0x1FFF00, 0x10000);
         r.write({0xC6, 0x00, 0xFF, 0xFF});
       }},
      {"rate and time constant zero",
       [](Rig& r) {
         r.write({0x41, 0, 0, 0x40, 0});
         r.program_dma(5, BUFFER, 8);
         r.write({0xB6, 0x10, 0, 0});
       }},
      {"a channel never unmasked",
       [](Rig& r) {
         r.p.outb(0xD4, 5);
         r.write({0xB6, 0x10, 0x10, 0});
       }},
      {"every command byte with junk after it",
       [](Rig& r) {
         r.program_dma(1, BUFFER, 16);
         for (int c = 0; c < 256; ++c) r.write({uint8_t(c), 0xFF, 0xFF, 0xFF});
       }},
      {"a command cut short by a reset",
       [](Rig& r) {
         r.write({0xB6, 0x10});
         r.reset();
       }},
      {"reads of every port with nothing waiting",
       [](Rig& r) {
         for (int i = 0; i < 1000; ++i)
           for (uint16_t port = BASE; port <= BASE + 0xF; ++port) r.p.inb(port);
       }},
      {"every mixer register written and read",
       [](Rig& r) {
         for (int reg = 0; reg < 256; ++reg) r.mixer_write(uint8_t(reg), 0xFF);
         for (int reg = 0; reg < 256; ++reg) r.mixer_read(uint8_t(reg));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    r.hook(true);
    r.ack_both = true;
    ASSERT_TRUE(r.reset());
    c.program(r);
    r.run_for(PIT_HZ / 500);
    r.left();
    EXPECT_TRUE(r.reset());
    r.write({0xE1});
    EXPECT_EQ(r.read(), 4);
    EXPECT_EQ(r.read(), 5);
  }
}

TEST(Sb16Playback, OneByteBlocksInterruptEverySample) {
  Rig r;
  r.hook(false);
  ASSERT_TRUE(r.reset());
  r.write({0x40, 211, 0x48, 0, 0});
  r.program_dma(1, BUFFER, 1);
  r.write({0x1C});
  r.run_for(PIT_HZ / 1000);
  EXPECT_NEAR(double(r.interrupts.size()), 22.2, 1.5);
}

}  // namespace
