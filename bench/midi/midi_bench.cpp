// The General MIDI synthesiser behind the MPU-401: what it costs per emulated second with a
// few notes sounding, and what its first use costs (opening FluidSynth and the SoundFont).
#include <benchmark/benchmark.h>
#include <fluidsynth.h>

#include <memory>
#include <string>

#include "pc/clock.h"
#include "pc/midi_synth.h"
#include "pc/mpu401.h"
#include "pc/pc.h"

namespace {

constexpr uint64_t STEP = PIT_HZ / 100;  // the platform makes audio about every 10 ms

void midi(Pc& pc, std::initializer_list<uint8_t> bytes) {
  for (uint8_t b : bytes) pc.outb(MPU_DEFAULT_PORT, b);
}

void start(Pc& pc) {
  pc.outb(MPU_DEFAULT_PORT + 1, MPU_RESET);
  pc.outb(MPU_DEFAULT_PORT + 1, MPU_UART_MODE);
}

// Programs of the FM-PAC's instrument table, one note a channel.
constexpr uint8_t programs[] = {90, 40, 27, 1, 73, 71, 68, 56, 20};
constexpr uint8_t notes[] = {60, 64, 67, 72, 55, 62, 69, 76, 48};

// One emulated second of audio per iteration; the notes start again each second so that
// they keep sounding (fresh attacks, the costliest part of a voice).
void BM_EmulatedSecond(benchmark::State& state) {
  if (!state.range(1)) {
    auto pc = std::make_unique<Pc>();
    for (auto _ : state) {
      for (int i = 0; i < 100; ++i) {
        clock_advance_to(pc->clock, pc->now() + STEP);
        pc->produce_audio();
        pc->mixer.output.clear();
      }
    }
    state.SetLabel("no MIDI used");
    return;
  }
  auto pc = std::make_unique<Pc>();
  start(*pc);
  if (pc->mpu.synth_state != MpuSynth::READY) {
    state.SkipWithError("no General MIDI SoundFont");
    return;
  }
  const int sounding = int(state.range(0));
  for (int c = 0; c < sounding; ++c) midi(*pc, {uint8_t(0xC0 + c), programs[c], uint8_t(0xB0 + c), 7, 110});
  for (auto _ : state) {
    for (int c = 0; c < sounding; ++c) midi(*pc, {uint8_t(0x90 + c), notes[c], 0, notes[c], 100});
    for (int i = 0; i < 100; ++i) {
      clock_advance_to(pc->clock, pc->now() + STEP);
      pc->produce_audio();
      pc->mixer.output.clear();
    }
  }
  state.SetLabel(std::to_string(sounding) + " notes");
}
BENCHMARK(BM_EmulatedSecond)->Args({0, 0})->Args({0, 1})->Args({1, 1})->Args({5, 1})->Args({9, 1})
    ->Unit(benchmark::kMillisecond);

// The card's first command: FluidSynth, the SoundFont (samples load with their presets) and
// the programs the back-end selects at once.
void BM_FirstUse(benchmark::State& state) {
  for (auto _ : state) {
    auto pc = std::make_unique<Pc>();
    start(*pc);
    if (pc->mpu.synth_state != MpuSynth::READY) {
      state.SkipWithError("no General MIDI SoundFont");
      return;
    }
    for (int c = 0; c < 9; ++c) midi(*pc, {uint8_t(0xC0 + c), 90});
  }
  state.SetLabel("samples load with their presets");
}
BENCHMARK(BM_FirstUse)->Unit(benchmark::kMillisecond);

// For comparison: the whole SoundFont read at once, as FluidSynth does by default.
void BM_WholeSoundFontLoad(benchmark::State& state) {
  for (int level = 0; level < LAST_LOG_LEVEL; ++level) fluid_set_log_function(level, nullptr, nullptr);
  for (auto _ : state) {
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setint(settings, "synth.lock-memory", 0);
    fluid_synth_t* synth = new_fluid_synth(settings);
    if (fluid_synth_sfload(synth, gm_soundfonts[0], 1) == FLUID_FAILED) state.SkipWithError("no SoundFont");
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
  }
  state.SetLabel("all samples at once");
}
BENCHMARK(BM_WholeSoundFontLoad)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
