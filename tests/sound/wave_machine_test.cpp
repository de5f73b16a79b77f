// The wavetable cards in a whole machine: the PSG and the SCC on the Gravis Ultrasound and
// on the AWE32, heard in the WAV of a headless run.
#include <gtest/gtest.h>

#include <cmath>

#include "kivo_in_process.h"
#include "pc/pc.h"
#include "wav_measure.h"
#include "wave_card_trace.h"

namespace {

constexpr size_t WINDOW = 4410;  // 0.1 s

struct WaveRun : InProcessKivo {
  wav::Audio audio;
  bool play(const std::string& fixture, const std::vector<std::string>& options, int frames = 450) {
    std::vector<std::string> args = {"-verbose", "1", "-volume", "15"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"-wav", dir.file("out.wav"), std::string(KIVO_FIXTURES) + "/" + fixture + ".bin"});
    if (!run(args, frames)) return false;
    audio = wav::read(dir.file("out.wav"));
    return audio.rate == 44100 && audio.channels == 2;
  }
  std::vector<double> loudness() const { return wav::window_rms(audio, 0, WINDOW); }
  size_t start() const { return wav::first_sustained(loudness(), 300, 5); }
  double pitch_at(size_t window, size_t windows = 6) const {
    return wav::fundamental(audio.channel(0, window * WINDOW, windows * WINDOW), 44100, 100, 2000);
  }
  bool found(const char* card) const { return output.find(card) != std::string::npos; }
};

struct Card {
  const char* sound;
  const char* found;
};
constexpr Card cards[] = {{"4", "Gravis Ultrasound found at 0x240"}, {"5", "Sound Blaster AWE32 found at 0x620"}};

TEST(WaveMachine, ThePsgToneIsHeardAtItsPitchOnBothCards) {
  for (const Card& c : cards) {
    SCOPED_TRACE(c.found);
    WaveRun r;
    ASSERT_TRUE(r.play("psg_two_tones", {"-sound", c.sound})) << r.output;
    EXPECT_TRUE(r.found(c.found)) << r.output;
    const size_t start = r.start();
    ASSERT_LT(start + 20, r.loudness().size()) << "nothing heard";
    EXPECT_NEAR(r.pitch_at(start + 12), 440.4, 4.4) << "tone A alone in the second second";
    const auto both = r.audio.channel(0, (start + 2) * WINDOW, 6 * WINDOW);
    const auto alone = r.audio.channel(0, (start + 12) * WINDOW, 6 * WINDOW);
    EXPECT_GT(wav::power_at(both, 880.8, 44100), 10 * wav::power_at(alone, 880.8, 44100)) << "tone C in the first second only";
  }
}

TEST(WaveMachine, TheSccIsHeardAtItsPitchOnBothCards) {
  for (const Card& c : cards) {
    SCOPED_TRACE(c.found);
    WaveRun r;
    ASSERT_TRUE(r.play("scc_tone", {"-sound", c.sound, "-rom", "2"}, 400)) << r.output;
    EXPECT_TRUE(r.found(c.found)) << r.output;
    const size_t start = r.start();
    ASSERT_LT(start + 8, r.loudness().size()) << "nothing heard";
    EXPECT_NEAR(r.pitch_at(start + 1), 3579545.0 / (32 * 254), 4.4);
  }
}

// How far apart the two sides are over the part that plays, against how loud it is.
double side_difference(const wav::Audio& a, size_t first, size_t count) {
  const auto left = a.channel(0, first, count), right = a.channel(1, first, count);
  std::vector<double> difference;
  for (size_t i = 0; i < left.size(); ++i) difference.push_back(left[i] - right[i]);
  return wav::rms(difference) / std::max(1.0, wav::rms(left));
}

TEST(WaveMachine, StereoSpreadsTheAwe32sTonesOnlyWhenAskedFor) {
  struct Case {
    const char* stereo;
    bool apart;
  } cases[] = {{"0", false}, {"100", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stereo);
    WaveRun r;
    ASSERT_TRUE(r.play("psg_two_tones", {"-sound", "5", "-stereo", c.stereo, "-reverb", "0", "-chorus", "0"})) << r.output;
    const size_t start = r.start();
    ASSERT_LT(start + 20, r.loudness().size()) << "nothing heard";
    const double difference = side_difference(r.audio, (start + 1) * WINDOW, 18 * WINDOW);
    if (c.apart) {
      EXPECT_GT(difference, 0.1);
    } else {
      EXPECT_EQ(difference, 0.0);
    }
  }
}

TEST(WaveMachine, WithBothCardsNamedDetectionTakesTheAwe32) {
  const ScopedEnvironment ultrasnd("ULTRASND", "240,1,1,11,5"), blaster("BLASTER", "A220 I5 D1 H5 P330 T6 E620");
  WaveRun r;
  ASSERT_TRUE(r.play("psg_two_tones", {"-sound", "255"}, 120)) << r.output;
  EXPECT_TRUE(r.found("Sound Blaster AWE32 found at 0x620")) << r.output;
  EXPECT_EQ(r.m->sound_driver, &awe_driver);
}

}  // namespace

namespace {

TEST(WaveMachine, VolumeSixteenStillPlaysOnTheAwe32) {
  WaveRun r;
  ASSERT_TRUE(r.play("psg_two_tones", {"-sound", "5", "-volume", "16"})) << r.output;
  EXPECT_EQ(r.m->sound.volume, 15);
  const size_t start = r.start();
  ASSERT_LT(start + 20, r.loudness().size()) << "silent: the master volume wrapped round";
  EXPECT_NEAR(r.pitch_at(start + 12), 440.4, 4.4);
}

}  // namespace
