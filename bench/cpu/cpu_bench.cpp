// Instructions per second of Kivo's Z80 and of the z80ex library on the same zexdoc workload.
//   bench_cpu            the fixed set of groups below
//   bench_cpu all        every group (minutes)
//   bench_cpu FIRST N    groups FIRST .. FIRST+N-1
#include <z80ex/z80ex.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cpm_harness.h"

namespace {

const char* const zexdoc_path = KIVO_TESTDATA "/z80/zexdoc.com";

// The default workload: a mix of arithmetic, index, rotate, bit and block groups that keeps
// each run to seconds.
constexpr size_t DEFAULT_FIRST = 8, DEFAULT_COUNT = 14;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// zexdoc on z80ex: the same memory image; address 5 holds RET and the BDOS call is served
// when its opcode fetch is seen, address 0 holds HALT and ends the run.
struct Z80exRun {
  std::vector<uint8_t> ram;
  int entry_seen = -1;
  std::string output;
  uint64_t instructions = 0;
};

Z80EX_BYTE z80ex_read(Z80EX_CONTEXT*, Z80EX_WORD addr, int m1, void* data) {
  auto& run = *static_cast<Z80exRun*>(data);
  if (m1 && (addr == 0 || addr == 5)) run.entry_seen = addr;
  return run.ram[addr];
}
void z80ex_write(Z80EX_CONTEXT*, Z80EX_WORD addr, Z80EX_BYTE value, void* data) {
  static_cast<Z80exRun*>(data)->ram[addr] = value;
}
Z80EX_BYTE z80ex_port_read(Z80EX_CONTEXT*, Z80EX_WORD, void*) { return 0xFF; }
void z80ex_port_write(Z80EX_CONTEXT*, Z80EX_WORD, Z80EX_BYTE, void*) {}
Z80EX_BYTE z80ex_bus(Z80EX_CONTEXT*, void*) { return 0xFF; }

double run_z80ex(Z80exRun& run) {
  run.ram[0] = 0x76;
  run.ram[5] = 0xC9;
  Z80EX_CONTEXT* cpu = z80ex_create(z80ex_read, &run, z80ex_write, &run, z80ex_port_read, &run,
                                    z80ex_port_write, &run, z80ex_bus, &run);
  z80ex_set_reg(cpu, regPC, 0x0100);
  z80ex_set_reg(cpu, regSP, 0xFE00);
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    z80ex_step(cpu);
    if (z80ex_last_op_type(cpu) == 0) ++run.instructions;
    if (run.entry_seen < 0) continue;
    if (run.entry_seen == 0) break;
    run.entry_seen = -1;
    uint8_t function = z80ex_get_reg(cpu, regBC) & 0xFF;
    uint16_t de = z80ex_get_reg(cpu, regDE);
    if (function == 2) run.output += static_cast<char>(de & 0xFF);
    if (function == 9)
      for (uint16_t a = de; run.ram[a] != '$'; ++a) run.output += static_cast<char>(run.ram[a]);
  }
  double elapsed = seconds_since(start);
  z80ex_destroy(cpu);
  return elapsed;
}

int count_ok(const std::string& output) {
  int ok = 0;
  for (size_t at = output.find("OK"); at != std::string::npos; at = output.find("OK", at + 2)) ++ok;
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  CpmHarness kivo;
  if (!kivo.load(zexdoc_path)) {
    std::fprintf(stderr, "bench_cpu: cannot read %s\n", zexdoc_path);
    return 1;
  }
  size_t groups = zexdoc_groups(kivo).size();
  size_t first = DEFAULT_FIRST, count = DEFAULT_COUNT;
  if (argc == 2 && std::strcmp(argv[1], "all") == 0) first = 0, count = groups;
  if (argc == 3) first = std::strtoul(argv[1], nullptr, 10), count = std::strtoul(argv[2], nullptr, 10);
  if (!zexdoc_select_groups(kivo, first, count)) {
    std::fprintf(stderr, "bench_cpu: zexdoc has %zu groups\n", groups);
    return 1;
  }
  std::printf("zexdoc groups %zu to %zu of %zu\n", first, first + count - 1, groups);

  // The machine is shared and noisy: each CPU runs the workload several times, alternating,
  // and its best time counts.
  const int rounds = 3;
  double best_z80ex = 1e30, best_kivo = 1e30, best_kivo_msx = 1e30;
  uint64_t instructions = 0;
  bool same = true;
  for (int round = 0; round < rounds; ++round) {
    Z80exRun z80ex;
    z80ex.ram = kivo.ram;
    best_z80ex = std::min(best_z80ex, run_z80ex(z80ex));
    instructions = z80ex.instructions;
    for (int32_t tick : {0, 76}) {
      CpmHarness h;
      std::copy(kivo.ram.begin(), kivo.ram.end(), h.ram.begin());
      if (tick) h.cycles_per_tick = tick;
      auto start = std::chrono::steady_clock::now();
      h.run();
      double t = seconds_since(start);
      (tick ? best_kivo_msx : best_kivo) = std::min(tick ? best_kivo_msx : best_kivo, t);
      same = same && h.output == z80ex.output;
      if (round == 0 && !tick) std::printf("groups OK: %d of %zu\n", count_ok(h.output), count);
    }
  }

  double n = static_cast<double>(instructions);
  std::printf("instructions: %.0f, best of %d runs each\n", n, rounds);
  std::printf("kivo:  %8.3f s  %8.1f million instructions/s\n", best_kivo, n / best_kivo / 1e6);
  std::printf("kivo, handing over every 76 cycles as in an MSX:\n"
              "       %8.3f s  %8.1f million instructions/s\n", best_kivo_msx, n / best_kivo_msx / 1e6);
  std::printf("z80ex: %8.3f s  %8.1f million instructions/s\n", best_z80ex, n / best_z80ex / 1e6);
  std::printf("kivo / z80ex: %.2f (with the MSX tick: %.2f)\n", best_z80ex / best_kivo,
              best_z80ex / best_kivo_msx);
  if (!same) std::printf("the two CPUs printed different results\n");
  return same ? 0 : 1;
}
