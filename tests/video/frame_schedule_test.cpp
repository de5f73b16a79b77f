#include "video/frame_schedule.h"

#include <cstring>

#include "video_fixture.h"

namespace {

constexpr uint8_t UNTOUCHED = 0xEE;

// Display off: a drawn line becomes the border colour, so the rows show what was drawn.
std::unique_ptr<Machine> blank_screen_machine() {
  auto m = make_video_machine();
  m->vdp.regs[1] = 0x30;  // text 40, display off, frame interrupts on
  m->vdp.bg_colour = 4;
  std::memset(m->render.screen_buffer, UNTOUCHED, sizeof m->render.screen_buffer);
  return m;
}

bool line_drawn(Machine& m, int line) { return picture_row(m, line)[100] == m.render.host_colour[4]; }

// The first and last drawn picture line, and whether exactly that range was drawn.
bool drawn_exactly(Machine& m, int first, int last) {
  for (int line = 0; line < 212; ++line)
    if (line_drawn(m, line) != (line >= first && line <= last)) return false;
  return true;
}

void clear_screen(Machine& m) { std::memset(m.render.screen_buffer, UNTOUCHED, sizeof m.render.screen_buffer); }

}  // namespace

TEST(FrameSchedule, UpdatePeriodTwoDrawsEverySecondFrame) {
  auto m = blank_screen_machine();
  m->settings.uperiod = 2;
  for (int frame = 0; frame < 6; ++frame) {
    clear_screen(*m);
    uint32_t presented = m->render.frames_presented;
    EXPECT_EQ(vdp_line_event(*m, 0), 0xFF);
    bool drawn = frame % 2 == 0;
    EXPECT_EQ(m->render.frames_presented - presented, drawn ? 1u : 0u) << frame;
    EXPECT_TRUE(drawn ? drawn_exactly(*m, 0, 191) : drawn_exactly(*m, 1, 0)) << frame;
    EXPECT_EQ(m->vdp.vdp_irq & IRQ_FRAME, IRQ_FRAME);
    EXPECT_EQ(m->frame.frames_pending, frame + 1);
  }
}

TEST(FrameSchedule, LineInterruptSplitsTheBurst) {
  struct Row {
    uint8_t r9, r19, r23;
    int linedelay;
    int first_end, frame_last;
  };
  const Row rows[] = {
      {0x00, 100, 0, 3, 103, 191},
      {0x00, 190, 0, 3, 191, 191},   // the line burst stops at the last line
      {0x80, 200, 0, 3, 203, 211},
      {0x00, 110, 10, 0, 100, 191},
      {0x00, 254, 0, 3, 1, 191},     // 254 + 3 wraps in 8 bits
  };
  for (const Row& r : rows) {
    auto m = blank_screen_machine();
    m->vdp.regs[9] = r.r9;
    m->vdp.regs[19] = r.r19;
    m->vdp.regs[23] = r.r23;
    m->settings.linedelay = r.linedelay;
    EXPECT_EQ(vdp_line_event(*m, 1), 0xFF);
    EXPECT_EQ(m->vdp.status[1] & 1, 1);
    EXPECT_EQ(m->vdp.vdp_irq, IRQ_LINE);
    EXPECT_TRUE(drawn_exactly(*m, 0, r.first_end)) << int(r.r19);
    EXPECT_EQ(m->render.frames_presented, 0u);
    clear_screen(*m);
    vdp_line_event(*m, 0);
    int second_first = r.first_end < r.frame_last ? r.first_end + 1 : 0;
    EXPECT_TRUE(drawn_exactly(*m, second_first, r.frame_last)) << int(r.r19);
    EXPECT_EQ(m->render.frames_presented, 1u);
    EXPECT_EQ(m->frame.next_line, 0);
  }
}

TEST(FrameSchedule, FrameEventWithoutInterruptEnable) {
  auto m = blank_screen_machine();
  m->vdp.regs[1] = 0x10;
  m->vdp.status[0] = 0x3F;
  EXPECT_EQ(vdp_line_event(*m, 0), -1);
  EXPECT_EQ(m->vdp.status[0], 0x9F);
  EXPECT_EQ(m->frame.frames_pending, 0);
  EXPECT_EQ(m->vdp.vdp_irq, 0u);
  EXPECT_EQ(m->render.frames_presented, 1u);
  EXPECT_TRUE(drawn_exactly(*m, 0, 191));
}

TEST(FrameSchedule, LateFrameIsNeitherDrawnNorPresented) {
  auto m = blank_screen_machine();
  m->settings.uperiod = 0;
  frame_decisions(*m, 0);
  EXPECT_FALSE(m->frame.update_screen);
  m->frame.frame_start = false;  // the decisions of this frame are made
  EXPECT_EQ(vdp_line_event(*m, 0), 0xFF);
  EXPECT_EQ(m->render.frames_presented, 0u);
  EXPECT_TRUE(drawn_exactly(*m, 1, 0));
  EXPECT_EQ(m->vdp.status[0] & 0x80, 0x80);
  frame_decisions(*m, 1);
  EXPECT_TRUE(m->frame.update_screen);
  frame_decisions(*m, 2);
  EXPECT_TRUE(m->frame.update_screen);
}

TEST(FrameSchedule, UpdatePeriodIgnoresTheRealTimeResult) {
  auto m = make_video_machine();
  m->settings.uperiod = 3;
  std::string drawn;
  for (int i = 0; i < 7; ++i) {
    frame_decisions(*m, i % 2);
    drawn += m->frame.update_screen ? 'x' : '.';
  }
  EXPECT_EQ(drawn, "x..x..x");
}

TEST(FrameSchedule, BlinkPhases) {
  auto m = make_video_machine();
  m->vdp.regs[13] = 0x21;
  m->vdp.regs[12] = 0x9A;
  m->vdp.fg_colour = 15;
  m->vdp.bg_colour = 4;
  std::string phases;
  for (int i = 0; i < 12; ++i) {
    frame_decisions(*m, 2);
    bool on = m->frame.blink_fg == 9 && m->frame.blink_bg == 10;
    bool off = m->frame.blink_fg == 15 && m->frame.blink_bg == 4;
    ASSERT_TRUE(on || off) << i;
    phases += on ? 'B' : '-';
  }
  EXPECT_EQ(phases, "--BBB--BBB--");
}

TEST(FrameSchedule, BlinkWithR13ZeroUsesTheTextColours) {
  auto m = make_video_machine();
  m->vdp.regs[12] = 0x9A;
  m->vdp.fg_colour = 3;
  m->vdp.bg_colour = 5;
  for (int i = 0; i < 3; ++i) {
    frame_decisions(*m, 2);
    EXPECT_EQ(m->frame.blink_fg, 3);
    EXPECT_EQ(m->frame.blink_bg, 5);
  }
}

TEST(FrameSchedule, EarlierLineEndSwapsTheRange) {
  auto m = blank_screen_machine();
  m->frame.frame_start = false;
  m->frame.next_line = 120;
  m->vdp.regs[19] = 50;
  m->settings.linedelay = 0;
  vdp_line_event(*m, 1);
  EXPECT_TRUE(drawn_exactly(*m, 50, 120));
  EXPECT_EQ(m->frame.next_line, 121);
}

TEST(FrameSchedule, CollisionCheckRunsAtBothEvents) {
  for (int kind : {0, 1}) {
    auto m = blank_screen_machine();
    select_mode(*m, 2);
    write_reg(*m, 1, 0x00);
    write_reg(*m, 5, 0x36);  // attributes at 0x1B00, patterns at 0
    m->vdp.vram[m->vdp.sprite_pattern_table] = 0x80;
    uint8_t* attributes = m->vdp.vram + m->vdp.sprite_attr_table;
    const uint8_t sprites[] = {10, 10, 0, 15, 10, 10, 0, 15, 208};
    std::memcpy(attributes, sprites, sizeof sprites);
    vdp_line_event(*m, kind);
    EXPECT_EQ(m->vdp.status[0] & 0x20, 0x20) << kind;
    write_reg(*m, 8, 0x02);  // sprites off: no check, and the frame end clears the flag
    vdp_line_event(*m, 0);
    EXPECT_EQ(m->vdp.status[0] & 0x20, 0) << kind;
  }
}

// Frame interrupts are counted with or without a sound log, for as long as the machine runs:
// the count stops at its top instead of overflowing.
TEST(FrameSchedule, FrameCountStopsAtItsTop) {
  auto m = blank_screen_machine();
  m->frame.frames_pending = FRAMES_PENDING_MAX - 1;
  for (int frame = 0; frame < 3; ++frame) {
    EXPECT_EQ(vdp_line_event(*m, 0), 0xFF);
    EXPECT_EQ(m->frame.frames_pending, FRAMES_PENDING_MAX) << frame;
  }
}
