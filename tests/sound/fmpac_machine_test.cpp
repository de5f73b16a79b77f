// The FM-PAC in a whole machine: a cartridge plays a note on the OPLL, and the General MIDI
// synthesiser behind the MPU-401 plays it; merrow turns the sound log of the same run into
// the same notes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "../merrow/merrow_test_support.h"
#include "kivo_in_process.h"
#include "pc/pc.h"
#include "wav_measure.h"

namespace {

using Bytes = std::vector<uint8_t>;

const std::string FIXTURE = std::string(KIVO_FIXTURES) + "/fmpac_note.bin";

bool soundfont_present() {
  return std::filesystem::exists("/usr/share/sounds/sf2/FluidR3_GM.sf2") ||
         std::filesystem::exists("/usr/share/sounds/sf2/default-GM.sf2");
}

bool contains(const Bytes& haystack, const Bytes& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

struct MidiRun : InProcessKivo {
  wav::Audio audio;
  std::string log;
  bool run_fixture(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {"-sound", "1", "-fmpac", "2", "-wav", dir.file("out.wav")};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(FIXTURE);
    if (!run(args, 450)) return false;
    audio = wav::read(dir.file("out.wav"));
    return true;
  }
};

TEST(FmpacMachine, MidiPlaysTheCartridgesNote) {
  if (!soundfont_present()) GTEST_SKIP() << "no General MIDI SoundFont: install fluid-soundfont-gm";
  MidiRun r;
  ASSERT_TRUE(r.run_fixture()) << r.output;
  const Bytes& trace = mpu401_trace(r.pc().mpu);
  EXPECT_TRUE(contains(trace, {0xC0, 1})) << "instrument 3 as program 1";
  EXPECT_TRUE(contains(trace, {0xB0, 7, 127})) << "volume 0 as controller 7 at 127";
  EXPECT_TRUE(contains(trace, {0x90, 69, 100})) << "A4 at velocity 100";
  EXPECT_TRUE(contains(trace, {0x90, 69, 0})) << "and its release";
  EXPECT_FALSE(contains(trace, {0x90, 1, 100})) << "no note at a stale pitch";
  Bytes all_off;
  for (uint8_t c = 0; c < 16; ++c) all_off.insert(all_off.end(), {uint8_t(0xB0 + c), 123, 0});
  ASSERT_GE(trace.size(), all_off.size());
  EXPECT_TRUE(std::equal(all_off.begin(), all_off.end(), trace.end() - long(all_off.size()))) << "all notes off at exit";
  EXPECT_EQ(mpu401_commands(r.pc().mpu).back(), 0xFF) << "then the reset";

  ASSERT_EQ(r.audio.rate, 44100);
  const auto loudness = wav::window_rms(r.audio, 0, 4410);
  const auto loudest = std::max_element(loudness.begin(), loudness.end());
  ASSERT_GT(*loudest, 500) << "the note is heard";
  const size_t at = size_t(loudest - loudness.begin()) * 4410;
  EXPECT_NEAR(wav::peak_frequency(r.audio.channel(0, at, 8820), 44100, 100, 2000), 440, 4.4);
}

TEST(FmpacMachine, MidiOutputIsTheSameFromRunToRun) {
  if (!soundfont_present()) GTEST_SKIP() << "no General MIDI SoundFont: install fluid-soundfont-gm";
  MidiRun a, b;
  ASSERT_TRUE(a.run_fixture());
  ASSERT_TRUE(b.run_fixture());
  ASSERT_FALSE(a.audio.samples.empty());
  EXPECT_EQ(a.audio.samples, b.audio.samples);
}

TEST(FmpacMachine, MerrowGivesTheNotesTheMpuReceived) {
  if (!soundfont_present()) GTEST_SKIP() << "no General MIDI SoundFont: install fluid-soundfont-gm";
  MidiRun r;
  const std::string log = r.dir.file("notes.log"), midi = r.dir.file("notes.mid");
  ASSERT_TRUE(r.run_fixture({"-logsnd", log}));
  const auto merrow = merrow_test::run_command(std::string(MERROW_BINARY) + " -opll -nopsg " + log + " " + midi + " 2>&1");
  ASSERT_EQ(merrow.status, 0);
  const std::vector<std::string> events = merrow_test::midi_file_events(midi);
  auto has = [&](const std::string& text) {
    return std::any_of(events.begin(), events.end(), [&](const std::string& e) { return e.find(text) != std::string::npos; });
  };
  const Bytes& trace = mpu401_trace(r.pc().mpu);
  ASSERT_TRUE(contains(trace, {0x90, 69, 100}));
  EXPECT_TRUE(has("note_on channel=0 note=69 velocity=100")) << "the note the MPU played";
  EXPECT_TRUE(has("program_change channel=0 program=1")) << "and its program";
}

}  // namespace
