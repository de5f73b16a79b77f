// Placeholder until this room is built: it answers as an absent device would.
#include "cpu/cpu.h"

void cpu_reset(Cpu&, CpuState& state) { state = CpuState{}; }
uint16_t cpu_run(Cpu& cpu, const CpuState& state) { cpu.state = state; return state.pc; }
void cpu_interrupt(Cpu&, int) {}
