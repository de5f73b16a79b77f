#include "machine/rtc.h"

#include <gtest/gtest.h>

namespace {

// Sunday 5 March 1995, 14:07:09.
void fixed_clock(std::tm& t) {
  t = std::tm{};
  t.tm_year = 95;
  t.tm_mon = 2;
  t.tm_mday = 5;
  t.tm_wday = 0;
  t.tm_hour = 14;
  t.tm_min = 7;
  t.tm_sec = 9;
}

TEST(Rtc, Block0ReadsHostTimeDigits) {
  RtcState rtc;
  rtc.local_time = fixed_clock;
  const uint8_t expected[13] = {0xF9, 0xF0, 0xF7, 0xF0, 0xF4, 0xF1, 0xF1,
                                0xF5, 0xF0, 0xF3, 0xF0, 0xF5, 0xF1};
  for (int r = 0; r < 13; ++r) EXPECT_EQ(rtc_read(rtc, r), expected[r]) << "register " << r;
}

TEST(Rtc, Block2WriteIsStoredAndMakesDirty) {
  RtcState rtc;
  rtc.rtc_latch = 13;
  rtc_write(rtc, 2);
  rtc.rtc_latch = 6;
  rtc_write(rtc, 5);
  EXPECT_EQ(rtc.cmos[32], 5);
  EXPECT_TRUE(rtc.cmos_dirty);
  EXPECT_EQ(rtc_read(rtc, 6), 0xF5);
  EXPECT_EQ(rtc_read(rtc, 13), 0xF2);
  EXPECT_EQ(rtc_read(rtc, 14), 0xFF);
}

TEST(Rtc, ClockBlocksAreNeitherDirtyNorReadBack) {
  RtcState rtc;
  rtc.local_time = fixed_clock;
  rtc.rtc_latch = 0;
  rtc_write(rtc, 3);  // block 0: stored, but the clock wins on reads
  EXPECT_EQ(rtc.cmos[0], 3);
  EXPECT_EQ(rtc_read(rtc, 0), 0xF9);
  rtc.rtc_latch = 13;
  rtc_write(rtc, 1);
  rtc.rtc_latch = 2;
  rtc_write(rtc, 7);
  EXPECT_EQ(rtc.cmos[15], 7);
  EXPECT_EQ(rtc_read(rtc, 2), 0xF7);
  EXPECT_FALSE(rtc.cmos_dirty);
}

TEST(Rtc, DefaultContents) {
  RtcState rtc;
  rtc.cmos[0] = 9;
  rtc_default_cmos(rtc);
  const uint8_t block2[] = {0x28, 0x50, 0x0F, 0x04, 0x04};
  for (int i = 0; i < CMOS_SIZE; ++i) {
    uint8_t want = i >= 30 && i <= 34 ? block2[i - 30] : 0;
    EXPECT_EQ(rtc.cmos[i], want) << i;
  }
}

}  // namespace
