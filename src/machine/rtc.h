// The real-time clock: the host's local time in block 0, battery-backed memory in blocks 1-3.
#pragma once
#include <cstdint>
#include <ctime>

enum : int { CMOS_SIZE = 52, RTC_BLOCK_SIZE = 13 };

// The host clock; tests put a fixed one in its place.
using LocalTimeSource = void (*)(std::tm& out);
void host_local_time(std::tm& out);

struct RtcState {
  uint8_t rtc_latch = 0;  // 4 bits
  uint8_t rtc_mode = 0;   // register 13: the low two bits select the block
  uint8_t cmos[CMOS_SIZE] = {};
  bool cmos_dirty = false;  // blocks 2 or 3 written: CMOS.ROM is written back at stop
  LocalTimeSource local_time = host_local_time;
};

void rtc_reset(RtcState& rtc);  // latch and mode register
void rtc_default_cmos(RtcState& rtc);  // the contents used when CMOS.ROM is missing or short
void rtc_write(RtcState& rtc, uint8_t value);  // data port, register rtc_latch
uint8_t rtc_read(const RtcState& rtc, uint8_t reg);
