// Reading back the WAV files kivo writes, and measuring them: the strongest pitch in a
// stretch of samples (a Goertzel filter swept over a range), and its loudness.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace wav {

struct Audio {
  int rate = 0, channels = 0;
  std::vector<int16_t> samples;  // interleaved
  size_t frames() const { return channels ? samples.size() / size_t(channels) : 0; }
  // One channel (0 left, 1 right) of frames [first, first + count).
  std::vector<double> channel(int c, size_t first, size_t count) const {
    std::vector<double> out;
    for (size_t f = first; f < first + count && f < frames(); ++f) out.push_back(samples[f * size_t(channels) + size_t(c)]);
    return out;
  }
};

// A 16-bit PCM WAV file with the 44-byte header kivo writes; empty on anything else.
inline Audio read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Audio a;
  if (bytes.size() < 44 || std::memcmp(bytes.data(), "RIFF", 4) || std::memcmp(bytes.data() + 8, "WAVE", 4)) return a;
  auto u16 = [&](size_t at) { return int(bytes[at] | bytes[at + 1] << 8); };
  auto u32 = [&](size_t at) { return uint32_t(u16(at)) | uint32_t(u16(at + 2)) << 16; };
  if (u16(20) != 1 || u16(34) != 16) return a;
  a.channels = u16(22);
  a.rate = int(u32(24));
  const size_t data = std::min<size_t>(u32(40), bytes.size() - 44);
  a.samples.resize(data / 2);
  std::memcpy(a.samples.data(), bytes.data() + 44, a.samples.size() * 2);
  return a;
}

inline double rms(const std::vector<double>& x) {
  if (x.empty()) return 0;
  double sum = 0;
  for (double v : x) sum += v * v;
  return std::sqrt(sum / double(x.size()));
}

// The power of frequency f in x (a Goertzel filter).
inline double power_at(const std::vector<double>& x, double f, int rate) {
  const double w = 2 * M_PI * f / rate, k = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (double v : x) {
    const double s = v + k * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  return s1 * s1 + s2 * s2 - k * s1 * s2;
}

// The frequency of the strongest component between lo and hi Hz, to about 0.1 Hz.
inline double peak_frequency(const std::vector<double>& x, int rate, double lo = 50, double hi = 5000) {
  auto best_in = [&](double from, double to, double step) {
    double best = from, best_power = -1;
    for (double f = from; f <= to; f += step) {
      const double p = power_at(x, f, rate);
      if (p > best_power) best_power = p, best = f;
    }
    return best;
  };
  double f = best_in(lo, hi, 2.0);
  f = best_in(f - 2, f + 2, 0.1);
  return f;
}

// The pitch: the strongest component, or the lowest of its whole fractions (up to a fourth)
// that is itself there (within 20 dB), for sounds whose second or third harmonic is loudest.
inline double fundamental(const std::vector<double>& x, int rate, double lo = 50, double hi = 5000) {
  const double peak = peak_frequency(x, rate, lo, hi);
  const double strong = 0.01 * power_at(x, peak, rate);
  for (int d = 4; d >= 2; --d) {
    const double f = peak / d;
    if (f < lo) continue;
    const double refined = peak_frequency(x, rate, f - 3, f + 3);
    if (power_at(x, refined, rate) > strong) return refined;
  }
  return peak;
}

// The first of `run` windows in a row louder than `level`: where a sound starts for good.
inline size_t first_sustained(const std::vector<double>& loudness, double level, size_t run) {
  for (size_t i = 0; i + run <= loudness.size(); ++i) {
    size_t n = 0;
    while (n < run && loudness[i + n] > level) ++n;
    if (n == run) return i;
  }
  return loudness.size();
}

// Loudness of each window of `window` frames of one channel.
inline std::vector<double> window_rms(const Audio& a, int c, size_t window) {
  std::vector<double> out;
  for (size_t at = 0; at + window <= a.frames(); at += window) out.push_back(rms(a.channel(c, at, window)));
  return out;
}

}  // namespace wav
