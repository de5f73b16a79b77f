// The PSG and SCC decoders: the cost of one emulated second of a busy tune, every register
// rewritten each frame, all three envelopes running, and the SCC's waveforms reloaded.
#include <benchmark/benchmark.h>

#include <memory>

#include "machine/machine.h"
#include "sound/psg.h"
#include "sound/scc.h"

namespace {

int sink = 0;
void period(Machine&, int c, uint16_t p) { sink += c + p; }
void volume(Machine&, int c, int v) { sink += c + v; }
void enable(Machine&, int c, bool on) { sink += c + on; }
constexpr ChannelOps ops = {.period = period, .volume = volume, .enable = enable};

constexpr int FRAMES_PER_SECOND = 50, STEPS_PER_SECOND = 291;

void decoders_per_emulated_second(benchmark::State& state) {
  auto m = std::make_unique<Machine>();
  PsgState& psg = m->sound.psg;
  SccState& scc = m->sound.scc;
  uint8_t value = 1;
  for (auto _ : state) {
    for (int frame = 0; frame < FRAMES_PER_SECOND; ++frame) {
      for (uint8_t reg = 0; reg < 14; ++reg, value += 37) {
        const uint8_t v = reg >= 8 && reg <= 10 ? uint8_t(0x10 | (value & 0x0F)) : value;
        psg_decode(psg, reg, v);
        psg_apply(psg, reg, *m, ops);
      }
      for (int offset = 0; offset < 0x90; ++offset, value += 11) {
        scc_decode(scc, uint8_t(offset), value);
        scc_apply(scc, uint8_t(offset), *m, ops);
      }
      for (int step = 0; step < STEPS_PER_SECOND / FRAMES_PER_SECOND; ++step) psg_envelope_step(psg, *m, ops);
    }
  }
  benchmark::DoNotOptimize(sink);
  state.counters["emulated_s/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(decoders_per_emulated_second)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
