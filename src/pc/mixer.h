// The audio mixer: every sound device renders at its own rate; the mixer converts each to
// the output rate (44100 Hz, stereo, 16 bit) by weighting its samples with their overlap of
// each output sample (exact integer arithmetic, so virtual time gives identical audio), and
// sums them. Times are PC clock ticks.
#pragma once
#include <cstdint>
#include <vector>

constexpr uint32_t OUTPUT_RATE = 44100;

// Renders `count` stereo frames (interleaved L, R) starting at the device's sample `first`.
using RenderFunction = void (*)(void* context, uint64_t first, int count, int16_t* out);

struct MixerSource {
  uint32_t rate_num = OUTPUT_RATE, rate_den = 1;  // samples per second = num / den
  RenderFunction render = nullptr;
  void* context = nullptr;
  uint64_t rendered = 0;      // samples made so far
  uint64_t buffer_first = 0;  // sample index of buffer[0]
  // The current rate holds from output frame origin_frame, which starts with origin_sample.
  uint64_t origin_frame = 0, origin_sample = 0;
  std::vector<int16_t> buffer;  // rendered, not yet fully mixed (stereo frames)
};

struct Mixer {
  std::vector<MixerSource> sources;
  uint64_t produced = 0;          // output frames made so far
  std::vector<int16_t> output;    // output frames not yet taken (stereo interleaved)
  std::vector<int32_t> sum;       // scratch
};

int mixer_add_source(Mixer& mixer, uint32_t rate_num, uint32_t rate_den, RenderFunction render,
                     void* context);
// A device calls this before it changes what it sounds like, so that everything up to now
// is rendered with the old state.
void mixer_catch_up(Mixer& mixer, int source, uint64_t now);
// A new sample rate from `now` on (a sound card's rate register): what came before keeps
// its rate, the device's next sample starts the new one.
void mixer_set_rate(Mixer& mixer, int source, uint32_t rate_num, uint32_t rate_den, uint64_t now);
// Makes the output up to `now`.
void mixer_advance(Mixer& mixer, uint64_t now);
