#include "machine/machine.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(Machine, CpuReachesThisMachine) {
  auto m = std::make_unique<Machine>();
  EXPECT_EQ(m->cpu.memory, &m->memory);
  CpuHooks& h = m->cpu.hooks;
  ASSERT_EQ(h.context, m.get());
  ASSERT_TRUE(h.scanline_tick && h.pending_interrupt && h.port_in && h.port_out && h.bios_trap);
  h.port_out(h.context, 0x81, 0x40);
  EXPECT_EQ(m->io.serial_mode, 0x40);
  EXPECT_EQ(h.port_in(h.context, 0x80), 0x1F);
  EXPECT_EQ(m->memory.write_context, m.get());
  ASSERT_NE(m->memory.cartridge_write, nullptr);
}

}  // namespace
