// Placeholder until this room is built: it answers as an absent device would.
#include "machine/bios_trap.h"

void bios_trap(Machine&, CpuState&) {}
