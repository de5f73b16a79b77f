#include "pc/speaker.h"

#include "pc/clock.h"
#include "pc/mixer.h"
#include "pc/pit.h"

namespace {

// The cone at rest: no drive and the coupling filter at exactly zero, where rendering leaves
// it. (A filter still settling changes with every sample, even below one step of output.)
bool speaker_silent(const void* context) {
  const Speaker& s = *static_cast<const Speaker*>(context);
  return !s.data && s.filter_in == 0 && s.filter_out == 0;
}

}  // namespace

void speaker_attach(Speaker& speaker, const Pit& pit, Mixer& mixer) {
  speaker.pit = &pit;
  speaker.source = mixer_add_source(mixer, PIT_HZ, SPEAKER_CLOCKS_PER_SAMPLE, speaker_render, &speaker);
  mixer_set_silence_check(mixer, speaker.source, speaker_silent, true);
}

namespace {

// Clocks of [t0, t0 + SPEAKER_CLOCKS_PER_SAMPLE) in which the speaker is driven high.
uint32_t high_clocks(const Pit& pit, uint64_t t0) {
  const PitChannel& ch = pit.channel[2];
  if (!pit.gate2 || ch.mode != 3 || t0 < ch.start) {
    uint32_t high = 0;
    for (uint32_t c = 0; c < SPEAKER_CLOCKS_PER_SAMPLE; ++c) high += pit_channel2_output(pit, t0 + c);
    return high;
  }
  const uint64_t half = (ch.reload + 1) / 2;
  uint64_t phase = (t0 - ch.start) % ch.reload;
  uint32_t high = 0;
  for (uint32_t c = 0; c < SPEAKER_CLOCKS_PER_SAMPLE; ++c) {
    high += phase < half;
    if (++phase == ch.reload) phase = 0;
  }
  return high;
}

}  // namespace

void speaker_render(void* context, uint64_t first, int count, int16_t* out) {
  Speaker& s = *static_cast<Speaker*>(context);
  constexpr float POLE = 0.9985f;  // ~18 Hz at this rate
  for (int i = 0; i < count; ++i) {
    const uint32_t high = s.data ? high_clocks(*s.pit, (first + uint64_t(i)) * SPEAKER_CLOCKS_PER_SAMPLE) : 0;
    const float level = float(high) / float(SPEAKER_CLOCKS_PER_SAMPLE);
    s.filter_out = level - s.filter_in + POLE * s.filter_out;
    s.filter_in = level;
    const int16_t sample = int16_t(s.filter_out * SPEAKER_AMPLITUDE);
    out[i * 2] = sample;
    out[i * 2 + 1] = sample;
  }
}
