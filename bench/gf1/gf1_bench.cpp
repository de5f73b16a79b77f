// The GF1's voice engine: one emulated second of output with every active voice playing,
// and with them all at volume 0 (how the driver leaves the voices it does not need).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "pc/pc.h"

namespace {

constexpr uint16_t BASE = GF1_DEFAULT_BASE;

void set8(Pc& pc, uint8_t reg, uint8_t value) { pc.outb(BASE + 0x103, reg), pc.outb(BASE + 0x105, value); }
void set16(Pc& pc, uint8_t reg, uint16_t value) { pc.outb(BASE + 0x103, reg), pc.outw(BASE + 0x104, value); }
void set_address(Pc& pc, uint8_t reg, uint32_t sample) {
  set16(pc, reg, uint16_t((sample >> 7) & 0x1FFF));
  set16(pc, uint8_t(reg + 1), uint16_t(sample << 9));
}

// A running card with `voices` active, each looping its own stretch of a 16-bit ramp.
std::unique_ptr<Pc> playing_card(int voices, uint16_t volume) {
  auto pc = std::make_unique<Pc>();
  gf1_install(*pc);
  for (uint32_t a = 0; a < 64 * 1024; ++a) {
    set16(*pc, 0x43, uint16_t(a)), set8(*pc, 0x44, 0);
    pc->outb(BASE + 0x107, uint8_t(a * 37));
  }
  set8(*pc, 0x4C, 7);
  pc->outb(BASE, 0x09);
  set8(*pc, 0x0E, uint8_t(0xC0 | (voices - 1)));
  for (int v = 0; v < voices; ++v) {
    pc->outb(BASE + 0x102, uint8_t(v));
    const uint32_t start = uint32_t(v) * 1000;
    set_address(*pc, 0x0A, start), set_address(*pc, 0x02, start), set_address(*pc, 0x04, start + 300 + uint32_t(v) * 7);
    set16(*pc, 0x01, uint16_t(300 + v * 97));
    set16(*pc, 0x09, volume);
    set8(*pc, 0x0C, uint8_t(v & 15));
    set8(*pc, 0x00, 0x0C);
  }
  return pc;
}

// Renders one emulated second in the pieces the mixer asks for every 10 ms.
void render_second(Gf1& gf1, std::vector<int16_t>& out) {
  const int rate = int(GF1_VOICE_CLOCK) / gf1_voice_count(gf1);
  for (int done = 0; done < rate; done += rate / 100) gf1_render(&gf1, 0, rate / 100, out.data());
}

void BM_Gf1Second(benchmark::State& state) {
  auto pc = playing_card(int(state.range(0)), 0xFFF0);
  std::vector<int16_t> out(2 * 1024);
  for (auto _ : state) {
    render_second(pc->gf1, out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_Gf1Second)->Arg(14)->Arg(20)->Arg(32)->Unit(benchmark::kMillisecond);

void BM_Gf1SecondSilent(benchmark::State& state) {
  auto pc = playing_card(20, 0);
  std::vector<int16_t> out(2 * 1024);
  for (auto _ : state) {
    render_second(pc->gf1, out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_Gf1SecondSilent)->Unit(benchmark::kMillisecond);

// The same through the mixer, which converts the card's rate to the output rate.
void BM_Gf1SecondMixed(benchmark::State& state) {
  auto pc = playing_card(20, 0xFFF0);
  uint64_t second = pc->now();
  for (auto _ : state) {
    second += PIT_HZ;
    mixer_advance(pc->mixer, second);
    pc->mixer.output.clear();
  }
}
BENCHMARK(BM_Gf1SecondMixed)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
