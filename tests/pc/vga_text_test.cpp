// Text mode 0x03 on the virtual VGA: the video BIOS's cursor, teletype and scrolling, and the
// scan-out of a text page with its attributes, blinking and cursor. The golden hashes were
// taken from pictures that were looked at; set KIVO_PICTURE_DIR to a folder to get the PNGs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "frontend/screenshot.h"
#include "pc/pc.h"
#include "pc/vga_font.h"
#include "pc/vga_scanout.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t TEXT_BUFFER = 0xB8000;
constexpr int COLUMNS = 80;
// PC clocks at which the blink phase is 2 (characters off) and 1 (cursor off): 70 Hz
// frames of 449 lines, counted in eights.
uint64_t clock_at_phase(const Vga& vga, int phase) {
  for (uint64_t t = 0;; t += 1000)
    if (vga_blink_phase(vga, t) == phase) return t;
}

struct TextMode : ::testing::Test {
  std::unique_ptr<Pc> pc = std::make_unique<Pc>();
  Platform p{*pc};

  RealModeRegisters bios(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    RealModeRegisters r;
    r.eax = ax, r.ebx = bx, r.ecx = cx, r.edx = dx;
    p.real_mode_interrupt(0x10, r);
    return r;
  }
  void type(const std::string& text) {
    for (char c : text) bios(uint16_t(0x0E00 | uint8_t(c)));
  }
  void put(int row, int column, uint8_t code, uint8_t attribute) {
    const uint8_t cell[2] = {code, attribute};
    p.copy_to_linear(TEXT_BUFFER + uint32_t(row * COLUMNS + column) * 2, cell, 2);
  }
  uint8_t char_at(int row, int column) {
    uint8_t c = 0;
    p.copy_from_linear(&c, TEXT_BUFFER + uint32_t(row * COLUMNS + column) * 2, 1);
    return c;
  }
  std::string row_text(int row, int columns) {
    std::string s;
    for (int c = 0; c < columns; ++c) s += char(char_at(row, c));
    return s;
  }
  std::pair<int, int> cursor() {  // row, column as the BIOS reports it
    RealModeRegisters r = bios(0x0300);
    return {uint8_t(r.edx >> 8), uint8_t(r.edx)};
  }
  uint16_t crtc_cursor() {
    p.outb(0x3D4, 0x0E);
    const uint8_t high = p.inb(0x3D5);
    p.outb(0x3D4, 0x0F);
    return uint16_t(high << 8 | p.inb(0x3D5));
  }
};

uint64_t frame_hash(const PcFrame& f) {
  uint64_t h = 1469598103934665603ull;
  for (uint8_t v : f.pixels) h = (h ^ v) * 1099511628211ull;
  for (int i = 0; i < 16; ++i)
    for (int c = 0; c < 3; ++c) h = (h ^ f.palette[i][c]) * 1099511628211ull;
  return h;
}

void keep_picture(const PcFrame& f, const char* name) {
  if (const char* dir = std::getenv("KIVO_PICTURE_DIR")) write_png(std::string(dir) + "/" + name + ".png", f);
}

uint8_t pixel(const PcFrame& f, int x, int y) { return f.pixels[size_t(y) * size_t(f.width) + size_t(x)]; }

TEST_F(TextMode, TeletypeWritesMovesTheCursorAndScrollsAtTheBottom) {
  type("Kivo\r\nab\bc");
  EXPECT_EQ(row_text(0, 4), "Kivo");
  EXPECT_EQ(row_text(1, 2), "ac");  // the backspace stepped back over b
  EXPECT_EQ(cursor(), std::make_pair(1, 2));
  EXPECT_EQ(crtc_cursor(), 1 * COLUMNS + 2) << "the hardware cursor follows";

  type("\r" + std::string(COLUMNS, 'x'));  // a full row wraps to the next
  EXPECT_EQ(cursor(), std::make_pair(2, 0));
  bios(0x0200, 0, 0, 24 << 8 | 78);  // row 24, column 78
  type("yz");
  EXPECT_EQ(cursor(), std::make_pair(24, 0)) << "the last cell scrolled the page";
  EXPECT_EQ(row_text(23, COLUMNS).substr(78), "yz");
  EXPECT_EQ(row_text(0, COLUMNS), std::string(COLUMNS, 'x')) << "row 1 moved up to row 0";
  EXPECT_EQ(row_text(24, COLUMNS), std::string(COLUMNS, ' ')) << "a blank row came in";
  type("\a");
  EXPECT_EQ(cursor(), std::make_pair(24, 0)) << "the bell moves nothing";
}

TEST_F(TextMode, ScrollFunctionsMoveAWindowOnly) {
  for (int row = 0; row < 5; ++row)
    for (int column = 0; column < 6; ++column) put(row, column, uint8_t('a' + row), 0x07);
  struct Case {
    const char* name;
    uint16_t ax;
    const char* rows[5];  // the first 6 columns afterwards
  };
  const Case cases[] = {
      {"up 1 in rows 1..3, columns 1..4", 0x0601, {"aaaaaa", "bccccb", "cddddc", "d    d", "eeeeee"}},
      {"down 2 in rows 1..3, columns 1..4", 0x0702, {"aaaaaa", "b    b", "c    c", "dbbbbd", "eeeeee"}},
      {"0 lines clears the window", 0x0600, {"aaaaaa", "b    b", "c    c", "d    d", "eeeeee"}},
  };
  for (const Case& c : cases) {
    for (int row = 0; row < 5; ++row)
      for (int column = 0; column < 6; ++column) put(row, column, uint8_t('a' + row), 0x07);
    bios(c.ax, 0x1E00, 1 << 8 | 1, 3 << 8 | 4);
    for (int row = 0; row < 5; ++row) EXPECT_EQ(row_text(row, 6), c.rows[row]) << c.name << ", row " << row;
    uint8_t attribute = 0;
    p.copy_from_linear(&attribute, TEXT_BUFFER + uint32_t(3 * COLUMNS + 2) * 2 + 1, 1);
    if (c.ax != 0x0702) {
      EXPECT_EQ(attribute, 0x1E) << c.name << ": blank lines take BH";
    }
  }
}

TEST_F(TextMode, ModeSetHomesTheCursorAndGraphicsModesIgnoreTheTeletype) {
  type("abc");
  bios(0x0003);
  EXPECT_EQ(cursor(), std::make_pair(0, 0));
  EXPECT_EQ(char_at(0, 0), ' ');
  RealModeRegisters r = bios(0x0300);
  EXPECT_EQ(uint16_t(r.ecx), 0x0D0E) << "the cursor lines of mode 3";
  bios(0x0013);
  type("abc");
  bios(0x0003, 0, 0, 0);
  EXPECT_EQ(char_at(0, 0), ' ');
}

// A page with the 16 colours on black, the 8 backgrounds (bit 7 blinks instead), a blinking
// word, line drawing characters and the cursor.
void draw_page(TextMode& t) {
  t.type("Kivo text mode\r\n");
  for (int colour = 0; colour < 16; ++colour) {
    t.put(2, colour, uint8_t('0' + colour % 10), uint8_t(colour));
    t.put(3, colour, 0xDC, uint8_t((colour & 7) << 4 | 0x0F));  // lower half white, upper the background
  }
  const char* word = "blink";
  for (int i = 0; word[i]; ++i) t.put(4, i, uint8_t(word[i]), 0x8E);  // yellow on black, blinking
  for (int column = 0; column < 10; ++column) t.put(5, column, 0xC4, 0x0A);  // a joined line
  t.put(5, 10, '_', 0x0A);  // not a line drawing code: its ninth column stays blank
  t.put(6, 0, 0xC9, 0x1F), t.put(6, 1, 0xCD, 0x1F), t.put(6, 2, 0xBB, 0x1F);
  t.put(7, 0, 0x03, 0x4F), t.put(7, 1, 0xE1, 0x4F), t.put(7, 2, 0xF0, 0x4F);
  t.bios(0x0200, 0, 0, 8 << 8 | 3);  // the cursor at row 8, column 3
}

TEST_F(TextMode, ScanOutOfATextPage) {
  if (!console_glyphs().loaded) GTEST_SKIP() << "no console font (console-setup-linux) installed";
  draw_page(*this);
  PcFrame shown, blinked;
  vga_scan_out(pc->vga, shown, 0);
  vga_scan_out(pc->vga, blinked, clock_at_phase(pc->vga, 3));
  keep_picture(shown, "text_page");
  keep_picture(blinked, "text_page_blinked");
  ASSERT_EQ(shown.width, 720);
  ASSERT_EQ(shown.height, 400);
  EXPECT_TRUE(shown.text);
  EXPECT_EQ(frame_hash(shown), 0x8deaf6bbb48a772dull) << std::hex << "0x" << frame_hash(shown);
  EXPECT_EQ(frame_hash(blinked), 0xf72aa510905a89dbull) << std::hex << "0x" << frame_hash(blinked);

  // The rules behind the picture, each at one place.
  const int line_row = 5 * 16, box_row = 6 * 16;
  bool joined = false, gap = false;
  for (int y = line_row; y < line_row + 16; ++y) {
    joined |= pixel(shown, 8, y) == 0x0A && pixel(shown, 7, y) == 0x0A;  // the ninth dot repeats the eighth
    gap |= pixel(shown, 10 * 9 + 7, y) == 0x0A && pixel(shown, 10 * 9 + 8, y) == 0;
  }
  EXPECT_TRUE(joined) << "0xC4 fills its ninth column";
  EXPECT_TRUE(gap) << "'_' leaves it to the background";
  EXPECT_EQ(pixel(shown, 1 * 9 + 8, box_row + 15), 0x01) << "the blue background shows in the ninth column";
  for (int x = 0; x < 5 * 9; ++x)
    for (int y = 4 * 16; y < 5 * 16; ++y) ASSERT_EQ(pixel(blinked, x, y), 0) << "blinking text is off";
  for (int x = 3 * 9; x < 4 * 9; ++x) {
    EXPECT_EQ(pixel(shown, x, 8 * 16 + 13), 0x07) << "the cursor's lines 13 and 14";
    EXPECT_EQ(pixel(shown, x, 8 * 16 + 14), 0x07);
    EXPECT_EQ(pixel(shown, x, 8 * 16 + 12), 0x00);
    EXPECT_EQ(pixel(blinked, x, 8 * 16 + 13), 0x00) << "and off in the other half of its blink";
  }
}

TEST_F(TextMode, CellWidthAndCursorFollowTheRegisters) {
  if (!console_glyphs().loaded) GTEST_SKIP() << "no console font (console-setup-linux) installed";
  put(0, 0, 0xC4, 0x07);
  bios(0x0100, 0, 0x2000 | 0x000F);  // cursor lines 0..15, hidden by bit 5
  PcFrame f;
  vga_scan_out(pc->vga, f, 0);
  EXPECT_EQ(pixel(f, 0, 0), 0x00) << "a hidden cursor shows the character";
  bios(0x0100, 0, 0x000F);
  vga_scan_out(pc->vga, f, 0);
  EXPECT_EQ(pixel(f, 0, 0), 0x07) << "a block cursor over the whole cell";

  p.outw(0x3C4, 0x0101);  // clocking mode: 8-dot cells
  vga_scan_out(pc->vga, f, 0);
  EXPECT_EQ(f.width, 640);
}

TEST_F(TextMode, ThePictureChangesWithWritesAndWithTheBlink) {
  PcFrame f;
  vga_scan_out(pc->vga, f, 0);
  EXPECT_FALSE(vga_picture_changed(pc->vga, 0));
  EXPECT_TRUE(vga_picture_changed(pc->vga, clock_at_phase(pc->vga, 1))) << "the cursor blinks";
  put(0, 0, 'A', 0x07);
  EXPECT_TRUE(vga_picture_changed(pc->vga, 0));
}

}  // namespace
