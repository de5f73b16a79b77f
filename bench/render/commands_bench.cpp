// Command engine copies: bytes of VRAM moved per second, a full 256 x 212 picture each time.
#include <benchmark/benchmark.h>

#include <memory>

#include "machine/machine.h"
#include "video/command_engine.h"

namespace {

std::unique_ptr<Machine> bitmap_machine(int mode) {
  auto m = std::make_unique<Machine>();
  m->vdp.vram_size = 128 * 1024;
  m->vdp.screen_mode = uint8_t(mode);
  for (uint32_t i = 0; i < m->vdp.vram_size; ++i) m->vdp.vram[i] = uint8_t(i * 13);
  return m;
}

// Page 0 onto page 1: SX, SY = 0, 0; DX, DY = 0, 256; NX x NY = 256 x 212.
void set_copy(Machine& m, int lines_per_page) {
  uint8_t* r = m.vdp.regs;
  r[32] = r[33] = r[34] = r[35] = r[36] = r[37] = 0;
  r[38] = uint8_t(lines_per_page & 0xFF), r[39] = uint8_t(lines_per_page >> 8);
  r[40] = 0, r[41] = 1;  // 256
  r[42] = 212, r[43] = 0;
  r[45] = 0;
}

void copy_benchmark(benchmark::State& state, int mode, uint8_t command) {
  auto m = bitmap_machine(mode);
  set_copy(*m, 256);
  const int bytes_per_line = mode == 8 ? 256 : 128;  // modes 5 and 8 here
  const int copied = bytes_per_line * 212;
  for (auto _ : state) {
    vdp_command(*m, command);
    benchmark::DoNotOptimize(m->vdp.vram[256 * bytes_per_line]);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * copied);
}

void BM_HmmmMode5(benchmark::State& s) { copy_benchmark(s, 5, 0xD0); }
void BM_LmmmMode5(benchmark::State& s) { copy_benchmark(s, 5, 0x90); }
void BM_HmmmMode8(benchmark::State& s) { copy_benchmark(s, 8, 0xD0); }
void BM_LmmmMode8(benchmark::State& s) { copy_benchmark(s, 8, 0x90); }
void BM_LmmmMode5Xor(benchmark::State& s) { copy_benchmark(s, 5, 0x93); }

}  // namespace

BENCHMARK(BM_HmmmMode5);
BENCHMARK(BM_LmmmMode5);
BENCHMARK(BM_HmmmMode8);
BENCHMARK(BM_LmmmMode8);
BENCHMARK(BM_LmmmMode5Xor);
