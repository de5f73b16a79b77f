// The memory and port paths the CPU takes on every access.
#include <benchmark/benchmark.h>

#include <memory>

#include "machine/machine.h"

namespace {

std::unique_ptr<Machine> ram_machine() {
  auto m = std::make_unique<Machine>();
  m->settings.verbose = 0;
  m->settings.ram = 8;
  build_bare_memory(*m);
  select_slots(m->memory, 0xFF);
  write_secondary_slot(m->memory, 0xAA);
  return m;
}

void BM_MemRead(benchmark::State& state) {
  auto m = ram_machine();
  uint16_t a = 0;
  unsigned sum = 0;
  for (auto _ : state) {
    sum += mem_read(m->memory, a);
    a = static_cast<uint16_t>(a + 97);
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MemRead);

void BM_MemWriteRam(benchmark::State& state) {
  auto m = ram_machine();
  uint16_t a = 0;
  for (auto _ : state) {
    mem_write(m->memory, a, static_cast<uint8_t>(a));
    a = static_cast<uint16_t>(a + 97);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MemWriteRam);

void BM_PortOutIn(benchmark::State& state) {
  auto m = ram_machine();
  unsigned sum = 0;
  for (auto _ : state) {
    port_out(*m, 0xA0, 8);
    port_out(*m, 0xA1, 15);
    sum += port_in(*m, 0xA9);
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * 3);
}
BENCHMARK(BM_PortOutIn);

void BM_SlotSwitch(benchmark::State& state) {
  auto m = ram_machine();
  uint8_t v = 0;
  for (auto _ : state) {
    select_slots(m->memory, v);
    v = static_cast<uint8_t>(v ^ 0xF0);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SlotSwitch);

}  // namespace

BENCHMARK_MAIN();
