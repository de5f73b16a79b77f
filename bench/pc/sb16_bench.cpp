// The Sound Blaster 16 on the emulation thread: one second of PC time, scanline by scanline,
// with the DSP idle or playing 16-bit auto-initialised DMA at 45454 Hz, its interrupt
// acknowledged as the driver does, all of it mixed to the output rate.
#include <benchmark/benchmark.h>

#include <memory>

#include "pc/pc.h"
#include "platform/platform.h"

namespace {

constexpr uint16_t BASE = 0x220;
constexpr int LINE = 5;
constexpr uint32_t BUFFER = 0x21000, HALF = 324;

void dsp_write(Platform& p, uint8_t value) {
  while (p.inb(BASE + 0xC) & 0x80) {
  }
  p.outb(BASE + 0xC, value);
}

int acknowledge(void* context) {
  auto& p = *static_cast<Platform*>(context);
  p.inb(BASE + 0xF);
  p.end_of_interrupt(LINE);
  return 0;
}

void start_output(Platform& p, InterruptHook& hook) {
  p.outb(BASE + 6, 1);
  p.outb(BASE + 6, 0);
  while (!(p.inb(BASE + 0xE) & 0x80)) {
  }
  p.inb(BASE + 0xA);
  p.hook_interrupt(8 + LINE, acknowledge, &p, hook);
  p.outb(0x21, uint8_t(p.inb(0x21) & ~(1 << LINE)));
  for (uint8_t b : {0x41, 0xB1, 0x8E, 0xD1}) dsp_write(p, b);  // 45454 Hz
  // Channel 5 for both halves, in words: mask, flip-flop, address, count, page, mode, unmask.
  constexpr uint32_t words = HALF * 2 - 1, address = BUFFER >> 1;
  constexpr struct {
    uint16_t port;
    uint8_t value;
  } dma[] = {{0xD4, 5},        {0xD8, 0},          {0xC4, address & 0xFF},    {0xC4, address >> 8 & 0xFF},
             {0xC6, words & 0xFF}, {0xC6, words >> 8}, {0x8B, BUFFER >> 16}, {0xD6, 0x59}, {0xD4, 1}};
  for (const auto& w : dma) p.outb(w.port, w.value);
  for (uint32_t b : {0xB6u, 0x10u, (HALF - 1) & 0xFF, (HALF - 1) >> 8}) dsp_write(p, uint8_t(b));
}

void BM_Sb16Second(benchmark::State& state) {
  auto pc = std::make_unique<Pc>();
  sb16_install(*pc);
  Platform p(*pc);
  InterruptHook hook;
  if (state.range(0)) start_output(p, hook);
  for (auto _ : state) {
    for (int line = 0; line < 50 * SCANLINES_PER_FRAME; ++line) p.scanline(50);
    pc->mixer.output.clear();
  }
}
BENCHMARK(BM_Sb16Second)->Arg(0)->Arg(1);

}  // namespace
