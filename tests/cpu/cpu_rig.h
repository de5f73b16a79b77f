// A CPU on 64 KB of RAM with recording hooks, for running a few instructions at a time.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "cpu/cpu.h"

struct CpuRig {
  std::vector<uint8_t> ram = std::vector<uint8_t>(65536, 0);
  std::vector<uint8_t> slot_register_page = std::vector<uint8_t>(8192, 0);
  MemoryMap memory;
  Cpu cpu;

  // What the hooks saw and answer.
  std::vector<std::pair<uint8_t, uint8_t>> port_writes;
  uint8_t port_value = 0xFF;  // what every port read answers
  std::vector<uint8_t> port_reads;
  int ticks = 0;              // scanline_tick calls
  int stop_after_ticks = 1;   // clear cpu_running in this tick call (0: never)
  int tick_answer = -1;       // what scanline_tick returns
  int pending = -1;           // what pending_interrupt returns
  std::vector<int32_t> budget_at_tick;  // cycles_left for the tick that starts
  std::vector<CpuState> state_at_tick;
  bool stop_on_port_write = false;      // an OUT clears cpu_running
  bool reset_in_first_tick = false;     // the machine resets the CPU at the first hand-over
  unsigned r_after_reset = 0;
  // Traps: the pc each one saw; a trap at a stop address ends the run.
  std::vector<uint16_t> trap_pcs;
  std::vector<uint16_t> stop_addresses;
  bool stopped = false;
  CpuState at_stop{};
  int32_t cycles_at_stop = 0;

  explicit CpuRig(bool secondary_slot_register = false);
  CpuRig(const CpuRig&) = delete;
  CpuRig& operator=(const CpuRig&) = delete;

  void poke(uint16_t address, std::initializer_list<uint8_t> bytes);
  void poke(uint16_t address, const std::vector<uint8_t>& bytes);
  // Puts ED FE HALT at the address: reaching it ends the run and records the state there.
  void stop_at(uint16_t address);
  // A fresh state: everything zero, R 0, SP 0xF000.
  CpuState fresh() const;
  uint16_t run(const CpuState& start);
};
