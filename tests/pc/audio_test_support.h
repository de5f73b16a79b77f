// Listening to the virtual PC's sound cards in tests: the mixer's output over a stretch of
// PC time, and measures of it.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "pc/clock.h"
#include "pc/pc.h"

struct Heard {
  std::vector<int16_t> left, right;
};

// Moves the PC clock on until the mixer has made `frames` more output frames, and takes
// them. What was made before is dropped, and so are the two frames after now, which may
// hold samples made before the last register write.
inline Heard listen(Pc& pc, int frames) {
  constexpr int LEAD_IN = 2;
  pc.produce_audio();
  pc.mixer.output.clear();
  clock_advance_to(pc.clock, ((pc.mixer.produced + LEAD_IN) * PIT_HZ + OUTPUT_RATE - 1) / OUTPUT_RATE);
  pc.produce_audio();
  pc.mixer.output.clear();
  const uint64_t target = pc.mixer.produced + uint64_t(frames);
  clock_advance_to(pc.clock, (target * PIT_HZ + OUTPUT_RATE - 1) / OUTPUT_RATE);
  pc.produce_audio();
  Heard h;
  for (size_t i = 0; i + 1 < pc.mixer.output.size(); i += 2) {
    h.left.push_back(pc.mixer.output[i]);
    h.right.push_back(pc.mixer.output[i + 1]);
  }
  pc.mixer.output.clear();
  return h;
}

inline int peak(const std::vector<int16_t>& s) {
  int m = 0;
  for (int16_t v : s) m = std::max(m, std::abs(int(v)));
  return m;
}

// The frequency of a periodic signal from its rising zero crossings (timed to a fraction of
// a sample), in Hz at the output rate; 0 when it crosses fewer than twice.
inline double frequency(const std::vector<int16_t>& s) {
  double first = -1, last = -1;
  int crossings = 0;
  for (size_t i = 1; i < s.size(); ++i) {
    if (!(s[i - 1] < 0 && s[i] >= 0)) continue;
    const double at = double(i - 1) + double(-s[i - 1]) / double(s[i] - s[i - 1]);
    if (first < 0) first = at;
    last = at;
    ++crossings;
  }
  if (crossings < 2) return 0;
  return (crossings - 1) * double(OUTPUT_RATE) / (last - first);
}
