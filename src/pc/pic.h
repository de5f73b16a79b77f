// The two 8259 interrupt controllers of an AT: masks, requests, in-service bits, end of
// interrupt, vector bases (8 and 0x70 after the BIOS). Lines 8..15 cascade into line 2.
#pragma once
#include <cstdint>

struct Pic8259 {
  uint8_t request = 0;     // IRR: edge-latched requests
  uint8_t in_service = 0;  // ISR
  uint8_t mask = 0xFF;     // IMR: a set bit masks the line
  uint8_t vector_base = 8;
  uint8_t init_step = 0;   // 0 = operating; 1..3 = expecting ICW2..ICW4
  bool expect_icw4 = false;
  bool read_in_service = false;  // OCW3: port reads return ISR instead of IRR
};

struct Pic {
  Pic8259 master, slave;
};

void pic_reset(Pic& pic);               // the state the BIOS leaves
void pic_raise(Pic& pic, int irq);      // an edge on line 0..15
// The highest-priority line that may be delivered now (-1 if none); lines in `blocked`
// (a bit per line) are skipped.
int pic_next(const Pic& pic, uint16_t blocked);
// The CPU's acknowledge of `irq`: clears its request, sets it in service; the vector.
int pic_acknowledge(Pic& pic, int irq);
uint8_t pic_read(const Pic& pic, uint16_t port);
void pic_write(Pic& pic, uint16_t port, uint8_t value);
