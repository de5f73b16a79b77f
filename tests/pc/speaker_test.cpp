#include "pc/speaker.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "pc/pc.h"
#include "platform/platform.h"

namespace {

// What a front end takes from the mixer at each pump.
struct Collected {
  Pc* pc;
  std::vector<int16_t> samples;
};

void collect(void* context) {
  auto& c = *static_cast<Collected*>(context);
  c.samples.insert(c.samples.end(), c.pc->mixer.output.begin(), c.pc->mixer.output.end());
  c.pc->mixer.output.clear();
}

// Runs `lines` scanlines at 50 Hz and returns the left channel produced meanwhile.
std::vector<int16_t> play(Platform& p, Pc& pc, int lines) {
  Collected c{&pc, {}};
  p.set_pump(collect, &c);
  for (int i = 0; i < lines; ++i) p.scanline(50);
  pc.produce_audio();
  collect(&c);
  p.set_pump(nullptr, nullptr);
  std::vector<int16_t> left;
  for (size_t i = 0; i < c.samples.size(); i += 2) left.push_back(c.samples[i]);
  return left;
}

int zero_crossings(const std::vector<int16_t>& s) {
  int n = 0;
  for (size_t i = 1; i < s.size(); ++i) n += (s[i - 1] < 0) != (s[i] < 0);
  return n;
}

int peak(const std::vector<int16_t>& s) {
  int m = 0;
  for (int16_t v : s) m = std::max(m, std::abs(int(v)));
  return m;
}

struct SpeakerFixture : ::testing::Test {
  std::unique_ptr<Pc> pc = std::make_unique<Pc>();
  Platform p{*pc};
};

TEST_F(SpeakerFixture, SilentUntilGated) {
  const auto s = play(p, *pc, 314);
  EXPECT_NEAR(double(s.size()), 882, 1);  // 20 ms at 44100 Hz
  EXPECT_EQ(peak(s), 0);
}

TEST_F(SpeakerFixture, Channel2SquareWaveAtItsFrequency) {
  p.outb(0x43, 0xB6);
  p.outb(0x42, uint8_t(2712 & 0xFF));
  p.outb(0x42, uint8_t(2712 >> 8));  // 1193182 / 2712 = 440 Hz
  p.outb(0x61, p.inb(0x61) | 3);
  const auto s = play(p, *pc, 314 * 50);  // one second
  EXPECT_NEAR(zero_crossings(s), 880, 4);
  EXPECT_GT(peak(s), SPEAKER_AMPLITUDE / 2);
  p.outb(0x61, p.inb(0x61) & 0xFC);
  const auto after = play(p, *pc, 314 * 5);
  EXPECT_LT(peak(std::vector<int16_t>(after.end() - 100, after.end())), 100) << "gated off: silence";
}

// The key click: bit 1 alone, toggled. Each change is a pulse that the filter lets decay.
TEST_F(SpeakerFixture, OneBitClicksAreHeard) {
  p.outb(0x61, 0x02);
  auto s = play(p, *pc, 100);
  EXPECT_GT(peak(std::vector<int16_t>(s.begin(), s.begin() + 20)), SPEAKER_AMPLITUDE * 3 / 4);
  EXPECT_LT(std::abs(int(s.back())), SPEAKER_AMPLITUDE / 2);
  p.outb(0x61, 0x00);
  s = play(p, *pc, 100);
  EXPECT_LT(*std::min_element(s.begin(), s.begin() + 20), -SPEAKER_AMPLITUDE / 2);
}

TEST(Speaker, VirtualTimeGivesTheSameSamplesEveryRun) {
  std::vector<int16_t> runs[2];
  for (auto& run : runs) {
    auto pc = std::make_unique<Pc>();
    Platform p(*pc);
    p.outb(0x43, 0xB6);
    p.outb(0x42, 0x34);
    p.outb(0x42, 0x12);
    for (int i = 0; i < 20; ++i) {
      p.outb(0x61, uint8_t(i & 3));
      const auto part = play(p, *pc, 97);
      run.insert(run.end(), part.begin(), part.end());
    }
  }
  ASSERT_FALSE(runs[0].empty());
  EXPECT_EQ(runs[0], runs[1]);
}

}  // namespace
