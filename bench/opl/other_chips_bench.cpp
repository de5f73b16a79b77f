// The other OPL emulators of libadplug on the same voices (the argument: how many), one
// emulated second at the chip's rate per iteration, beside the card's Nuked OPL3 through
// libadplug's own wrapper. The MAME and Ken Silverman cores are OPL2s only: no second bank.
#include <benchmark/benchmark.h>

#include <adplug/emuopl.h>
#include <adplug/kemuopl.h>
#include <adplug/nemuopl.h>
#include <adplug/wemuopl.h>

#include <vector>

#include "opl_voices.h"

namespace {

constexpr int RATE = 49716;

void run(benchmark::State& state, Copl& chip) {
  chip.init();
  play_voices([&](uint16_t reg, uint8_t value) { chip.write(reg, value); }, int(state.range(0)));
  std::vector<short> out(size_t(RATE) * 2);
  for (auto _ : state) {
    chip.update(out.data(), RATE);
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_NukedWrapper(benchmark::State& state) {
  CNemuopl chip(RATE);
  run(state, chip);
}
BENCHMARK(BM_NukedWrapper)->Arg(0)->Arg(1)->Arg(9)->Unit(benchmark::kMillisecond);

void BM_WoodyOpl3(benchmark::State& state) {
  CWemuopl chip(RATE, true, true);
  run(state, chip);
}
BENCHMARK(BM_WoodyOpl3)->Arg(0)->Arg(1)->Arg(9)->Unit(benchmark::kMillisecond);

void BM_MameOpl2(benchmark::State& state) {
  CEmuopl chip(RATE, true, true);
  run(state, chip);
}
BENCHMARK(BM_MameOpl2)->Arg(0)->Arg(1)->Arg(9)->Unit(benchmark::kMillisecond);

void BM_KenOpl2(benchmark::State& state) {
  CKemuopl chip(RATE, true, true);
  run(state, chip);
}
BENCHMARK(BM_KenOpl2)->Arg(0)->Arg(1)->Arg(9)->Unit(benchmark::kMillisecond);

}  // namespace
