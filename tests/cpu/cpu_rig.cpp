#include "cpu_rig.h"

#include <algorithm>

namespace {

uint8_t rig_port_in(void* context, uint8_t port) {
  auto& rig = *static_cast<CpuRig*>(context);
  rig.port_reads.push_back(port);
  return rig.port_value;
}

void rig_port_out(void* context, uint8_t port, uint8_t value) {
  auto& rig = *static_cast<CpuRig*>(context);
  rig.port_writes.emplace_back(port, value);
  if (rig.stop_on_port_write) rig.cpu.cpu_running = 0;
}

int rig_tick(void* context) {
  auto& rig = *static_cast<CpuRig*>(context);
  ++rig.ticks;
  rig.budget_at_tick.push_back(rig.cpu.cycles_left);
  rig.state_at_tick.push_back(rig.cpu.state);
  if (rig.stop_after_ticks && rig.ticks >= rig.stop_after_ticks) rig.cpu.cpu_running = 0;
  if (rig.reset_in_first_tick && rig.ticks == 1) {
    cpu_reset(rig.cpu, rig.cpu.state);
    rig.r_after_reset = rig.cpu.state.r;
  }
  return rig.tick_answer;
}

int rig_pending(void* context) { return static_cast<CpuRig*>(context)->pending; }

void rig_trap(void* context, CpuState& s) {
  auto& rig = *static_cast<CpuRig*>(context);
  rig.trap_pcs.push_back(s.pc);
  uint16_t entry = static_cast<uint16_t>(s.pc - 2);
  if (std::find(rig.stop_addresses.begin(), rig.stop_addresses.end(), entry) ==
      rig.stop_addresses.end())
    return;
  if (rig.stopped) return;
  rig.stopped = true;
  rig.at_stop = s;
  rig.at_stop.pc = entry;
  rig.cycles_at_stop = rig.cpu.cycles_left + 2;  // the two trap fetches are not the test's
  rig.at_stop.r -= 2;
  rig.cpu.cpu_running = 0;
}

}  // namespace

CpuRig::CpuRig(bool secondary_slot_register) {
  for (int page = 0; page < 8; ++page) memory.read_pages[page] = ram.data() + page * 8192;
  for (bool& writable : memory.page_writable) writable = true;
  memory.empty_page = ram.data();
  if (secondary_slot_register) {
    // Slot 3 in page 3, expanded: 0xFFFF is the secondary-slot register.
    memory.primary_slot[3] = 3;
    for (auto& primary : memory.slot_pages)
      for (auto& secondary : primary)
        for (int page = 0; page < 8; ++page) secondary[page] = ram.data() + page * 8192;
  }
  cpu.memory = &memory;
  cpu.cycles_per_tick = 10000;
  cpu.hooks.context = this;
  cpu.hooks.port_in = rig_port_in;
  cpu.hooks.port_out = rig_port_out;
  cpu.hooks.scanline_tick = rig_tick;
  cpu.hooks.pending_interrupt = rig_pending;
  cpu.hooks.bios_trap = rig_trap;
}

void CpuRig::poke(uint16_t address, std::initializer_list<uint8_t> bytes) {
  for (uint8_t b : bytes) ram[address++] = b;
}

void CpuRig::poke(uint16_t address, const std::vector<uint8_t>& bytes) {
  for (uint8_t b : bytes) ram[address++] = b;
}

void CpuRig::stop_at(uint16_t address) {
  poke(address, {0xED, 0xFE, 0x76});
  stop_addresses.push_back(address);
}

CpuState CpuRig::fresh() const {
  CpuState s{};
  s.sp = 0xF000;
  return s;
}

uint16_t CpuRig::run(const CpuState& start) {
  cpu.cycles_left = cpu.cycles_per_tick;
  return cpu_run(cpu, start);
}
