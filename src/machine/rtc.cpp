#include "machine/rtc.h"

#include <cstring>

void host_local_time(std::tm& out) {
  std::time_t now = std::time(nullptr);
  localtime_r(&now, &out);
}

void rtc_reset(RtcState& rtc) {
  rtc.rtc_latch = 0;
  rtc.rtc_mode = 0;
}

void rtc_default_cmos(RtcState& rtc) {
  static constexpr uint8_t block2_settings[] = {0x28, 0x50, 0x0F, 0x04, 0x04};
  std::memset(rtc.cmos, 0, sizeof rtc.cmos);
  std::memcpy(rtc.cmos + 2 * RTC_BLOCK_SIZE + 4, block2_settings, sizeof block2_settings);
}

void rtc_write(RtcState& rtc, uint8_t value) {
  int reg = rtc.rtc_latch;
  if (reg == 13) {
    rtc.rtc_mode = value;
    return;
  }
  if (reg > 12) return;
  int block = rtc.rtc_mode & 3;
  rtc.cmos[block * RTC_BLOCK_SIZE + reg] = value;
  // Block 0 is the clock and block 1 the alarm: neither is kept across runs.
  if (block >= 2) rtc.cmos_dirty = true;
}

// One decimal digit of the time per register, as the clock chip counts it.
static int time_digit(const std::tm& t, int reg) {
  int years = t.tm_year + 1900 - 1980;
  if (years < 0) years = 0;  // the chip counts from 1980
  switch (reg) {
    case 0: return t.tm_sec % 10;
    case 1: return t.tm_sec / 10;
    case 2: return t.tm_min % 10;
    case 3: return t.tm_min / 10;
    case 4: return t.tm_hour % 10;
    case 5: return t.tm_hour / 10;
    case 6: return t.tm_wday + 1;
    case 7: return t.tm_mday % 10;
    case 8: return t.tm_mday / 10;
    case 9: return (t.tm_mon + 1) % 10;
    case 10: return (t.tm_mon + 1) / 10;
    case 11: return years % 10;
    default: return years / 10 % 10;
  }
}

uint8_t rtc_read(const RtcState& rtc, uint8_t reg) {
  if (reg == 13) return rtc.rtc_mode | 0xF0;
  if (reg > 13) return 0xFF;
  int block = rtc.rtc_mode & 3;
  if (block != 0) return rtc.cmos[block * RTC_BLOCK_SIZE + reg] | 0xF0;
  std::tm now{};
  rtc.local_time(now);
  return static_cast<uint8_t>(time_digit(now, reg) | 0xF0);
}
