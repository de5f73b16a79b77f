#include "pc/speaker.h"

#include "pc/clock.h"
#include "pc/mixer.h"
#include "pc/pit.h"

void speaker_attach(Speaker& speaker, const Pit& pit, Mixer& mixer) {
  speaker.pit = &pit;
  speaker.source = mixer_add_source(mixer, kPitHz, kSpeakerClocksPerSample, speaker_render, &speaker);
}

void speaker_render(void* context, uint64_t first, int count, int16_t* out) {
  Speaker& s = *static_cast<Speaker*>(context);
  constexpr float kPole = 0.9985f;  // ~18 Hz at this rate
  for (int i = 0; i < count; ++i) {
    int high = 0;
    if (s.data) {
      const uint64_t t0 = (first + uint64_t(i)) * kSpeakerClocksPerSample;
      for (uint32_t c = 0; c < kSpeakerClocksPerSample; ++c) high += pit_channel2_output(*s.pit, t0 + c);
    }
    const float level = float(high) / float(kSpeakerClocksPerSample);
    s.filter_out = level - s.filter_in + kPole * s.filter_out;
    s.filter_in = level;
    const int16_t sample = int16_t(s.filter_out * kSpeakerAmplitude);
    out[i * 2] = sample;
    out[i * 2 + 1] = sample;
  }
}
