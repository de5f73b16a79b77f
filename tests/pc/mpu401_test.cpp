#include "pc/mpu401.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "pc/clock.h"
#include "pc/pc.h"
#include "../sound/wav_measure.h"

namespace {

namespace fs = std::filesystem;

constexpr uint16_t BASE = 0x300;  // not the default, so that the port is seen to count
constexpr int WAIT_READS = 32767;

bool soundfont_installed() {
  return std::any_of(std::begin(gm_soundfonts), std::end(gm_soundfonts), [](const char* p) { return fs::exists(p); });
}

#define NEED_SOUNDFONT() \
  if (!soundfont_installed()) GTEST_SKIP() << "no General MIDI SoundFont (Debian's fluid-soundfont-gm)"

std::unique_ptr<Pc> card(const std::string& soundfont = {}) {
  auto pc = std::make_unique<Pc>();
  mpu401_install(*pc, BASE, soundfont);
  return pc;
}

// The host's side, as a driver talks to the card: bounded status polls, never a hang.
bool wait(Pc& pc, uint8_t mask) {
  for (int i = 0; i < WAIT_READS; ++i)
    if ((pc.inb(BASE + 1) & mask) == 0) return true;
  return false;
}

bool reset(Pc& pc) {
  pc.outb(BASE + 1, MPU_RESET);
  pc.inb(BASE);
  return wait(pc, 0x40);
}

bool uart(Pc& pc) {
  pc.outb(BASE + 1, MPU_UART_MODE);
  pc.inb(BASE);
  return wait(pc, 0x80);
}

void send(Pc& pc, const std::vector<uint8_t>& bytes) {
  for (uint8_t b : bytes) {
    pc.outb(BASE, b);
    pc.inb(BASE);
    wait(pc, 0x40);
  }
}

void start(Pc& pc) {
  ASSERT_TRUE(reset(pc));
  ASSERT_TRUE(uart(pc));
}

// The left channel of the next `seconds` of output.
std::vector<int16_t> listen(Pc& pc, double seconds) {
  clock_advance_to(pc.clock, pc.now() + uint64_t(seconds * PIT_HZ));
  pc.produce_audio();
  std::vector<int16_t> left;
  for (size_t i = 0; i < pc.mixer.output.size(); i += 2) left.push_back(pc.mixer.output[i]);
  pc.mixer.output.clear();
  return left;
}

int peak(const std::vector<int16_t>& s, size_t from = 0) {
  int m = 0;
  for (size_t i = from; i < s.size(); ++i) m = std::max(m, std::abs(int(s[i])));
  return m;
}

// The MIDI note whose equal-tempered frequency is strongest in `s` (Hann-windowed).
int strongest_note(const std::vector<int16_t>& s) {
  std::vector<double> x(s.size());
  for (size_t i = 0; i < s.size(); ++i) x[i] = s[i] * (0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(s.size())));
  int best = -1;
  double best_power = 0;
  for (int note = 36; note <= 108; ++note) {
    const double power = wav::power_at(x, 440.0 * std::pow(2.0, (note - 69) / 12.0), MIDI_RATE);
    if (power > best_power) best_power = power, best = note;
  }
  return best;
}

// Port protocol.

enum Op { COMMAND, DATA, READ_DATA, READ_STATUS, PASS };
struct Step {
  Op op;
  uint8_t value = 0;  // written, or expected when read
};

// 20 us: longer than a command takes.
void pass(Pc& pc) { clock_advance_to(pc.clock, pc.now() + 24); }

TEST(Mpu401, CommandsAcknowledgeAndStatusBitsSayWhatWaits) {
  NEED_SOUNDFONT();
  const struct {
    const char* name;
    std::vector<Step> steps;
    bool uart;
  } cases[] = {
      {"a fresh card is ready and has nothing", {{READ_STATUS, 0xBF}}, false},
      {"reset: busy, then its acknowledge",
       {{COMMAND, 0xFF}, {READ_STATUS, 0xFF}, {READ_DATA, 0x00}, {PASS}, {READ_STATUS, 0x3F}, {READ_DATA, 0xFE},
        {READ_STATUS, 0xBF}},
       false},
      {"UART mode acknowledges",
       {{COMMAND, 0xFF}, {PASS}, {READ_DATA, 0xFE}, {COMMAND, 0x3F}, {PASS}, {READ_STATUS, 0x3F}, {READ_DATA, 0xFE},
        {READ_STATUS, 0xBF}},
       true},
      {"a read straight after the UART command takes the reset's acknowledge",
       {{COMMAND, 0xFF}, {READ_DATA, 0x00}, {PASS}, {COMMAND, 0x3F}, {READ_DATA, 0xFE}, {READ_STATUS, 0xFF}, {PASS},
        {READ_STATUS, 0x3F}, {READ_DATA, 0xFE}, {READ_STATUS, 0xBF}},
       true},
      {"acknowledges queue in order",
       {{COMMAND, 0xFF}, {COMMAND, 0x3F}, {PASS}, {READ_STATUS, 0x3F}, {READ_DATA, 0xFE}, {READ_STATUS, 0x3F},
        {READ_DATA, 0xFE}, {READ_STATUS, 0xBF}},
       true},
      {"reading with nothing waiting repeats the latch",
       {{COMMAND, 0xFF}, {PASS}, {READ_DATA, 0xFE}, {READ_DATA, 0xFE}, {READ_STATUS, 0xBF}}, false},
      {"UART mode takes no command but the reset",
       {{COMMAND, 0x3F}, {PASS}, {READ_DATA, 0xFE}, {COMMAND, 0xAC}, {COMMAND, 0x3F}, {READ_STATUS, 0xBF}}, true},
      {"reset leaves UART mode",
       {{COMMAND, 0x3F}, {PASS}, {READ_DATA, 0xFE}, {COMMAND, 0xFF}, {PASS}, {READ_STATUS, 0x3F}, {READ_DATA, 0xFE}},
       false},
      {"a reset drops what was waiting",
       {{COMMAND, 0xAC}, {PASS}, {COMMAND, 0xFF}, {PASS}, {READ_DATA, 0xFE}, {READ_STATUS, 0xBF}}, false},
      {"intelligent mode acknowledges any command",
       {{COMMAND, 0xAC}, {PASS}, {READ_STATUS, 0x3F}, {READ_DATA, 0xFE}}, false},
      {"data bytes do not answer",
       {{COMMAND, 0x3F}, {PASS}, {READ_DATA, 0xFE}, {DATA, 0x90}, {READ_STATUS, 0xBF}}, true},
  };
  for (const auto& c : cases) {
    auto pc = card();
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      switch (s.op) {
        case COMMAND: pc->outb(BASE + 1, s.value); break;
        case DATA: pc->outb(BASE, s.value); break;
        case READ_DATA: EXPECT_EQ(pc->inb(BASE), s.value) << c.name << ", step " << i; break;
        case READ_STATUS: EXPECT_EQ(pc->inb(BASE + 1), s.value) << c.name << ", step " << i; break;
        case PASS: pass(*pc); break;
      }
    }
    EXPECT_EQ(pc->mpu.uart, c.uart) << c.name;
  }
}

TEST(Mpu401, InstallMovesTheCard) {
  NEED_SOUNDFONT();
  auto pc = card();
  EXPECT_EQ(pc->inb(MPU_DEFAULT_PORT + 1), 0xFF) << "nothing left at the old port";
  mpu401_install(*pc, MPU_DEFAULT_PORT);
  EXPECT_EQ(pc->inb(BASE + 1), 0xFF);
  pc->outb(MPU_DEFAULT_PORT + 1, MPU_RESET);
  pass(*pc);
  EXPECT_EQ(pc->inb(MPU_DEFAULT_PORT), MPU_ACK);
}

// The trace.

TEST(Mpu401, TraceHoldsTheMidiBytesOfUartModeAndTheCommands) {
  NEED_SOUNDFONT();
  auto pc = card();
  pc->outb(BASE, 0x90);  // intelligent mode: not MIDI
  pc->outb(BASE + 1, MPU_RESET);
  pc->outb(BASE, 0x91);
  pc->outb(BASE + 1, MPU_UART_MODE);
  const std::vector<uint8_t> midi = {0xC0, 73, 0xF8, 0x90, 69, 100, 0xF0, 1, 0xF7, 69, 0, 0xFF};
  for (uint8_t b : midi) pc->outb(BASE, b);
  pc->outb(BASE + 1, MPU_RESET);
  pc->outb(BASE, 0x92);
  EXPECT_EQ(mpu401_trace(pc->mpu), midi);
  EXPECT_EQ(mpu401_commands(pc->mpu), (std::vector<uint8_t>{MPU_RESET, MPU_UART_MODE, MPU_RESET}));
}

TEST(Mpu401, TraceKeepsTheNewestBytesWithinItsLimit) {
  NEED_SOUNDFONT();
  auto pc = card();
  start(*pc);
  const size_t total = MPU_TRACE_LIMIT + 1000;
  for (size_t i = 0; i < total; ++i) pc->outb(BASE, 0xF8);  // clocks: traced, never played
  pc->outb(BASE, 0xFA);
  const auto& trace = mpu401_trace(pc->mpu);
  EXPECT_LE(trace.size(), MPU_TRACE_LIMIT);
  EXPECT_EQ(trace.size() + pc->mpu.trace_dropped, total + 1);
  EXPECT_EQ(trace.back(), 0xFA);
}

// Playing.

// Note on a flute-like program, held for `seconds`; the left channel from the note on.
std::vector<int16_t> play(Pc& pc, uint8_t program, uint8_t note, uint16_t bend, double seconds) {
  send(pc, {0xC0, program, 0xE0, uint8_t(bend & 0x7F), uint8_t(bend >> 7), 0x90, note, 100});
  return listen(pc, seconds);
}

TEST(Mpu401, ANoteSoundsAtItsPitch) {
  NEED_SOUNDFONT();
  const struct {
    const char* name;
    uint8_t program, note;
    uint16_t bend;
    int heard;
  } cases[] = {
      {"flute A4", 73, 69, 8192, 69},
      {"flute C5", 73, 72, 8192, 72},
      {"ocarina E5", 79, 76, 8192, 76},
      {"flute A4 bent up a whole tone", 73, 69, 16383, 71},
      {"flute A4 bent down a whole tone", 73, 69, 0, 67},
  };
  for (const auto& c : cases) {
    auto pc = card();
    start(*pc);
    const auto s = play(*pc, c.program, c.note, c.bend, 0.6);
    ASSERT_GT(s.size(), 16384u);
    EXPECT_GT(peak(s), 1000) << c.name;
    EXPECT_EQ(strongest_note(std::vector<int16_t>(s.end() - 16384, s.end())), c.heard) << c.name;
  }
}

TEST(Mpu401, NoteOffsAndControllersSilence) {
  NEED_SOUNDFONT();
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;  // after the note on 0x90 69 100
    bool silent;
  } cases[] = {
      {"nothing: the flute holds", {}, false},
      {"velocity 0", {0x90, 69, 0}, true},
      {"velocity 0 in running status", {70, 100, 69, 0, 70, 0}, true},
      {"note off", {0x80, 69, 64}, true},
      {"all notes off", {0xB0, 123, 0}, true},
      {"volume 0", {0xB0, 7, 0}, true},
      {"another note's off", {0x90, 70, 0}, false},
      {"another channel's notes off", {0xB1, 123, 0}, false},
      {"a truncated note off", {0x80, 69, 0xF8}, false},
      {"real time between note off bytes", {0x80, 0xFE, 69, 0xF8, 0}, true},
  };
  for (const auto& c : cases) {
    auto pc = card();
    start(*pc);
    play(*pc, 73, 69, 8192, 0.3);
    send(*pc, c.bytes);
    const auto s = listen(*pc, 2.5);
    const int tail = peak(s, s.size() - MIDI_RATE / 4);
    if (c.silent) EXPECT_LT(tail, 40) << c.name;
    else EXPECT_GT(tail, 1000) << c.name;
  }
}

TEST(Mpu401, AMessageIsHeardFromWhenItsLastByteArrives) {
  NEED_SOUNDFONT();
  auto pc = card();
  start(*pc);
  send(*pc, {0xC0, 73, 0x90, 69});
  const auto before = listen(*pc, 0.5);
  EXPECT_EQ(peak(before), 0) << "a note on short of its velocity plays nothing";
  // The last byte comes 100 ms into audio the mixer has not made yet.
  clock_advance_to(pc->clock, pc->now() + PIT_HZ / 10);
  send(*pc, {100});
  const auto after = listen(*pc, 0.4);
  const auto first = std::find_if(after.begin(), after.end(), [](int16_t v) { return v != 0; });
  ASSERT_NE(first, after.end());
  // FluidSynth takes events at the start of its 64-sample blocks; the flute's attack is soft.
  EXPECT_GE(first - after.begin(), MIDI_RATE / 10);
  EXPECT_LT(first - after.begin(), MIDI_RATE / 10 + 64 + 441);
}

std::vector<int16_t> tune(uint8_t program) {
  auto pc = card();
  pc->outb(BASE + 1, MPU_RESET);
  pc->outb(BASE + 1, MPU_UART_MODE);
  std::vector<int16_t> all;
  const uint8_t notes[] = {60, 64, 67, 72};
  for (uint8_t n : notes) {
    send(*pc, {0xC0, program, 0x90, n, 100});
    const auto part = listen(*pc, 0.13);
    all.insert(all.end(), part.begin(), part.end());
    send(*pc, {0x80, n, 0, 0x99, 36, 90});
  }
  const auto tail = listen(*pc, 0.5);
  all.insert(all.end(), tail.begin(), tail.end());
  return all;
}

TEST(Mpu401, SameBytesGiveTheSameSamplesEveryRun) {
  NEED_SOUNDFONT();
  const auto first = tune(73);
  ASSERT_GT(peak(first), 1000);
  EXPECT_EQ(first, tune(73));
  EXPECT_NE(first, tune(79)) << "the program change is heard";
}

// Failure.

struct TempDir {
  fs::path path;
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "kivo-mpu-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(path); }
};

TEST(Mpu401, WithoutASoundFontOneLineAndTheResetFails) {
  TempDir dir;
  std::ofstream(dir.path / "text.sf2") << "not a SoundFont at all";
  std::ofstream(dir.path / "empty.sf2");
  const char riff[] = "RIFF\x40\0\0\0sfbkLIST\x20\0\0\0INFOifil";  // a SoundFont's start, cut short
  std::ofstream(dir.path / "riff.sf2", std::ios::binary).write(riff, sizeof riff - 1);
  const struct {
    const char* name;
    fs::path path;
  } cases[] = {
      {"missing", dir.path / "none.sf2"},
      {"a directory", dir.path},
      {"text", dir.path / "text.sf2"},
      {"empty", dir.path / "empty.sf2"},
      {"a short RIFF", dir.path / "riff.sf2"},
  };
  for (const auto& c : cases) {
    auto pc = card(c.path.string());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(reset(*pc)) << c.name;
    EXPECT_FALSE(uart(*pc)) << c.name << ": the wait for no data cannot end either";
    pc->outb(BASE, 0x90);
    EXPECT_FALSE(reset(*pc)) << c.name << ": tried once only";
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << c.name << ": " << said;
    EXPECT_EQ(said.rfind("MPU-401: ", 0), 0u) << c.name << ": " << said;
    EXPECT_NE(said.find(c.path.string()), std::string::npos) << c.name << ": " << said;
    EXPECT_EQ(pc->inb(BASE), 0xFF) << c.name << ": an empty slot";
    EXPECT_TRUE(mpu401_trace(pc->mpu).empty()) << c.name;
    EXPECT_EQ(pc->mixer.sources.size(), 1u) << c.name << ": no source beside the speaker";
  }
}

}  // namespace
