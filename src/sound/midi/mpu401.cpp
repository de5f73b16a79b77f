#include "sound/midi/mpu401.h"

#include "platform/platform.h"

namespace {
constexpr int POLLS = 32767;
constexpr uint8_t READY_TO_RECEIVE = 0x40, DATA_WAITING = 0x80;
}  // namespace

bool mpu_wait(Platform& pc, const Mpu401Port& mpu, uint8_t mask) {
  for (int i = 0; i < POLLS; ++i)
    if ((pc.inb(uint16_t(mpu.port + 1)) & mask) == 0) return true;
  return false;
}

void mpu_send(Platform& pc, const Mpu401Port& mpu, uint8_t byte) {
  pc.outb(mpu.port, byte);
  pc.inb(mpu.port);
  mpu_wait(pc, mpu, READY_TO_RECEIVE);
}

bool mpu_reset(Platform& pc, const Mpu401Port& mpu) {
  pc.outb(uint16_t(mpu.port + 1), 0xFF);
  pc.inb(mpu.port);
  return mpu_wait(pc, mpu, READY_TO_RECEIVE);
}

void mpu_uart_mode(Platform& pc, const Mpu401Port& mpu) {
  pc.outb(uint16_t(mpu.port + 1), 0x3F);
  pc.inb(mpu.port);
  mpu_wait(pc, mpu, DATA_WAITING);
}

void mpu_message(Platform& pc, const Mpu401Port& mpu, uint8_t status, uint8_t d1, uint8_t d2) {
  mpu_send(pc, mpu, status);
  if (d1 >= 0x80) return;
  mpu_send(pc, mpu, d1);
  if (d2 < 0x80) mpu_send(pc, mpu, d2);
}
