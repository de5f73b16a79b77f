#include "sound/sample_bank.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

TEST(SampleBank, LengthsLoopsAndDescriptors) {
  const SampleBank& bank = sample_bank();
  const int32_t expected[SAMPLE_DESCRIPTORS] = {871, 437, 228, 119, 70,  432, 834, 214, 414,
                                                113, 213, 58,  108, 28,  53,  27395, 128, 27267};
  EXPECT_TRUE(std::equal(std::begin(expected), std::end(expected), bank.descriptors));
  int total = 0;
  for (int k = 0; k < SQUARE_SAMPLES; ++k) {
    const BankSample s = bank_square(k);
    EXPECT_EQ(s.data, bank.samples + total);
    total += s.length;
  }
  EXPECT_EQ(bank_square(0).loop_length(), 402);
  EXPECT_EQ(bank_square(4).loop_length(), 25);
  EXPECT_EQ(bank_noise().data, bank.samples + total);
  EXPECT_EQ(bank_noise().loop_length(), 27139);
  EXPECT_EQ(total + bank_noise().length, SAMPLE_BANK_LENGTH);
}

TEST(SampleBank, SquareLoopsAreOneFullScaleCycleStartingLow) {
  for (int k = 0; k < SQUARE_SAMPLES; ++k) {
    const BankSample s = bank_square(k);
    const int16_t* loop = s.data + s.loop_start;
    const int n = s.loop_length();
    int low = 0, rises = 0, peak = 0;
    for (int i = 0; i < n; ++i) {
      low += loop[i] < 0;
      rises += loop[i] < 0 && loop[(i + 1) % n] >= 0;
      peak = std::max(peak, std::abs(int(loop[i])));
    }
    EXPECT_EQ(rises, 1) << "one cycle in loop " << k;
    EXPECT_NEAR(low, n / 2, 1) << k;
    EXPECT_LT(loop[1], 0) << "begins on the low half, loop " << k;
    EXPECT_GE(loop[n - 1], 0) << "just after the falling edge, loop " << k;
    EXPECT_GT(peak, 30000) << k;
    // The lead-in is the same wave: the cycle before the loop matches it.
    if (s.loop_start >= n) {
      for (int i = 0; i < n; ++i) ASSERT_EQ(s.data[s.loop_start - n + i], loop[i]) << k;
    }
  }
}

TEST(SampleBank, NoiseLoopIsNoisy) {
  const BankSample s = bank_noise();
  int crossings = 0;
  long long sum = 0;
  for (int i = s.loop_start; i + 1 < s.loop_end; ++i) {
    crossings += (s.data[i] < 0) != (s.data[i + 1] < 0);
    sum += s.data[i];
  }
  EXPECT_GT(crossings, 2000);
  EXPECT_LT(crossings, 8000);
  EXPECT_LT(std::llabs(sum / s.loop_length()), 2000) << "no strong offset";
}

}  // namespace
