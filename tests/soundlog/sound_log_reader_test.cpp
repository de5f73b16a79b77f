#include "soundlog/sound_log_reader.h"

#include <gtest/gtest.h>

#include <vector>

#include "soundlog/sound_log.h"

namespace {

std::vector<uint8_t> header(uint8_t version, uint8_t rate) {
  std::vector<uint8_t> h(16, 0);
  h[0] = 'P', h[1] = 'S', h[2] = 'G', h[3] = 0x1A, h[4] = version, h[5] = rate;
  return h;
}

TEST(SoundLogReader, HeaderChecks) {
  struct Row {
    std::vector<uint8_t> bytes;
    SoundLogCheck check;
    uint8_t frame_rate;
  };
  std::vector<uint8_t> no_eof_mark = header(0x10, 60);
  no_eof_mark[3] = 0;  // only the three letters count
  std::vector<uint8_t> wrong = header(0x10, 60);
  wrong[0] = 'p';
  std::vector<uint8_t> short_header = header(0x10, 60);
  short_header.pop_back();
  const Row rows[] = {
      {header(0x10, 60), SoundLogCheck::OK, 60},
      {header(0x0F, 60), SoundLogCheck::OK, 0},  // older logs have no rate
      {header(0x00, 60), SoundLogCheck::OK, 0},
      {no_eof_mark, SoundLogCheck::OK, 60},
      {header(0x11, 60), SoundLogCheck::VERSION_NOT_SUPPORTED, 0},
      {wrong, SoundLogCheck::NOT_SOUND_LOG, 0},
      {short_header, SoundLogCheck::NOT_SOUND_LOG, 0},
      {{}, SoundLogCheck::NOT_SOUND_LOG, 0},
  };
  for (const Row& row : rows) {
    SoundLogInfo info;
    EXPECT_EQ(read_sound_log_header(row.bytes.data(), row.bytes.size(), info), row.check);
    EXPECT_EQ(info.frame_rate, row.frame_rate);
  }
}

TEST(SoundLogReader, RecordsUpToACutOffOne) {
  std::vector<uint8_t> log = header(0x10, 50);
  log.insert(log.end(), {0xFF, 0xFE, 0x0A, 0x07, 0x55, 0xE0, 0x01, 0xFE, 0x00, 0xD0});
  struct Expected {
    uint8_t code, value;
    uint32_t frames;
  };
  const Expected expected[] = {
      {0xFF, 0, 1}, {0xFE, 0x0A, 10}, {0x07, 0x55, 0}, {0xE0, 0x01, 0}, {0xFE, 0x00, 0}};
  SoundLogCursor cursor = sound_log_records(log.data(), log.size());
  SoundLogRecord record;
  for (const Expected& e : expected) {
    ASSERT_TRUE(next_sound_log_record(cursor, record));
    EXPECT_EQ(record.code, e.code);
    EXPECT_EQ(record.value, e.value);
    EXPECT_EQ(record.frames, e.frames);
  }
  EXPECT_FALSE(next_sound_log_record(cursor, record)) << "0xD0 has no value byte";
  EXPECT_FALSE(next_sound_log_record(cursor, record));
}

TEST(SoundLogReader, WhatTheWriterWritesReadsBack) {
  const SoundLogHeader h = make_sound_log_header(60);
  const auto* bytes = reinterpret_cast<const uint8_t*>(&h);
  SoundLogInfo info;
  ASSERT_EQ(read_sound_log_header(bytes, sizeof h, info), SoundLogCheck::OK);
  EXPECT_EQ(info.version, SOUND_LOG_VERSION);
  EXPECT_EQ(info.frame_rate, 60);
}

}  // namespace
