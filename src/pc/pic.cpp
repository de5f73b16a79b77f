#include "pc/pic.h"

namespace {

// Fixed priority, line 0 highest: a request waits while its line or a higher one is in service.
int highest_request(const Pic8259& pic, uint8_t requests) {
  for (int line = 0; line < 8; ++line) {
    const uint8_t bit = uint8_t(1u << line);
    if (pic.in_service & bit) return -1;
    if (requests & bit) return line;
  }
  return -1;
}

void end_of_interrupt(Pic8259& pic, uint8_t value) {
  if (value & 0x40) {  // specific: the line in the low bits
    pic.in_service &= uint8_t(~(1u << (value & 7)));
    return;
  }
  for (int line = 0; line < 8; ++line) {  // non-specific: the highest in service
    const uint8_t bit = uint8_t(1u << line);
    if (pic.in_service & bit) {
      pic.in_service &= uint8_t(~bit);
      return;
    }
  }
}

void write_command(Pic8259& pic, uint8_t value) {
  if (value & 0x10) {  // ICW1 starts initialisation
    pic.init_step = 1;
    pic.expect_icw4 = value & 1;
    pic.mask = 0;
    pic.in_service = 0;
    pic.request = 0;
    pic.read_in_service = false;
    return;
  }
  if (value & 0x08) {  // OCW3
    if (value & 2) pic.read_in_service = value & 1;
    return;
  }
  if (value & 0x20) end_of_interrupt(pic, value);  // OCW2
}

void write_data(Pic8259& pic, uint8_t value) {
  switch (pic.init_step) {
    case 0: pic.mask = value; return;
    case 1: pic.vector_base = value & 0xF8; pic.init_step = 2; return;
    case 2: pic.init_step = pic.expect_icw4 ? 3 : 0; return;
    default: pic.init_step = 0; return;
  }
}

uint8_t deliverable(const Pic8259& pic, uint8_t blocked) {
  return pic.request & uint8_t(~pic.mask) & uint8_t(~blocked);
}

}  // namespace

void pic_reset(Pic& pic) {
  pic = Pic{};
  pic.master.vector_base = 0x08;
  pic.slave.vector_base = 0x70;
  pic.master.mask = 0xB8;  // timer, keyboard, cascade and floppy open
  pic.slave.mask = 0xFF;
}

void pic_raise(Pic& pic, int irq) {
  if (irq < 0 || irq > 15) return;
  if (irq < 8)
    pic.master.request |= uint8_t(1u << irq);
  else
    pic.slave.request |= uint8_t(1u << (irq - 8));
}

int pic_next(const Pic& pic, uint16_t blocked) {
  uint8_t master = deliverable(pic.master, uint8_t(blocked));
  master &= uint8_t(~4);
  const int slave_line = highest_request(pic.slave, deliverable(pic.slave, uint8_t(blocked >> 8)));
  if (slave_line >= 0 && !(pic.master.mask & 4)) master |= 4;
  const int line = highest_request(pic.master, master);
  if (line != 2) return line;
  return 8 + slave_line;
}

int pic_acknowledge(Pic& pic, int irq) {
  if (irq < 8) {
    pic.master.request &= uint8_t(~(1u << irq));
    pic.master.in_service |= uint8_t(1u << irq);
    return pic.master.vector_base + irq;
  }
  const int line = irq - 8;
  pic.slave.request &= uint8_t(~(1u << line));
  pic.slave.in_service |= uint8_t(1u << line);
  pic.master.in_service |= 4;
  return pic.slave.vector_base + line;
}

uint8_t pic_read(const Pic& pic, uint16_t port) {
  const Pic8259& chip = (port & 0x80) ? pic.slave : pic.master;
  if (port & 1) return chip.mask;
  return chip.read_in_service ? chip.in_service : chip.request;
}

void pic_write(Pic& pic, uint16_t port, uint8_t value) {
  Pic8259& chip = (port & 0x80) ? pic.slave : pic.master;
  if (port & 1)
    write_data(chip, value);
  else
    write_command(chip, value);
}
