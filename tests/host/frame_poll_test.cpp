#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "machine/machine.h"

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

TEST_F(FramePollTest, ResetChordsRepeatEveryFrameWhileHeld) {
  ASSERT_TRUE(build_bare_memory(*m));
  send({0x1D, 0xE0, 0x1D, 0x38, 0xE0, 0x38});  // both Ctrl, both Alt: soft reset
  for (int frame = 0; frame < 3; ++frame) {
    m->cpu.state.pc = 0x1234;
    m->io.psg_registers[7] = 0x00;
    host_frame_poll(*m);
    EXPECT_EQ(m->cpu.state.pc, 0) << frame;
    EXPECT_EQ(m->io.psg_registers[7], 0x00);  // a soft reset keeps the devices
  }
  send({0xE0, 0xB8});  // one Alt released: no more resets
  m->cpu.state.pc = 0x1234;
  host_frame_poll(*m);
  EXPECT_EQ(m->cpu.state.pc, 0x1234);

  send({0xB8, 0x2A, 0x36});  // both Ctrl, both Shift: hard reset
  for (int frame = 0; frame < 2; ++frame) {
    m->cpu.state.pc = 0x1234;
    m->io.psg_registers[7] = 0x00;
    host_frame_poll(*m);
    EXPECT_EQ(m->cpu.state.pc, 0);
    EXPECT_EQ(m->io.psg_registers[7], 0xFD);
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
