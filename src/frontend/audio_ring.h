// The one way audio leaves the emulation thread: a lock-free single-producer, single-
// consumer ring of stereo frames read by the SDL audio callback. An underrun plays silence;
// when more than `LATENCY_LIMIT` frames wait, the reader skips the oldest so that the sound
// stays close to the picture (the writer never touches frames the reader may be reading).
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

class AudioRing {
 public:
  static constexpr size_t CAPACITY = 16384;  // frames, a power of two
  static constexpr size_t LATENCY_LIMIT = 8192;
  static constexpr size_t LATENCY_KEEP = 4096;

  // Producer: as many frames as fit (stereo interleaved); returns the count taken.
  size_t write(const int16_t* frames, size_t count) {
    const size_t w = write_.load(std::memory_order_relaxed);
    const size_t r = read_.load(std::memory_order_acquire);
    const size_t room = CAPACITY - (w - r);
    if (count > room) count = room;
    for (size_t i = 0; i < count; ++i) {
      data_[(w + i) & (CAPACITY - 1)][0] = frames[i * 2];
      data_[(w + i) & (CAPACITY - 1)][1] = frames[i * 2 + 1];
    }
    write_.store(w + count, std::memory_order_release);
    return count;
  }

  // Consumer: fills `count` frames, silence where none wait.
  void read(int16_t* out, size_t count) {
    size_t r = read_.load(std::memory_order_relaxed);
    const size_t w = write_.load(std::memory_order_acquire);
    if (w - r > LATENCY_LIMIT) r = w - LATENCY_KEEP;
    const size_t have = w - r < count ? w - r : count;
    for (size_t i = 0; i < have; ++i) {
      out[i * 2] = data_[(r + i) & (CAPACITY - 1)][0];
      out[i * 2 + 1] = data_[(r + i) & (CAPACITY - 1)][1];
    }
    for (size_t i = have; i < count; ++i) out[i * 2] = out[i * 2 + 1] = 0;
    read_.store(r + have, std::memory_order_release);
  }

  size_t queued() const { return write_.load(std::memory_order_acquire) - read_.load(std::memory_order_acquire); }

 private:
  int16_t data_[CAPACITY][2] = {};
  std::atomic<size_t> write_{0}, read_{0};
};
