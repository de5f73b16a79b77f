// The Sound Blaster in a whole machine: the PSG and the SCC mixed by the driver and played
// by the virtual Sound Blaster 16, measured in the WAV of a headless run.
#include <gtest/gtest.h>

#include <algorithm>

#include "kivo_in_process.h"
#include "wav_measure.h"

namespace {

constexpr size_t WINDOW = 4410;  // 0.1 s

struct BlasterRun : InProcessKivo {
  wav::Audio audio;
  bool play(const std::string& fixture, std::vector<std::string> options, int frames = 450) {
    options.insert(options.end(), {"-wav", dir.file("out.wav"), std::string(KIVO_FIXTURES) + "/" + fixture + ".bin"});
    if (!run(options, frames)) return false;
    audio = wav::read(dir.file("out.wav"));
    return true;
  }
  std::vector<double> loudness(size_t window = WINDOW) const { return wav::window_rms(audio, 0, window); }
  size_t start(size_t window = WINDOW) const { return wav::first_sustained(loudness(window), 100, 3); }
  double pitch(size_t first_window, size_t windows) const {
    return wav::fundamental(audio.channel(0, first_window * WINDOW, windows * WINDOW), 44100, 100, 2000);
  }
};

TEST(BlasterMachine, ToneAtEveryQuality) {
  for (const char* quality : {"1", "2", "3", "4", "5"}) {
    SCOPED_TRACE(std::string("quality ") + quality);
    BlasterRun r;
    ASSERT_TRUE(r.play("psg_two_tones", {"-sound", "3", "-soundquality", quality, "-verbose", "1"}));
    EXPECT_NE(r.output.find("Sound Blaster 16 found at 0x220"), std::string::npos);
    const size_t start = r.start();
    ASSERT_LT(start + 20, r.loudness().size()) << "nothing heard";
    EXPECT_NEAR(r.pitch(start + 12, 6), 440.4, 4.4) << "tone A alone in the second second";
  }
}

TEST(BlasterMachine, LevelFollowsThePsgVolume) {
  BlasterRun r;
  ASSERT_TRUE(r.play("psg_volume_steps", {}));
  const auto l = r.loudness();
  const size_t start = r.start();
  ASSERT_LT(start + 20, l.size());
  auto step = [&](int k) {  // the middle of each half-second step
    return (l[start + 5 * size_t(k) + 2] + l[start + 5 * size_t(k) + 3]) / 2;
  };
  // Volumes 15, 13, 11 and 9 are voice levels 255, 161, 101 and 64.
  EXPECT_NEAR(step(1) / step(0), 161.0 / 255, 0.06);
  EXPECT_NEAR(step(2) / step(0), 101.0 / 255, 0.05);
  EXPECT_NEAR(step(3) / step(0), 64.0 / 255, 0.04);
  EXPECT_LT(l[start + 22], step(3) / 10) << "silent at the end";
}

TEST(BlasterMachine, NoGapWhereATonesLoopChanges) {
  BlasterRun r;
  ASSERT_TRUE(r.play("psg_sweep", {}));
  const size_t window = 220;  // 5 ms
  const auto l = r.loudness(window);
  const size_t start = r.start(window);
  ASSERT_LT(start + 200, l.size());
  // The glide lasts 50 frames, one second: every 5 ms of it sounds.
  const auto glide = std::vector<double>(l.begin() + long(start) + 2, l.begin() + long(start) + 195);
  const double loudest = *std::max_element(glide.begin(), glide.end());
  const double quietest = *std::min_element(glide.begin(), glide.end());
  EXPECT_GT(quietest, loudest / 2);
}

TEST(BlasterMachine, SccPlaysItsWaveform) {
  BlasterRun r;
  ASSERT_TRUE(r.play("scc_tone", {"-rom", "2", "-scc", "1"}));
  const size_t start = r.start();
  ASSERT_LT(start + 15, r.loudness().size()) << "nothing heard";
  EXPECT_NEAR(r.pitch(start + 2, 8), 440.4, 4.4);
  BlasterRun off;
  ASSERT_TRUE(off.play("scc_tone", {"-rom", "2", "-scc", "0"}));
  EXPECT_EQ(off.start(), off.loudness().size()) << "no SCC without its emulation";
}

}  // namespace
