// The machine's sound log: the write paths offer every write to the log before the driver.
#include "machine/sound_log_hook.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "machine/machine.h"

namespace {

// The writes the sound driver was handed, in order: (chip, register, value).
struct DriverCall {
  char chip;
  uint8_t reg, value;
  bool operator==(const DriverCall&) const = default;
};
std::vector<DriverCall> driver_calls;

SoundDriver make_recording_driver() {
  SoundDriver d{};
  d.on_psg = [](Machine&, uint8_t r, uint8_t v) { driver_calls.push_back({'P', r, v}); };
  d.on_scc = [](Machine&, uint8_t r, uint8_t v) { driver_calls.push_back({'S', r, v}); };
  d.on_opll = [](Machine&, uint8_t r, uint8_t v) { driver_calls.push_back({'O', r, v}); };
  return d;
}
const SoundDriver recording_driver = make_recording_driver();

std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct LoggingMachine {
  std::unique_ptr<Machine> m = std::make_unique<Machine>();
  std::string path = testing::TempDir() + "sound_log_hook_" + std::to_string(getpid()) + ".log";
  LoggingMachine() {
    m->settings.logsnd = path;
    m->settings.verbose = 0;
    m->sound_driver = &recording_driver;
    driver_calls.clear();
  }
  ~LoggingMachine() { std::remove(path.c_str()); }
  std::vector<uint8_t> records() {
    close_sound_log(*m);
    std::vector<uint8_t> all = read_file(path);
    if (all.size() < 16) return {};
    return {all.begin() + 16, all.end()};
  }
};

TEST(SoundLogHook, PortWritesAreLoggedBeforeTheDriverGetsThem) {
  LoggingMachine f;
  Machine& m = *f.m;
  open_sound_log(m);
  m.frame.frames_pending = 10;
  port_out(m, 0xA0, 7);
  port_out(m, 0xA1, 0x55);
  EXPECT_EQ(m.frame.frames_pending, 0);
  m.frame.frames_pending = 1;
  port_out(m, 0x7C, 0x30);
  port_out(m, 0x7D, 0x12);
  scc_write(m, 0x8F, 0x1F);
  port_out(m, 0xA0, 14);  // the joystick port registers are no sound
  port_out(m, 0xA1, 0x01);
  port_out(m, 0xA0, 15);
  port_out(m, 0xA1, 0x02);
  scc_write(m, 0x90, 0x03);
  port_out(m, 0x7C, 0x40);
  port_out(m, 0x7D, 0x04);
  m.frame.frames_pending = 300;
  psg_write(m, 8, 0x0F);
  psg_write(m, 8, 0x0F);
  m.frame.frames_pending = 5;  // frames after the last record are not written
  const std::vector<uint8_t> expected = {0xFE, 0x0A, 0x07, 0x55, 0xFF, 0xD0, 0x12, 0x9F, 0x1F,
                                         0xFE, 0xFF, 0xFE, 0x2D, 0x08, 0x0F, 0x08, 0x0F};
  EXPECT_EQ(f.records(), expected);
  const std::vector<DriverCall> calls = {{'P', 7, 0x55},  {'O', 0x30, 0x12}, {'S', 0x8F, 0x1F},
                                         {'P', 14, 0x01}, {'P', 15, 0x02},   {'S', 0x90, 0x03},
                                         {'O', 0x40, 0x04}, {'P', 8, 0x0F},  {'P', 8, 0x0F}};
  EXPECT_EQ(driver_calls, calls) << "every write reaches the driver, logged or not";
}

TEST(SoundLogHook, HeaderHoldsTheFrameRate) {
  LoggingMachine f;
  f.m->timing.frame_rate = 60;
  open_sound_log(*f.m);
  close_sound_log(*f.m);
  const std::vector<uint8_t> expected = {'P', 'S', 'G', 0x1A, 0x10, 60, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(read_file(f.path), expected);
}

TEST(SoundLogHook, StartMessages) {
  const std::string bad = testing::TempDir() + "no-such-directory/x.log";
  struct Row {
    bool good_name;
    uint8_t verbose;
    std::string output;
  };
  LoggingMachine f;
  const Row rows[] = {
      {true, 1, "Logging soundtrack to " + f.path + "...OK\n"},
      {true, 0, ""},
      {false, 1, "Logging soundtrack to " + bad + "...FAILED\n"},
      {false, 0, ""},
  };
  for (const Row& row : rows) {
    Machine& m = *f.m;
    m.settings.logsnd = row.good_name ? f.path : bad;
    m.settings.verbose = row.verbose;
    testing::internal::CaptureStdout();
    open_sound_log(m);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), row.output);
    EXPECT_EQ(m.sound_log.file != nullptr, row.good_name);
    psg_write(m, 0, 1);  // with or without a log, the emulation goes on
    close_sound_log(m);
  }
}

TEST(SoundLogHook, NoLogWithoutTheOption) {
  auto m = std::make_unique<Machine>();
  m->settings.verbose = 1;
  testing::internal::CaptureStdout();
  open_sound_log(*m);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(m->sound_log.file, nullptr);
  m->frame.frames_pending = 4;
  psg_write(*m, 0, 1);
  EXPECT_EQ(m->frame.frames_pending, 4) << "the frames are the log's to take";
}

}  // namespace
