#include "machine/bios_trap.h"

#include <cstdio>

#include "machine/machine.h"

void bios_trap(Machine& m, CpuState& state) {
  const uint16_t entry = static_cast<uint16_t>(state.pc - 2);
  if (tape_trap(m, state, entry) || disk_trap(m, state, entry)) return;
  std::printf("Unknown BIOS trap called at PC=%04Xh\n", entry);
}
