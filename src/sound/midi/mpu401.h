// An MPU-401 in UART mode as drivers reach it: status polls, bytes, reset, UART mode and
// short MIDI messages.
#pragma once
#include <cstdint>

class Platform;

struct Mpu401Port {
  uint16_t port = 0x330;
};

bool mpu_wait(Platform& pc, const Mpu401Port& mpu, uint8_t mask);  // until status & mask is 0
void mpu_send(Platform& pc, const Mpu401Port& mpu, uint8_t byte);
bool mpu_reset(Platform& pc, const Mpu401Port& mpu);
void mpu_uart_mode(Platform& pc, const Mpu401Port& mpu);
// The status byte, then d1 and d2 while they are data bytes (below 0x80).
void mpu_message(Platform& pc, const Mpu401Port& mpu, uint8_t status, uint8_t d1, uint8_t d2);
