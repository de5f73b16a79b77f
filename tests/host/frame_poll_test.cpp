#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "machine/machine.h"
#include "pc/pc.h"

namespace {

struct FramePollTest : ::testing::Test {
  std::unique_ptr<Machine> m = std::make_unique<Machine>();
  void SetUp() override {
    m->sound_driver = &adlib_driver;
    m->cpu.cpu_running = 1;
  }
  void send(std::initializer_list<int> codes) {
    for (int c : codes) keyboard_scan_code(*m, uint8_t(c));
  }
};

TEST_F(FramePollTest, FrameCountEndsTheRun) {
  m->settings.frames = 3;
  host_frame_poll(*m);
  host_frame_poll(*m);
  EXPECT_EQ(m->cpu.cpu_running, 1);
  host_frame_poll(*m);
  EXPECT_EQ(m->cpu.cpu_running, 0);
}

TEST_F(FramePollTest, NoFrameCountRunsOn) {
  for (int i = 0; i < 1000; ++i) host_frame_poll(*m);
  EXPECT_EQ(m->cpu.cpu_running, 1);
}

TEST_F(FramePollTest, PauseSilencesAndResumesTheDriver) {
  send({0x43});
  host_frame_poll(*m);  // no keyboard here: the wait ends at once
  EXPECT_FALSE(m->host.paused);
  EXPECT_TRUE(m->sound.adlib.common.playing);
  // Switched off by F8, sound stays off after the pause.
  send({0x42, 0x43});
  host_frame_poll(*m);
  EXPECT_FALSE(m->sound.adlib.common.playing);
}

// What a program leaves behind: slots switched, RAM written in every segment, the mapper
// moved, the VDP in another mode.
void leave_traces(Machine& m) {
  select_slots(m.memory, 0xFF);
  write_secondary_slot(m.memory, 0xAA);
  for (int s = 0; s < m.memory.ram_count; ++s) m.memory.ram_segments[s][0x1234] = 0x5A;
  mapper_port_write(m.memory, 1, 3);
  m.vdp.regs[0] = 0x06;
  m.vdp.regs[1] = 0x60;
  m.vdp.regs[7] = 0xF4;
  m.vdp.status[2] = 0x01;
  m.vdp.palette[4] = {0xE0, 0xE0, 0xE0};
  m.cpu.state.pc = 0x1234;
  m.io.psg_registers[7] = 0x00;
}

bool ram_holds_traces(const Machine& m) {
  for (int s = 0; s < m.memory.ram_count; ++s)
    if (m.memory.ram_segments[s][0x1234] != 0x5A) return false;
  return true;
}

bool ram_is_clear(const Machine& m) {
  for (int s = 0; s < m.memory.ram_count; ++s)
    for (int i = 0; i < SEGMENT_SIZE; ++i)
      if (m.memory.ram_segments[s][i] != 0) return false;
  return true;
}

TEST_F(FramePollTest, ResetChordsRepeatEveryFrameWhileHeld) {
  ASSERT_TRUE(build_bare_memory(*m));
  auto reference = std::make_unique<Machine>();  // a VDP as the reset leaves it
  vdp_reset(*reference);
  send({0x1D, 0xE0, 0x1D, 0x38, 0xE0, 0x38});  // both Ctrl, both Alt: soft reset
  for (int frame = 0; frame < 3; ++frame) {
    leave_traces(*m);
    host_frame_poll(*m);
    EXPECT_EQ(m->cpu.state.pc, 0) << frame;
    // A soft reset keeps the devices, the slots and the RAM.
    EXPECT_EQ(m->io.psg_registers[7], 0x00);
    EXPECT_EQ(m->memory.slot_select, 0xFF);
    EXPECT_EQ(m->memory.secondary_slot_register, 0xAA);
    EXPECT_TRUE(ram_holds_traces(*m));
    EXPECT_EQ(m->vdp.regs[1], 0x60);
  }
  send({0xE0, 0xB8});  // one Alt released: no more resets
  m->cpu.state.pc = 0x1234;
  host_frame_poll(*m);
  EXPECT_EQ(m->cpu.state.pc, 0x1234);

  send({0xB8, 0x2A, 0x36});  // both Ctrl, both Shift: hard reset
  for (int frame = 0; frame < 2; ++frame) {
    leave_traces(*m);
    host_frame_poll(*m);
    EXPECT_EQ(m->cpu.state.pc, 0);
    EXPECT_EQ(m->io.psg_registers[7], 0xFD);
    // Slot 0 everywhere, as at power-on; the mapper keeps its segments.
    EXPECT_EQ(m->memory.slot_select, 0);
    EXPECT_EQ(m->memory.secondary_slot_register, 0);
    for (int page = 0; page < 8; ++page) EXPECT_EQ(m->memory.read_pages[page], m->memory.slot_pages[0][0][page]);
    for (int p = 0; p < 4; ++p) EXPECT_FALSE(m->memory.page_writable[p]);
    EXPECT_EQ(m->memory.mapper_registers[1], 3);
    EXPECT_TRUE(ram_is_clear(*m));
    // The VDP from its start values.
    EXPECT_TRUE(std::equal(std::begin(m->vdp.regs), std::end(m->vdp.regs), std::begin(reference->vdp.regs)));
    EXPECT_TRUE(std::equal(std::begin(m->vdp.status), std::end(m->vdp.status), std::begin(reference->vdp.status)));
    EXPECT_EQ(std::memcmp(m->vdp.palette, reference->vdp.palette, sizeof m->vdp.palette), 0);
  }
  release_machine_memory(*m);
}

TEST_F(FramePollTest, TapeKeysWindTheOpenTape) {
  auto path = std::filesystem::temp_directory_path() / "kivo_frame_poll_tape.cas";
  std::filesystem::remove(path);
  ASSERT_TRUE(tape_open(*m, path.c_str()));
  std::fwrite("0123456789abcdef", 1, 16, m->tape.file);
  std::fseek(m->tape.file, 8, SEEK_SET);

  send({0x40});  // F6 held: to the start
  host_frame_poll(*m);
  EXPECT_EQ(std::ftell(m->tape.file), 0);
  send({0xC0, 0x41});  // F7 held: to the end
  host_frame_poll(*m);
  EXPECT_EQ(std::ftell(m->tape.file), 16);
  send({0xC1});
  std::fseek(m->tape.file, 8, SEEK_SET);
  host_frame_poll(*m);
  EXPECT_EQ(std::ftell(m->tape.file), 8);
  tape_close(*m);
  std::filesystem::remove(path);
}

TEST_F(FramePollTest, TapeKeysWithoutATapeDoNothing) {
  send({0x40, 0x41});
  host_frame_poll(*m);
  EXPECT_EQ(m->tape.file, nullptr);
}

}  // namespace

namespace {

// A signal's quit (SIGTERM, Ctrl+C) while the emulation waits for a key in a window: the wait
// gives up, as when the window is closed, instead of holding the program for ever.
int quit_after_a_while(void* context) {
  auto& countdown = *static_cast<std::pair<Machine*, int>*>(context);
  if (--countdown.second == 0) request_quit(*countdown.first);
  return 1;
}

TEST(WaitForKey, QuitRequestEndsItWithAWindow) {
  auto pc = std::make_unique<Pc>();
  Platform platform(*pc);
  platform.set_headless(false);  // a keyboard that nobody presses
  auto m = std::make_unique<Machine>();
  m->platform = &platform;
  std::pair<Machine*, int> countdown{m.get(), 50};
  InterruptHook hook;
  ASSERT_TRUE(platform.hook_interrupt(8, quit_after_a_while, &countdown, hook));
  m->host.paused = true;
  wait_while_paused(*m);
  EXPECT_FALSE(m->host.paused);
  EXPECT_TRUE(platform.quit_requested());
  EXPECT_EQ(m->cpu.cpu_running, 0);
  platform.unhook_interrupt(hook);
}

}  // namespace
