#include "pc/mixer.h"

#include <algorithm>

#include "pc/clock.h"

namespace {

using u128 = unsigned __int128;

// Positions are counted from the source's rate origin in units of 1 / (44100 * rate_num) s:
// an output frame lasts rate_num units, a source sample 44100 * rate_den units.
uint64_t frame_units(const MixerSource& s) { return s.rate_num; }
uint64_t sample_units(const MixerSource& s) { return uint64_t{OUTPUT_RATE} * s.rate_den; }

// Samples of a source whose start lies before `now` (timer clocks).
uint64_t samples_before(const MixerSource& s, uint64_t now) {
  const u128 at = u128{now} * OUTPUT_RATE * s.rate_num;
  const u128 origin = u128{s.origin_frame} * s.rate_num * PIT_HZ;
  if (at <= origin) return s.origin_sample;
  const u128 per = u128{PIT_HZ} * sample_units(s);
  return s.origin_sample + static_cast<uint64_t>((at - origin + per - 1) / per);
}

void render_to(MixerSource& s, uint64_t target) {
  if (target <= s.rendered) return;
  const size_t count = static_cast<size_t>(target - s.rendered);
  const size_t at = s.buffer.size();
  s.buffer.resize(at + count * 2);
  s.render(s.context, s.rendered, static_cast<int>(count), s.buffer.data() + at);
  s.rendered = target;
}

// Adds the source's share of output frames [first_frame, first_frame + frames): each output
// frame is the mean of the source samples it overlaps, weighted by the overlap.
void mix_source(MixerSource& s, const int32_t* gain, uint64_t first_frame, size_t frames, int32_t* sum) {
  const uint64_t out_len = frame_units(s), in_len = sample_units(s);
  const int64_t left_scale = gain[0], right_scale = gain[1];
  const int64_t divisor = static_cast<int64_t>(out_len) * UNITY_GAIN;
  const uint64_t first = first_frame - s.origin_frame, end = first + frames;
  render_to(s, s.origin_sample + (end * out_len + in_len - 1) / in_len);
  for (size_t f = 0; f < frames; ++f) {
    const uint64_t lo = (first + f) * out_len, hi = lo + out_len;
    int64_t left = 0, right = 0;
    for (uint64_t k = lo / in_len; k * in_len < hi; ++k) {
      const uint64_t from = std::max(lo, k * in_len), to = std::min(hi, (k + 1) * in_len);
      const int64_t weight = static_cast<int64_t>(to - from);
      const size_t at = static_cast<size_t>(s.origin_sample + k - s.buffer_first) * 2;
      left += weight * s.buffer[at];
      right += weight * s.buffer[at + 1];
    }
    sum[f * 2] += static_cast<int32_t>(left * left_scale / divisor);
    sum[f * 2 + 1] += static_cast<int32_t>(right * right_scale / divisor);
  }
  // Drop the samples that lie wholly before the end of this output.
  const uint64_t done = std::min(s.origin_sample + end * out_len / in_len, s.rendered);
  if (done > s.buffer_first) {
    s.buffer.erase(s.buffer.begin(), s.buffer.begin() + static_cast<long>(done - s.buffer_first) * 2);
    s.buffer_first = done;
  }
}

}  // namespace

int mixer_add_source(Mixer& mixer, uint32_t rate_num, uint32_t rate_den, RenderFunction render,
                     void* context, MixerBus bus) {
  MixerSource s;
  s.bus = bus;
  s.rate_num = rate_num;
  s.rate_den = rate_den ? rate_den : 1;
  s.render = render;
  s.context = context;
  s.origin_frame = mixer.produced;
  mixer.sources.push_back(std::move(s));
  return static_cast<int>(mixer.sources.size()) - 1;
}

void mixer_catch_up(Mixer& mixer, int source, uint64_t now) {
  MixerSource& s = mixer.sources[static_cast<size_t>(source)];
  render_to(s, samples_before(s, now));
}

void mixer_set_rate(Mixer& mixer, int source, uint32_t rate_num, uint32_t rate_den, uint64_t now) {
  MixerSource& s = mixer.sources[static_cast<size_t>(source)];
  if (rate_den == 0) rate_den = 1;
  if (rate_num == s.rate_num && rate_den == s.rate_den) return;
  // Everything before now is heard at the old rate; the new rate starts at the next output
  // frame with the next sample the device makes. Samples made ahead at the old rate go.
  mixer_advance(mixer, now);
  s.buffer.clear();
  s.buffer_first = s.rendered;
  s.origin_sample = s.rendered;
  s.origin_frame = mixer.produced;
  s.rate_num = rate_num;
  s.rate_den = rate_den;
}

void mixer_set_bus_gain(Mixer& mixer, MixerBus bus, int32_t left, int32_t right, uint64_t now) {
  int32_t* gain = mixer.bus_gain[bus];
  if (gain[0] == left && gain[1] == right) return;
  mixer_advance(mixer, now);  // what came before keeps the old volume
  gain[0] = left;
  gain[1] = right;
}

void mixer_advance(Mixer& mixer, uint64_t now) {
  const uint64_t target = static_cast<uint64_t>(u128{now} * OUTPUT_RATE / PIT_HZ);
  if (target <= mixer.produced) return;
  const size_t frames = static_cast<size_t>(target - mixer.produced);
  mixer.sum.assign(frames * 2, 0);
  for (MixerSource& s : mixer.sources) mix_source(s, mixer.bus_gain[s.bus], mixer.produced, frames, mixer.sum.data());
  const size_t at = mixer.output.size();
  mixer.output.resize(at + frames * 2);
  mixer_clip(mixer.sum.data(), frames * 2, mixer.output.data() + at);
  mixer.produced = target;
}

void mixer_clip(const int32_t* sum, size_t samples, int16_t* out) {
  for (size_t i = 0; i < samples; ++i) out[i] = static_cast<int16_t>(std::clamp(sum[i], -32768, 32767));
}
