#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "machine/machine.h"

namespace {

struct KeyboardTest : ::testing::Test {
  std::unique_ptr<Machine> m = std::make_unique<Machine>();
  void SetUp() override {
    m->sound_driver = &adlib_driver;
    m->cpu.cpu_running = 1;
  }
  void send(std::initializer_list<int> codes) {
    for (int c : codes) keyboard_scan_code(*m, uint8_t(c));
  }
  const uint8_t* rows() const { return m->io.keyboard_rows; }
};

struct MatrixCase {
  const char* key;
  std::vector<int> press, release;
  int row;
  uint8_t mask;
};

TEST_F(KeyboardTest, KeysPressAndReleaseTheirMatrixBit) {
  const MatrixCase cases[] = {
      {"A", {0x1E}, {0x9E}, 2, 0x40},
      {"0", {0x0B}, {0x8B}, 0, 0x01},
      {"7", {0x08}, {0x88}, 0, 0x80},
      {"Enter", {0x1C}, {0x9C}, 7, 0x80},
      {"left Shift", {0x2A}, {0xAA}, 6, 0x01},
      {"right Shift", {0x36}, {0xB6}, 6, 0x01},
      {"left Ctrl", {0x1D}, {0x9D}, 6, 0x02},
      {"left Alt", {0x38}, {0xB8}, 6, 0x04},
      {"right Alt", {0xE0, 0x38}, {0xE0, 0xB8}, 6, 0x10},
      {"F1", {0x3B}, {0xBB}, 6, 0x20},
      {"F5", {0x3F}, {0xBF}, 7, 0x02},
      {"Num Lock", {0x45}, {0xC5}, 2, 0x20},
      {"Space", {0x39}, {0xB9}, 8, 0x01},
      {"Up", {0xE0, 0x48}, {0xE0, 0xC8}, 8, 0x20},
      {"Page Down", {0xE0, 0x51}, {0xE0, 0xD1}, 7, 0x40},
      {"keypad 8 acts as Up", {0x48}, {0xC8}, 8, 0x20},
      {"keypad 5 acts as Down", {0x4C}, {0xCC}, 8, 0x40},
      {"keypad . acts as Delete", {0x53}, {0xD3}, 8, 0x08},
      {"keypad 0 acts as Insert", {0x52}, {0xD2}, 8, 0x04},
  };
  for (const MatrixCase& c : cases) {
    SCOPED_TRACE(c.key);
    m = std::make_unique<Machine>();
    for (int code : c.press) keyboard_scan_code(*m, uint8_t(code));
    for (int r = 0; r < 16; ++r) EXPECT_EQ(rows()[r], r == c.row ? uint8_t(0xFF & ~c.mask) : 0xFF) << "row " << r;
    for (int code : c.release) keyboard_scan_code(*m, uint8_t(code));
    for (int r = 0; r < 16; ++r) EXPECT_EQ(rows()[r], 0xFF) << "row " << r;
    EXPECT_FALSE(m->host.extended_prefix);
  }
}

TEST_F(KeyboardTest, KeyMapHasNoStrayEntries) {
  int mapped = 0;
  for (const KeyMapEntry& e : key_map) {
    if (e.row == NO_MSX_KEY) continue;
    ++mapped;
    EXPECT_LE(e.row, 8);
    EXPECT_EQ(__builtin_popcount(e.mask), 1);
  }
  EXPECT_EQ(mapped, 74);  // 72 matrix keys, two of them on two PC keys each
}

TEST_F(KeyboardTest, KeyDownFollowsPlainAndPrefixedCodes) {
  send({0x1D, 0xE0, 0x1D});
  EXPECT_EQ(m->host.key_down[0x1D], 1);
  EXPECT_EQ(m->host.key_down[EXTENDED + 0x1D], 1);
  send({0x9D});
  EXPECT_EQ(m->host.key_down[0x1D], 0);
  EXPECT_EQ(m->host.key_down[EXTENDED + 0x1D], 1);
  send({0xE0, 0x9D});
  EXPECT_EQ(m->host.key_down[EXTENDED + 0x1D], 0);
}

TEST_F(KeyboardTest, RightCtrlNeverPressesCtrl) {
  send({0xE0, 0x1D});
  EXPECT_EQ(rows()[6], 0xFF);
  send({0x1D});  // left Ctrl does
  EXPECT_EQ(rows()[6], 0xFD);
}

TEST_F(KeyboardTest, F10EndsTheRunAndEndsAPause) {
  m->host.paused = true;
  send({0x44});
  EXPECT_EQ(m->cpu.cpu_running, 0);
  EXPECT_FALSE(m->host.paused);
}

TEST_F(KeyboardTest, F9PausesAndAnyOtherKeyButTheCommandKeysResumes) {
  send({0x43});
  ASSERT_TRUE(m->host.paused);
  for (int command : {0x40, 0xC0, 0x41, 0xC1, 0x42, 0x57, 0x58}) {
    send({command});
    EXPECT_TRUE(m->host.paused) << std::hex << command;
  }
  send({0xC3});  // releasing F9 is no press
  EXPECT_TRUE(m->host.paused);
  send({0x1E});
  EXPECT_FALSE(m->host.paused);
  send({0x43, 0x43});  // F9 again toggles it off
  EXPECT_FALSE(m->host.paused);
}

TEST_F(KeyboardTest, RightCtrlF9AsksForTheMenu) {
  send({0xE0, 0x1D, 0x43});
  EXPECT_TRUE(m->host.menu_requested);
  EXPECT_FALSE(m->host.paused);
}

TEST_F(KeyboardTest, F6AndF7AreHeldFlags) {
  send({0x40});
  EXPECT_TRUE(m->host.tape_rewind_held);
  send({0x41, 0xC0});
  EXPECT_FALSE(m->host.tape_rewind_held);
  EXPECT_TRUE(m->host.tape_end_held);
  send({0xC1});
  EXPECT_FALSE(m->host.tape_end_held);
}

TEST_F(KeyboardTest, F8TogglesTheSound) {
  send({0x42});
  EXPECT_FALSE(m->sound.adlib.common.sound_on);
  EXPECT_FALSE(m->sound.adlib.common.playing);
  send({0xC2, 0x42});
  EXPECT_TRUE(m->sound.adlib.common.sound_on);
  EXPECT_TRUE(m->sound.adlib.common.playing);
}

TEST_F(KeyboardTest, CommandKeysDoNotReachTheMatrix) {
  send({0x42, 0x43, 0x57, 0x58, 0x40, 0x41});
  for (int r = 0; r < 16; ++r) EXPECT_EQ(rows()[r], 0xFF);
}

TEST_F(KeyboardTest, RightCtrlDigitSelectsADiskOfDriveA) {
  send({0xE0, 0x1D, 0x04});  // right Ctrl + 3
  EXPECT_EQ(m->disks.disk_offset[0], 2 * DISK_IMAGE_SIZE);
  EXPECT_EQ(m->disks.change_state[0], -1);
  EXPECT_EQ(rows()[0], 0xFF);
  send({0x0B});  // + 0: the tenth disk
  EXPECT_EQ(m->disks.disk_offset[0], 9 * DISK_IMAGE_SIZE);
  EXPECT_EQ(m->disks.disk_offset[1], 0);
}

TEST_F(KeyboardTest, WhileTheMenuRunsKeysGoToDos) {
  m->host.menu_active = true;
  EXPECT_NE(keyboard_scan_code(*m, 0x1E), 0);
  EXPECT_EQ(rows()[2], 0xFF);
  EXPECT_NE(keyboard_scan_code(*m, 0xE0), 0);
  EXPECT_TRUE(m->host.extended_prefix);
  keyboard_scan_code(*m, 0x48);
  EXPECT_FALSE(m->host.extended_prefix);
  EXPECT_EQ(rows()[8], 0xFF);
}

}  // namespace
