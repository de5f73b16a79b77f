// Reading ULTRASND as the format "%x,%d,%d,%d,%d" does, on any input.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "sound/ultrasnd.h"

namespace {

TEST(ParseUltrasnd, ReadsTheFieldsThatAreThereAndKeepsTheDefaults) {
  struct Case {
    const char* text;
    uint32_t port;
    int playback, record, gf1, midi;
  } cases[] = {
      {"240,1,1,11,5", 0x240, 1, 1, 11, 5},
      {"220,5,6,12,7", 0x220, 5, 6, 12, 7},
      {"240", 0x240, 1, 1, 11, 5},
      {"240,3", 0x240, 3, 1, 11, 5},
      {"0x260,1,3", 0x260, 1, 3, 11, 5},
      {"  240, 7,+3,-2,15", 0x240, 7, 3, -2, 15},  // blanks before a number, signs
      {"240,,3,12,7", 0x240, 1, 1, 11, 5},          // an empty field ends the reading
      {"240 ,1", 0x240, 1, 1, 11, 5},               // the comma must follow the number
      {"240;1,1", 0x240, 1, 1, 11, 5},
      {"240,1,1,11,5,junk", 0x240, 1, 1, 11, 5},
      {"24g,2", 0x24, 1, 1, 11, 5},
      {"240,99999999999999999999,1", 0x240, 2147483647, 1, 11, 5},  // too large: the largest
      {"FFFFFFFFFFFF", 0xFFFFFFFF, 1, 1, 11, 5},
      {"0x", 0, 1, 1, 11, 5},
      {"junk", 0, 1, 1, 11, 5},
      {",1,1,11,5", 0, 1, 1, 11, 5},
      {"", 0, 1, 1, 11, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const UltrasndSettings u = parse_ultrasnd(c.text);
    EXPECT_EQ(u.port, c.port);
    EXPECT_EQ(u.playback_dma, c.playback);
    EXPECT_EQ(u.record_dma, c.record);
    EXPECT_EQ(u.gf1_irq, c.gf1);
    EXPECT_EQ(u.midi_irq, c.midi);
  }
  const UltrasndSettings none = parse_ultrasnd(nullptr);
  EXPECT_EQ(none.port, 0u);
  EXPECT_EQ(none.gf1_irq, 11);
}

TEST(ParseUltrasnd, StopsAtTheEndOfTheString) {
  // A string cut off after each of its characters: every prefix reads without going past it.
  const std::string full = "0x240,1,1,11,5";
  const uint32_t ports[] = {0, 0, 0, 0x2, 0x24, 0x240};
  const int gf1_irqs[] = {11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 1, 11, 11, 11};
  for (size_t n = 0; n <= full.size(); ++n) {
    const std::string cut = full.substr(0, n);  // its own allocation: ASan sees any overrun
    const UltrasndSettings u = parse_ultrasnd(cut.c_str());
    EXPECT_EQ(u.port, ports[std::min<size_t>(n, 5)]) << cut;
    EXPECT_EQ(u.gf1_irq, gf1_irqs[n]) << cut;
  }
}

}  // namespace
