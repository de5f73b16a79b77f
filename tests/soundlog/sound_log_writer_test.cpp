#include "soundlog/sound_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A log opened in the temporary directory; bytes() closes it and returns what follows the header.
struct LogFile {
  std::string path = testing::TempDir() + "sound_log_test_" + std::to_string(getpid()) + "_" +
                     testing::UnitTest::GetInstance()->current_test_info()->name() + ".log";
  SoundLog log;
  uint32_t frames_pending = 0;
  explicit LogFile(uint8_t frame_rate = 50) {
    EXPECT_TRUE(sound_log_open(log, path.c_str(), frame_rate));
  }
  ~LogFile() { std::remove(path.c_str()); }
  std::vector<uint8_t> file() {
    sound_log_close(log);
    return read_file(path);
  }
  std::vector<uint8_t> records() {
    std::vector<uint8_t> all = file();
    EXPECT_GE(all.size(), SOUND_LOG_HEADER_SIZE);
    if (all.size() < SOUND_LOG_HEADER_SIZE) return {};
    return {all.begin() + SOUND_LOG_HEADER_SIZE, all.end()};
  }
};

TEST(SoundLogWriter, HeaderOnlyWhenNothingWasWritten) {
  LogFile f(60);
  const std::vector<uint8_t> expected = {'P', 'S', 'G', 0x1A, 0x10, 60, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(f.file(), expected);
}

TEST(SoundLogWriter, FrameRateKeepsItsLowEightBits) {
  LogFile f(static_cast<uint8_t>(300 & 0xFF));
  EXPECT_EQ(f.file().at(5), 300 & 0xFF);
}

TEST(SoundLogWriter, RecordsAndTheirFrameMarks) {
  LogFile f;
  f.frames_pending = 10;
  sound_log_psg(f.log, f.frames_pending, 7, 0x55);
  EXPECT_EQ(f.frames_pending, 0u);
  f.frames_pending = 1;
  sound_log_opll(f.log, f.frames_pending, 0x30, 0x12);
  sound_log_scc(f.log, f.frames_pending, 0x8F, 0x1F);
  sound_log_scc(f.log, f.frames_pending, 0x00, 0x80);
  sound_log_psg(f.log, f.frames_pending, 0, 0xFE);
  sound_log_psg(f.log, f.frames_pending, 0, 0xFE);  // a repeat is a record too
  const std::vector<uint8_t> expected = {0xFE, 0x0A, 0x07, 0x55, 0xFF, 0xD0, 0x12, 0x9F, 0x1F,
                                         0x10, 0x80, 0x00, 0xFE, 0x00, 0xFE};
  EXPECT_EQ(f.records(), expected);
}

TEST(SoundLogWriter, RegistersOutsideTheLoggedRangesAreLeftOut) {
  LogFile f;
  f.frames_pending = 3;  // no record, so the frames stay pending
  sound_log_psg(f.log, f.frames_pending, 14, 1);
  sound_log_psg(f.log, f.frames_pending, 15, 1);
  sound_log_scc(f.log, f.frames_pending, 0x90, 1);
  sound_log_scc(f.log, f.frames_pending, 0xFF, 1);
  sound_log_opll(f.log, f.frames_pending, 0x40, 1);
  sound_log_opll(f.log, f.frames_pending, 0xFF, 1);
  EXPECT_EQ(f.frames_pending, 3u);
  sound_log_psg(f.log, f.frames_pending, 13, 2);
  sound_log_opll(f.log, f.frames_pending, 0x3F, 3);
  const std::vector<uint8_t> expected = {0xFE, 0x03, 0x0D, 0x02, 0xDF, 0x03};
  EXPECT_EQ(f.records(), expected);
}

TEST(SoundLogWriter, FrameMarks) {
  struct Row {
    uint32_t frames;
    std::vector<uint8_t> marks;
  };
  const Row rows[] = {
      {0, {}},
      {1, {0xFF}},
      {2, {0xFE, 0x02}},
      {255, {0xFE, 0xFF}},
      {256, {0xFE, 0xFF, 0xFF}},
      {257, {0xFE, 0xFF, 0xFE, 0x02}},
      {300, {0xFE, 0xFF, 0xFE, 0x2D}},
      {511, {0xFE, 0xFF, 0xFE, 0xFF, 0xFF}},
  };
  for (const Row& row : rows) {
    LogFile f;
    f.frames_pending = row.frames;
    log_frames(f.log, f.frames_pending);
    EXPECT_EQ(f.frames_pending, 0u);
    EXPECT_EQ(f.records(), row.marks) << row.frames << " frames";
  }
}

TEST(SoundLogWriter, NothingIsWrittenWithoutALog) {
  SoundLog log;
  uint32_t frames = 7;
  sound_log_psg(log, frames, 0, 1);
  sound_log_scc(log, frames, 0x80, 1);
  sound_log_opll(log, frames, 0x10, 1);
  EXPECT_EQ(frames, 7u) << "the frames wait for a log";
}

TEST(SoundLogWriter, ALogThatCannotBeCreatedIsNotWritten) {
  SoundLog log;
  const std::string bad = testing::TempDir() + "no-such-directory/x.log";
  EXPECT_FALSE(sound_log_open(log, bad.c_str(), 50));
  uint32_t frames = 2;
  sound_log_psg(log, frames, 0, 1);
  EXPECT_EQ(log.file, nullptr);
}

TEST(SoundLogWriter, ReplacesAnExistingFile) {
  const std::string path =
      testing::TempDir() + "sound_log_test_replace_" + std::to_string(getpid()) + ".log";
  std::ofstream(path) << "an older file that is much longer than a header";
  SoundLog log;
  ASSERT_TRUE(sound_log_open(log, path.c_str(), 50));
  sound_log_close(log);
  EXPECT_EQ(read_file(path).size(), SOUND_LOG_HEADER_SIZE);
  std::remove(path.c_str());
}

// A log whose writes fail (a full disk) is written on as if nothing happened.
TEST(SoundLogWriter, WriteErrorsAreIgnored) {
  SoundLog log;
  if (!sound_log_open(log, "/dev/full", 50)) GTEST_SKIP() << "no /dev/full here";
  uint32_t frames = 1000;
  for (int i = 0; i < 10000; ++i) sound_log_psg(log, frames, i % 14, 1);
  EXPECT_EQ(frames, 0u);
  sound_log_close(log);
}

}  // namespace
