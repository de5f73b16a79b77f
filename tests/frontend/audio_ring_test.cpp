#include "frontend/audio_ring.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

std::vector<int16_t> frames(size_t count, int16_t first) {
  std::vector<int16_t> v;
  for (size_t i = 0; i < count; ++i) {
    v.push_back(int16_t(first + int16_t(i)));
    v.push_back(int16_t(-(first + int16_t(i))));
  }
  return v;
}

TEST(AudioRing, UnderrunPlaysSilenceAfterWhatThereIs) {
  auto ring = std::make_unique<AudioRing>();
  const auto in = frames(3, 10);
  ring->write(in.data(), 3);
  std::vector<int16_t> out(10, 99);
  ring->read(out.data(), 5);
  EXPECT_EQ(out, (std::vector<int16_t>{10, -10, 11, -11, 12, -12, 0, 0, 0, 0}));
  EXPECT_EQ(ring->queued(), 0u);
}

TEST(AudioRing, OverrunDropsTheOldestAudio) {
  auto ring = std::make_unique<AudioRing>();
  const auto in = frames(AudioRing::LATENCY_LIMIT + 100, 0);
  ring->write(in.data(), AudioRing::LATENCY_LIMIT + 100);
  std::vector<int16_t> out(2);
  ring->read(out.data(), 1);
  const size_t first_kept = AudioRing::LATENCY_LIMIT + 100 - AudioRing::LATENCY_KEEP;
  EXPECT_EQ(out[0], int16_t(first_kept));
  EXPECT_EQ(ring->queued(), AudioRing::LATENCY_KEEP - 1);
}

TEST(AudioRing, AFullRingTakesNoMore) {
  auto ring = std::make_unique<AudioRing>();
  const auto in = frames(AudioRing::CAPACITY + 10, 0);
  EXPECT_EQ(ring->write(in.data(), AudioRing::CAPACITY + 10), AudioRing::CAPACITY);
  EXPECT_EQ(ring->write(in.data(), 1), 0u);
}

}  // namespace
