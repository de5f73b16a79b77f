// The services behind the trap instruction ED FE: disk and cassette BIOS entries.
#pragma once

struct Machine;
struct CpuState;

void bios_trap(Machine& m, CpuState& state);  // the entry point called is state.pc - 2
