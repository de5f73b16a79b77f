// The OPL in a whole machine: the PSG on the AdLib driver, and the FM-PAC on the OPL, heard
// in the WAV of a headless run.
#include <gtest/gtest.h>

#include <algorithm>

#include "kivo_in_process.h"
#include "pc/pc.h"
#include "wav_measure.h"

namespace {

struct FmRun : InProcessKivo {
  wav::Audio audio;
  bool play(const std::string& fixture, const std::vector<std::string>& options, int frames = 450) {
    std::vector<std::string> args = options;
    args.insert(args.end(), {"-wav", dir.file("out.wav"), std::string(KIVO_FIXTURES) + "/" + fixture + ".bin"});
    if (!run(args, frames)) return false;
    audio = wav::read(dir.file("out.wav"));
    return true;
  }
  std::vector<double> loudness() const { return wav::window_rms(audio, 0, 4410); }
  // Where the cartridge's sound starts: the power-on writes may click before it.
  size_t start() const { return wav::first_sustained(loudness(), 300, 5); }
  double pitch_at(size_t window, size_t windows = 6) const {
    return wav::fundamental(audio.channel(0, window * 4410, windows * 4410), 44100, 100, 2000);
  }
};

TEST(FmMachine, AdlibPlaysThePsgOnTheOpl) {
  FmRun r;
  ASSERT_TRUE(r.play("psg_two_tones", {"-sound", "2"}));
  EXPECT_EQ(r.m->sound_driver, &adlib_driver);
  const size_t start = r.start();
  ASSERT_LT(start + 20, r.loudness().size()) << "nothing heard";
  EXPECT_NEAR(r.pitch_at(start + 12), 440.4, 4.4) << "tone A alone in the second second";
  const auto both = r.audio.channel(0, (start + 2) * 4410, 6 * 4410);
  const auto alone = r.audio.channel(0, (start + 12) * 4410, 6 * 4410);
  EXPECT_GT(wav::power_at(both, 880.8, 44100), 10 * wav::power_at(alone, 880.8, 44100)) << "tone C in the first second only";
}

TEST(FmMachine, Opl2SwitchIsReportedAndLeavesTheSccSilent) {
  FmRun r;
  ASSERT_TRUE(r.play("psg_two_tones", {"-sound", "2", "-opl", "2", "-verbose", "1"}, 60));
  EXPECT_NE(r.output.find("OPL2 found at 0x388"), std::string::npos) << r.output;
  EXPECT_FALSE(r.m->sound.adlib.scc_on);
}

TEST(FmMachine, FmpacNoteOnTheOpl) {
  // Beside the default Sound Blaster (whose mixer chip sets the OPL's level too), and the speaker.
  for (const char* sound : {"255", "1"}) {
    SCOPED_TRACE(std::string("-sound ") + sound);
    FmRun r;
    ASSERT_TRUE(r.play("fmpac_note", {"-sound", sound, "-fmpac", "1", "-volume", "15"}));
    EXPECT_EQ(r.m->sound.fm_mode, FM_OPL);
    const size_t start = r.start();
    ASSERT_LT(start + 10, r.loudness().size()) << "nothing heard";
    // Block 4, F-number 288 on a chip clocked at 49716 Hz.
    EXPECT_NEAR(r.pitch_at(start + 1), 436.96, 4.4);
  }
}

}  // namespace
