// The EMU8000's voice engine: one emulated second of output with all 32 voices playing,
// dry and with reverb and chorus sends, and with every voice silent.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "pc/pc.h"

namespace {

constexpr uint16_t BASE = EMU8000_DEFAULT_BASE;
constexpr uint16_t DATA0 = BASE, DATA1 = BASE + 0x400, DATA3 = BASE + 0x800,
                   POINTER = BASE + 0x802;

void set16(Pc& pc, uint16_t port, int reg, int voice, uint16_t value) {
  pc.outw(POINTER, uint16_t(reg << 5 | voice));
  pc.outw(port, value);
}
void set32(Pc& pc, uint16_t port, int reg, int voice, uint32_t value) {
  set16(pc, port, reg, voice, uint16_t(value));
  pc.outw(uint16_t(port + 2), uint16_t(value >> 16));
}

// All 32 voices looping stretches of a ramp in sound memory at different pitches.
std::unique_ptr<Pc> playing_chip(uint8_t sustain, uint8_t send) {
  auto pc = std::make_unique<Pc>();
  emu8000_install(*pc);
  set32(*pc, DATA1, 0, 31, 0x06000000);  // a writing transfer channel for the upload
  set32(*pc, DATA1, 1, 22, 0x200000);
  pc->outw(POINTER, 1 << 5 | 26);
  for (int i = 0; i < 40000; ++i) pc->outw(DATA1, uint16_t(i * 37));
  for (int v = 0; v < EMU8000_VOICES; ++v) {  // the transfer channel becomes a voice too
    const uint32_t start = 0x200000 + uint32_t(v) * 1000;
    set32(*pc, DATA0, 6, v, uint32_t(v * 8) << 24 | start);
    set32(*pc, DATA0, 7, v, uint32_t(send) << 24 | (start + 300 + uint32_t(v) * 7));
    set32(*pc, DATA0, 1, v, uint32_t(send) << 8);
    set32(*pc, DATA1, 0, v, start);
    set16(*pc, DATA3, 0, v, uint16_t(0xC000 + v * 512));
    set16(*pc, DATA3, 1, v, 0xFF00);
    set16(*pc, DATA1, 5, v, uint16_t((0x80 | sustain) << 8 | 0x7D));
  }
  return pc;
}

void render_second(Emu8000& chip, std::vector<int16_t>& out) {
  for (int done = 0; done < int(EMU8000_RATE); done += 441) emu8000_render(&chip, 0, 441, out.data());
}

void BM_Emu8000Second(benchmark::State& state) {
  auto pc = playing_chip(state.range(0) ? 0x7F : 0, uint8_t(state.range(1)));
  std::vector<int16_t> out(2 * 441);
  for (auto _ : state) {
    render_second(pc->emu8000, out);
    benchmark::DoNotOptimize(out.data());
  }
}
// (sounding, send): dry, with reverb and chorus, all silent.
BENCHMARK(BM_Emu8000Second)->Args({1, 0})->Args({1, 128})->Args({0, 0})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
