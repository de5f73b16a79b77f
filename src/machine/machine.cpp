#include "machine/machine.h"

#include "machine/bios_trap.h"

// The CPU and the memory map call back through plain function pointers with a context;
// these hand the context back as the machine.
static Machine& machine_of(void* context) { return *static_cast<Machine*>(context); }

static int tick_hook(void* c) { return scanline_tick(machine_of(c)); }
static int pending_interrupt_hook(void* c) { return pending_interrupt(machine_of(c)); }
static uint8_t port_in_hook(void* c, uint8_t port) { return port_in(machine_of(c), port); }
static void port_out_hook(void* c, uint8_t port, uint8_t v) { port_out(machine_of(c), port, v); }
static void bios_trap_hook(void* c, CpuState& state) { bios_trap(machine_of(c), state); }
static void cartridge_write_hook(void* c, uint16_t a, uint8_t v) { cartridge_write(machine_of(c), a, v); }

Machine::Machine() {
  cpu.memory = &memory;
  memory.write_context = this;
  memory.cartridge_write = cartridge_write_hook;
  cpu.hooks.context = this;
  cpu.hooks.scanline_tick = tick_hook;
  cpu.hooks.pending_interrupt = pending_interrupt_hook;
  cpu.hooks.port_in = port_in_hook;
  cpu.hooks.port_out = port_out_hook;
  cpu.hooks.bios_trap = bios_trap_hook;
}
