#include "machine/io_ports.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "machine/machine.h"

namespace {

// Records what reaches the sound driver.
struct Heard {
  std::vector<std::string> calls;
};
Heard* heard = nullptr;

void on_psg(Machine&, uint8_t r, uint8_t v) { heard->calls.push_back("psg " + std::to_string(r) + "=" + std::to_string(v)); }
void on_scc(Machine&, uint8_t r, uint8_t v) { heard->calls.push_back("scc " + std::to_string(r) + "=" + std::to_string(v)); }
void on_opll(Machine&, uint8_t r, uint8_t v) { heard->calls.push_back("opll " + std::to_string(r) + "=" + std::to_string(v)); }
void key_click(Machine&, int level) { heard->calls.push_back("click " + std::to_string(level)); }

const SoundDriver recording_driver = {nullptr, nullptr, nullptr, nullptr, nullptr, on_psg,
                                      on_scc,  on_opll, nullptr, nullptr, nullptr, key_click};

struct Ports : ::testing::Test {
  std::unique_ptr<Machine> m = std::make_unique<Machine>();
  Heard log;
  void SetUp() override {
    heard = &log;
    io_reset(m->io);
    m->sound_driver = &recording_driver;
  }
  void TearDown() override { heard = nullptr; }
  uint8_t in(uint8_t port) { return port_in(*m, port); }
  void out(uint8_t port, uint8_t v) { port_out(*m, port, v); }
};

TEST_F(Ports, PsgLatchKeepsLowNibbleAndDataReachesDriver) {
  out(0xA0, 0x1E);
  EXPECT_EQ(m->io.psg_latch, 14);
  out(0xA0, 8);
  out(0xA1, 0x0F);
  EXPECT_EQ(m->io.psg_registers[8], 0x0F);
  EXPECT_EQ(in(0xA2), 0x0F);
  ASSERT_EQ(log.calls.size(), 1u);
  EXPECT_EQ(log.calls[0], "psg 8=15");
}

TEST_F(Ports, PsgDefaults) {
  out(0xA0, 7);
  EXPECT_EQ(in(0xA2), 0xFD);
  out(0xA0, 0);
  EXPECT_EQ(in(0xA2), 0x00);
}

TEST_F(Ports, JoystickInputThroughRegister14) {
  struct Case { uint8_t r15; uint8_t port1; uint8_t port2; uint8_t expected; };
  const Case cases[] = {
      {0x40, 0xBF, 0xBF, 0x0F},  // port 2, triggers not driven, bit 6 clear in the state
      {0x03, 0x7F, 0xBF, 0x7F},  // port 1, both triggers driven high
      {0x13, 0x00, 0xBF, 0x7F},  // port 1 strobe bit set: all high whatever the stick
      {0x00, 0x7F, 0xBF, 0x4F},  // port 1, triggers read low
      {0x4C, 0xBF, 0xEE, 0x6E},  // port 2, both triggers driven: the state shows through
      {0x60, 0xBF, 0x00, 0x7F},  // port 2 strobe bit set
  };
  for (const Case& c : cases) {
    m->io.joystick_state[0] = c.port1;
    m->io.joystick_state[1] = c.port2;
    out(0xA0, 15);
    out(0xA1, c.r15);
    out(0xA0, 14);
    EXPECT_EQ(in(0xA2), c.expected) << "R15 " << int(c.r15);
  }
}

TEST_F(Ports, PpiBitSetResetAndClick) {
  out(0xAB, 0x07);  // set bit 3
  EXPECT_EQ(m->io.ppi_c, 0x08);
  m->io.keyboard_rows[8] = 0xFE;
  EXPECT_EQ(in(0xA9), 0xFE);
  out(0xAB, 0x0F);  // set bit 7: click high
  out(0xAB, 0x0E);  // clear bit 7
  EXPECT_EQ(in(0xAA), 0x08);
  out(0xAB, 0x82);  // a mode byte
  EXPECT_EQ(in(0xAB), 0x82);
  EXPECT_EQ(in(0xAA), 0x08);
  out(0xAA, 0x85);
  const std::vector<std::string> want = {"click 0", "click 128", "click 0", "click 0", "click 128"};
  EXPECT_EQ(log.calls, want);
  EXPECT_EQ(in(0xA9), 0xFF) << "row 5 untouched";
}

TEST_F(Ports, NoDriverMeansNothingHappens) {
  m->sound_driver = nullptr;
  out(0xA1, 1);
  out(0x7D, 1);
  out(0xAA, 0x80);
  psg_write(*m, 0, 0);
  scc_write(*m, 0, 0);
  opll_write(*m, 0, 0);
  EXPECT_TRUE(log.calls.empty());
}

TEST_F(Ports, OpllLatchAndData) {
  out(0x7C, 0x30);
  out(0x7D, 0x11);
  ASSERT_EQ(log.calls.size(), 1u);
  EXPECT_EQ(log.calls[0], "opll 48=17");
  EXPECT_EQ(in(0x7C), 0xFF);
  EXPECT_EQ(in(0x7D), 0xFF);
}

TEST_F(Ports, FixedAnswersAndUnusedPorts) {
  struct Case { uint8_t port; uint8_t value; };
  for (Case c : {Case{0x00, 0xFF}, Case{0x7F, 0xFF}, Case{0x81, 0x85}, Case{0x90, 0xFD},
                 Case{0xA0, 0xFF}, Case{0xB4, 0xFF}, Case{0xC0, 0xFF}})
    EXPECT_EQ(in(c.port), c.value) << std::hex << int(c.port);
}

TEST_F(Ports, SerialMaskFollowsDataBits) {
  std::FILE* out_file = std::tmpfile();
  ASSERT_NE(out_file, nullptr);
  m->io.serial_out_file = out_file;
  out(0x81, 0x4E);
  EXPECT_EQ(in(0x80), 0xFF);
  out(0x80, 0xC1);
  out(0x81, 0x40);
  EXPECT_EQ(in(0x80), 0x1F);
  out(0x80, 0xC1);
  out(0x81, 0x48);
  EXPECT_EQ(in(0x80), 0x7F);
  std::rewind(out_file);
  EXPECT_EQ(std::fgetc(out_file), 0xC1);
  EXPECT_EQ(std::fgetc(out_file), 0x01);
  EXPECT_EQ(std::fgetc(out_file), EOF);
  std::fclose(out_file);
  m->io.serial_out_file = stdout;
}

TEST_F(Ports, PrinterGetsEveryByte) {
  std::FILE* out_file = std::tmpfile();
  ASSERT_NE(out_file, nullptr);
  m->io.printer_file = out_file;
  out(0x91, 0xE9);
  out(0x90, 0x55);  // strobe: ignored
  std::rewind(out_file);
  EXPECT_EQ(std::fgetc(out_file), 0xE9);
  EXPECT_EQ(std::fgetc(out_file), EOF);
  std::fclose(out_file);
  m->io.printer_file = stdout;
}

TEST_F(Ports, RtcThroughPorts) {
  out(0xB4, 0x1D);  // register 13
  out(0xB5, 2);
  out(0xB4, 6);
  out(0xB5, 5);
  EXPECT_EQ(in(0xB5), 0xF5);
  EXPECT_EQ(m->io.rtc.cmos[32], 5);
  EXPECT_TRUE(m->io.rtc.cmos_dirty);
}

TEST_F(Ports, SlotSelectAndMapperPorts) {
  std::vector<uint8_t> empty(MEMORY_PAGE_SIZE);
  std::vector<uint8_t> ram(4 * SEGMENT_SIZE);
  memory_clear_tables(m->memory, empty.data());
  for (int s = 0; s < 4; ++s) m->memory.ram_segments[s] = ram.data() + s * SEGMENT_SIZE;
  m->memory.mapper_mask = 3;
  memory_power_on(m->memory);
  out(0xA8, 0xF0);
  EXPECT_EQ(in(0xA8), 0xF0);
  EXPECT_EQ(in(0xFE), 0xFD);
  out(0xFE, 2);  // page 2 shows slot 3-0: the mapper keeps it all the same
  EXPECT_EQ(in(0xFE), 0xFE);
}

}  // namespace
