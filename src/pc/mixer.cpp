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
// Each output frame is a weighted sum of the samples it overlaps; this scales the sum of
// weights (out_len) times the gain back to 16 bits, as a fixed-point factor.
constexpr int FACTOR_BITS = 48;

int64_t frame_factor(int32_t gain, uint64_t out_len) {
  return static_cast<int64_t>((u128(uint64_t(gain)) << FACTOR_BITS) / (u128(out_len) * UNITY_GAIN));
}

int32_t scaled(int64_t weighted, int64_t factor) {
  const __int128 product = static_cast<__int128>(weighted) * factor + (__int128{1} << (FACTOR_BITS - 1));
  return static_cast<int32_t>(product >> FACTOR_BITS);
}

void mix_source(MixerSource& s, const int32_t* gain, uint64_t first_frame, size_t frames, int32_t* sum) {
  const uint64_t out_len = frame_units(s), in_len = sample_units(s);
  const uint64_t first = first_frame - s.origin_frame, end = first + frames;
  const uint64_t done_at_end = s.origin_sample + end * out_len / in_len;
  // A silent device with nothing left to play is not asked for its zeros.
  if (s.silent && s.buffer.empty() && s.silent(s.context)) {
    s.rendered = s.buffer_first = std::max(s.rendered, done_at_end);
    return;
  }
  render_to(s, s.origin_sample + (end * out_len + in_len - 1) / in_len);
  const int64_t left_factor = frame_factor(gain[0], out_len), right_factor = frame_factor(gain[1], out_len);
  const int16_t* buffer = s.buffer.data() - static_cast<ptrdiff_t>(s.buffer_first - s.origin_sample) * 2;
  if (out_len == in_len) {  // the output rate itself: one sample a frame
    for (size_t f = 0; f < frames; ++f) {
      const int16_t* at = buffer + (first + f) * 2;
      sum[f * 2] += scaled(int64_t{at[0]} * int64_t(out_len), left_factor);
      sum[f * 2 + 1] += scaled(int64_t{at[1]} * int64_t(out_len), right_factor);
    }
  } else {
    for (size_t f = 0; f < frames; ++f) {
      const uint64_t lo = (first + f) * out_len, hi = lo + out_len;
      int64_t left = 0, right = 0;
      for (uint64_t k = lo / in_len; k * in_len < hi; ++k) {
        const uint64_t from = std::max(lo, k * in_len), to = std::min(hi, (k + 1) * in_len);
        const int64_t weight = static_cast<int64_t>(to - from);
        left += weight * buffer[k * 2];
        right += weight * buffer[k * 2 + 1];
      }
      sum[f * 2] += scaled(left, left_factor);
      sum[f * 2 + 1] += scaled(right, right_factor);
    }
  }
  // Drop the samples that lie wholly before the end of this output.
  const uint64_t done = std::min(done_at_end, s.rendered);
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

void mixer_set_silence_check(Mixer& mixer, int source, SilenceCheck silent) {
  mixer.sources[static_cast<size_t>(source)].silent = silent;
}

uint64_t mixer_sample_clock(const Mixer& mixer, int source, uint64_t sample) {
  const MixerSource& s = mixer.sources[static_cast<size_t>(source)];
  if (sample < s.origin_sample) return 0;
  // samples_before(t) > sample  <=>  t * OUTPUT_RATE * rate_num > origin + (sample - origin_sample) * per
  const u128 origin = u128{s.origin_frame} * s.rate_num * PIT_HZ;
  const u128 start = origin + u128{sample - s.origin_sample} * PIT_HZ * sample_units(s);
  return static_cast<uint64_t>(start / (u128{OUTPUT_RATE} * s.rate_num)) + 1;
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
