#include "pc/keyboard_controller.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "pc/pc.h"
#include "platform/platform.h"

namespace {

// A keyboard handler as the system installs one: read, acknowledge, end of interrupt.
struct Reader {
  Platform* p;
  std::vector<uint8_t> codes;
};

int read_key(void* context) {
  auto& r = *static_cast<Reader*>(context);
  r.codes.push_back(r.p->inb(0x60));
  const uint8_t control = r.p->inb(0x61);
  r.p->outb(0x61, control | 0x80);
  r.p->outb(0x61, control);
  r.p->end_of_interrupt(1);
  return 0;
}

TEST(KeyboardController, EachByteOfASequenceIsItsOwnInterrupt) {
  auto pc = std::make_unique<Pc>();
  Platform p(*pc);
  Reader reader{&p, {}};
  InterruptHook hook;
  ASSERT_TRUE(p.hook_interrupt(9, read_key, &reader, hook));
  for (uint8_t b : {0xE0, 0x1D, 0x1E, 0x9E, 0xE0, 0x9D}) keyboard_feed(pc->keyboard, b);
  p.scanline(50);
  EXPECT_EQ(reader.codes, (std::vector<uint8_t>{0xE0, 0x1D, 0x1E, 0x9E, 0xE0, 0x9D}));
  p.unhook_interrupt(hook);
}

TEST(KeyboardController, ByteStaysAtPort60UntilTheNextIsDelivered) {
  KeyboardController kbc;
  Pic pic;
  pic_reset(pic);
  keyboard_feed(kbc, 0x1E);
  keyboard_feed(kbc, 0x9E);
  keyboard_update(kbc, pic);
  EXPECT_EQ(pic.master.request, 0x02);
  EXPECT_EQ(keyboard_read_status(kbc) & 1, 1);
  EXPECT_EQ(keyboard_read_data(kbc), 0x1E);
  EXPECT_EQ(keyboard_read_data(kbc), 0x1E) << "a chained handler reads the same byte";
  keyboard_update(kbc, pic);
  EXPECT_EQ(keyboard_read_data(kbc), 0x9E);
}

TEST(KeyboardController, NothingIsDeliveredWhileInterruptsAreOff) {
  auto pc = std::make_unique<Pc>();
  Platform p(*pc);
  Reader reader{&p, {}};
  InterruptHook hook;
  p.hook_interrupt(9, read_key, &reader, hook);
  keyboard_feed(pc->keyboard, 0x1C);
  p.interrupts_off();
  p.scanline(50);
  p.yield();
  EXPECT_TRUE(reader.codes.empty());
  p.interrupts_on();
  p.yield();
  EXPECT_EQ(reader.codes, std::vector<uint8_t>{0x1C});
}

TEST(KeyboardController, BiosHandlerKeepsPressesForConsoleWaits) {
  auto pc = std::make_unique<Pc>();
  Platform p(*pc);
  for (uint8_t b : {0x1E, 0x9E, 0xE0, 0x48, 0xE0, 0xC8}) keyboard_feed(pc->keyboard, b);
  p.yield();
  EXPECT_EQ(p.read_key(), 0x1E);
  EXPECT_EQ(p.read_key(), 0x48);
  EXPECT_EQ(p.read_key(), -1);
}

TEST(GamePort, AxesCountInReadsAndButtonsReadLowWhileHeld) {
  GamePort port;
  EXPECT_EQ(game_port_read(port), 0xFF) << "no joystick attached";
  game_port_set(port, 0, -32768, 0x01);
  game_port_write(port);
  int x = 0, y = 0;
  uint8_t value = 0;
  for (int i = 0; i < 10000; ++i) {
    value = game_port_read(port);
    x += value & 1;
    y += (value >> 1) & 1;
  }
  EXPECT_EQ(x, GAME_PORT_CENTRE);
  EXPECT_EQ(y, GAME_PORT_CENTRE - GAME_PORT_SPAN);
  EXPECT_EQ(value & 0x30, 0x20) << "button 1 held";
}

}  // namespace
