// The virtual PC's hot paths: the per-scanline call, port accesses, the video memory window
// and the scan-out.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "pc/pc.h"
#include "pc/vga_scanout.h"
#include "platform/platform.h"

namespace {

void set_mode(Platform& p, uint16_t ax, uint16_t bx = 0) {
  RealModeRegisters r;
  r.eax = ax, r.ebx = bx;
  p.real_mode_interrupt(0x10, r);
}

void BM_Scanline(benchmark::State& state) {
  auto pc = std::make_unique<Pc>();
  Platform p(*pc);
  p.outb(0x43, 0x36);
  p.outb(0x40, 0x00);
  p.outb(0x40, 0x10);
  for (auto _ : state) p.scanline(50);
}
BENCHMARK(BM_Scanline);

void BM_PortRead(benchmark::State& state) {
  auto pc = std::make_unique<Pc>();
  Platform p(*pc);
  for (auto _ : state) benchmark::DoNotOptimize(p.inb(0x3DA));
}
BENCHMARK(BM_PortRead);

// A whole 320 x 200 frame through the window, as the display code copies rows.
void BM_Mode13FrameCopy(benchmark::State& state) {
  auto pc = std::make_unique<Pc>();
  Platform p(*pc);
  set_mode(p, 0x0013);
  std::vector<uint8_t> row(320, 7);
  for (auto _ : state)
    for (uint32_t y = 0; y < 200; ++y) p.copy_to_linear(0xA0000 + y * 320, row.data(), row.size());
}
BENCHMARK(BM_Mode13FrameCopy);

// The 320 x 240 unchained page, plane by plane: 80 bytes a line to each plane in turn.
void BM_UnchainedPageCopy(benchmark::State& state) {
  auto pc = std::make_unique<Pc>();
  Platform p(*pc);
  set_mode(p, 0x0013);
  p.outw(0x3C4, 0x0604);
  std::vector<uint8_t> row(80, 7);
  for (auto _ : state) {
    for (int plane = 0; plane < 4; ++plane) {
      p.outw(0x3C4, uint16_t(0x0100 << plane | 0x02));
      for (uint32_t y = 0; y < 240; ++y) p.copy_to_linear(0xA0000 + y * 80, row.data(), row.size());
    }
  }
}
BENCHMARK(BM_UnchainedPageCopy);

void BM_ScanOut(benchmark::State& state) {
  auto pc = std::make_unique<Pc>();
  Platform p(*pc);
  if (state.range(0))
    set_mode(p, 0x4F02, 0x101);
  else
    set_mode(p, 0x0013);
  PcFrame frame;
  for (auto _ : state) vga_scan_out(pc->vga, frame);
}
BENCHMARK(BM_ScanOut)->Arg(0)->Arg(1);

// One second of PC speaker square wave mixed to 44100 Hz.
void BM_SpeakerSecond(benchmark::State& state) {
  auto pc = std::make_unique<Pc>();
  Platform p(*pc);
  p.outb(0x43, 0xB6);
  p.outb(0x42, 0x98);
  p.outb(0x42, 0x0A);
  p.outb(0x61, 3);
  uint64_t second = 0;
  for (auto _ : state) {
    second += PIT_HZ;
    mixer_advance(pc->mixer, second);
    pc->mixer.output.clear();
  }
}
BENCHMARK(BM_SpeakerSecond);

}  // namespace

BENCHMARK_MAIN();
