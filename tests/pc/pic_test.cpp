/*
 * Checks a pair of emulated interrupt controllers through raising, choosing, acknowledging and
 * port access. pic_raise records a request, pic_next names the line to deliver or gives -1, and
 * pic_acknowledge turns that request into an in-service bit and returns the vector. Each test
 * starts from pic_reset on its own Pic, and within a test the steps build on the state left
 * before.
 */
#include "pc/pic.h"

#include <gtest/gtest.h>

namespace {

TEST(Pic, BiosStateHasVectorBasesAndOpensTimerAndKeyboard) {
  Pic pic;
  pic_reset(pic);
  pic_raise(pic, 0);
  ASSERT_EQ(pic_next(pic, 0), 0);
  EXPECT_EQ(pic_acknowledge(pic, 0), 0x08);
  pic_raise(pic, 1);
  EXPECT_EQ(pic_acknowledge(pic, 1), 0x09);
  pic_raise(pic, 5);
  EXPECT_EQ(pic_next(pic, 0), -1) << "line 5 is masked by the BIOS";
}

TEST(Pic, MaskHoldsARequestUntilUnmasked) {
  Pic pic;
  pic_reset(pic);
  pic_raise(pic, 5);
  EXPECT_EQ(pic_next(pic, 0), -1);
  // Clears only bit 5 of the mask read back, so the other lines keep their BIOS setting.
  pic_write(pic, 0x21, uint8_t(pic_read(pic, 0x21) & ~0x20));
  EXPECT_EQ(pic_next(pic, 0), 5);
  EXPECT_EQ(pic_acknowledge(pic, 5), 0x0D);
  EXPECT_EQ(pic_next(pic, 0), -1) << "the acknowledge took the request";
}

TEST(Pic, InServiceLineBlocksItselfAndLowerLinesUntilEndOfInterrupt) {
  Pic pic;
  pic_reset(pic);
  pic_write(pic, 0x21, 0x00);
  pic_raise(pic, 1);
  pic_acknowledge(pic, 1);
  pic_raise(pic, 1);
  pic_raise(pic, 3);
  EXPECT_EQ(pic_next(pic, 0), -1);
  pic_raise(pic, 0);
  EXPECT_EQ(pic_next(pic, 0), 0) << "a higher line nests";
  pic_write(pic, 0x20, 0x20);  // non-specific EOI: line 1
  EXPECT_EQ(pic_next(pic, 0), 0);
  pic_acknowledge(pic, 0);
  pic_write(pic, 0x20, 0x60);  // specific EOI of line 0
  EXPECT_EQ(pic_next(pic, 0), 1);
  EXPECT_EQ(pic_next(pic, 0x0002), 3) << "a blocked line is skipped";
}

TEST(Pic, SlaveLinesCascadeThroughLineTwo) {
  Pic pic;
  pic_reset(pic);
  pic_write(pic, 0xA1, 0xFB);  // open line 10
  pic_raise(pic, 10);
  ASSERT_EQ(pic_next(pic, 0), 10);
  EXPECT_EQ(pic_acknowledge(pic, 10), 0x72);
  EXPECT_EQ(pic.master.in_service, 0x04);
  pic_raise(pic, 10);
  EXPECT_EQ(pic_next(pic, 0), -1);
  pic_write(pic, 0xA0, 0x20);
  pic_write(pic, 0x20, 0x20);
  EXPECT_EQ(pic_next(pic, 0), 10);
  pic_write(pic, 0x21, 0xBC);  // cascade masked
  EXPECT_EQ(pic_next(pic, 0), -1);
}

TEST(Pic, ReadsRequestsOrInServiceAsOcw3Selects) {
  Pic pic;
  pic_reset(pic);
  pic_raise(pic, 0);
  pic_raise(pic, 1);
  pic_acknowledge(pic, 0);
  EXPECT_EQ(pic_read(pic, 0x20), 0x02);
  pic_write(pic, 0x20, 0x0B);
  EXPECT_EQ(pic_read(pic, 0x20), 0x01);
  pic_write(pic, 0x20, 0x0A);
  EXPECT_EQ(pic_read(pic, 0x20), 0x02);
}

TEST(Pic, InitialisationSetsTheVectorBase) {
  Pic pic;
  pic_reset(pic);
  // After 0x11 at port 0x20, the next three bytes at 0x21 are initialisation words, the first
  // being the vector base. Only the last byte, 0xFE, is the mask.
  const uint8_t sequence[][2] = {{0x20, 0x11}, {0x21, 0x50}, {0x21, 0x04}, {0x21, 0x01}, {0x21, 0xFE}};
  for (const auto& w : sequence) pic_write(pic, w[0], w[1]);
  EXPECT_EQ(pic_read(pic, 0x21), 0xFE);
  pic_raise(pic, 0);
  EXPECT_EQ(pic_acknowledge(pic, 0), 0x50);
}

}  // namespace
