#include "sound/drivers/blaster_card.h"

#include "platform/platform.h"
#include "sound/sound_state.h"

namespace {

constexpr int POLLS = 65535;
constexpr int RESET_TRIES = 16;
constexpr uint8_t RESET_READY = 0xAA;
constexpr uint8_t DSP_VERSION = 0xE1;

bool valid_irq(uint32_t irq) { return irq == 2 || irq == 5 || irq == 7 || irq == 9 || irq == 10; }
bool valid_dma8(uint32_t dma) { return dma == 0 || dma == 1 || dma == 3; }
bool valid_dma16(uint32_t dma) { return dma >= 5 && dma <= 7; }

struct DmaPorts {
  uint16_t address, count, page, mask, mode, flip_flop;
};

DmaPorts dma_ports(int channel) {
  static constexpr uint16_t pages[8] = {0x87, 0x83, 0x81, 0x82, 0x8F, 0x8B, 0x89, 0x8A};
  const int c = channel & 3;
  if (channel < 4) return {uint16_t(c * 2), uint16_t(c * 2 + 1), pages[channel], 0x0A, 0x0B, 0x0C};
  return {uint16_t(0xC0 + c * 4), uint16_t(0xC2 + c * 4), pages[channel], 0xD4, 0xD6, 0xD8};
}

}  // namespace

int dsp_read(Platform& pc, const BlasterCard& card) {
  for (int i = 0; i < POLLS; ++i)
    if (pc.inb(uint16_t(card.port + 0x0E)) & 0x80) return pc.inb(uint16_t(card.port + 0x0A));
  return -1;
}

bool dsp_write(Platform& pc, const BlasterCard& card, uint8_t value) {
  for (int i = 0; i < POLLS; ++i) {
    if (pc.inb(uint16_t(card.port + 0x0C)) & 0x80) continue;
    pc.outb(uint16_t(card.port + 0x0C), value);
    return true;
  }
  return false;
}

bool dsp_reset(Platform& pc, const BlasterCard& card) {
  for (int attempt = 0; attempt < RESET_TRIES; ++attempt) {
    pc.outb(uint16_t(card.port + 6), 1);
    for (int i = 0; i < 4; ++i) pc.inb(uint16_t(card.port + 6));
    pc.outb(uint16_t(card.port + 6), 0);
    if (dsp_read(pc, card) == RESET_READY) return true;
  }
  return false;
}

bool blaster_detect(Platform& pc, const BlasterSettings& b, BlasterCard& card) {
  card = BlasterCard{};
  card.port = uint16_t(b.port);
  if (b.port == 0 || b.port > 0xFFF0 || !valid_irq(b.irq)) return false;
  if (!dsp_reset(pc, card) || !dsp_write(pc, card, DSP_VERSION)) return false;
  const int major = dsp_read(pc, card), minor = dsp_read(pc, card);
  if (major < 0 || minor < 0) return false;
  card.version = major * 256 + minor;
  if (card.version < 0x200) return false;
  card.pro = card.version >= 0x300;
  card.sb16 = card.version >= 0x400;
  const uint32_t dma = card.sb16 ? b.dma16 : b.dma8;
  if (card.sb16 ? !valid_dma16(dma) : !valid_dma8(dma)) return false;
  card.dma = int(dma);
  // IRQ 2 of an XT card arrives on line 9 of an AT.
  card.irq = b.irq == 2 ? 9 : int(b.irq);
  card.vector = card.irq <= 7 ? 8 + card.irq : 0x68 + card.irq;
  card.ready = true;
  return true;
}

void mixer_write(Platform& pc, const BlasterCard& card, uint8_t reg, uint8_t value) {
  pc.outb(uint16_t(card.port + 4), reg);
  pc.outb(uint16_t(card.port + 5), value);
}

uint8_t mixer_read(Platform& pc, const BlasterCard& card, uint8_t reg) {
  pc.outb(uint16_t(card.port + 4), reg);
  return pc.inb(uint16_t(card.port + 5));
}

void set_master_volume(Platform& pc, const BlasterCard& card, int v) {
  if (card.sb16) {
    mixer_write(pc, card, 0x30, uint8_t(v * 16));
    mixer_write(pc, card, 0x31, uint8_t(v * 16));
  } else {
    mixer_write(pc, card, 0x22, uint8_t(v * 16 + v));
  }
}

void set_voice_volume(Platform& pc, const BlasterCard& card, int left, int right) {
  if (card.sb16) {
    mixer_write(pc, card, 0x32, uint8_t(left * 16));
    mixer_write(pc, card, 0x33, uint8_t(right * 16));
  } else {
    mixer_write(pc, card, 0x04, uint8_t(right + left * 16));
  }
}

void set_fm_volume(Platform& pc, const BlasterCard& card, int left, int right) {
  if (card.sb16) {
    mixer_write(pc, card, 0x34, uint8_t(left * 16));
    mixer_write(pc, card, 0x35, uint8_t(right * 16));
  } else {
    mixer_write(pc, card, 0x26, uint8_t(left + right * 16));
  }
}

namespace {
constexpr uint8_t sb16_mixer_registers[6] = {0x30, 0x31, 0x32, 0x33, 0x34, 0x35};
constexpr uint8_t pro_mixer_registers[3] = {0x22, 0x04, 0x26};
}  // namespace

SavedMixer save_mixer(Platform& pc, const BlasterCard& card) {
  SavedMixer saved;
  if (card.sb16)
    for (int i = 0; i < 6; ++i) saved.values[i] = mixer_read(pc, card, sb16_mixer_registers[i]);
  else
    for (int i = 0; i < 3; ++i) saved.values[i] = mixer_read(pc, card, pro_mixer_registers[i]);
  return saved;
}

SavedMixer start_mixer(Platform& pc, const BlasterCard& card, int volume) {
  const SavedMixer saved = save_mixer(pc, card);
  set_fm_volume(pc, card, MAX_VOLUME, MAX_VOLUME);
  set_voice_volume(pc, card, MAX_VOLUME, MAX_VOLUME);
  set_master_volume(pc, card, volume);
  return saved;
}

void restore_mixer(Platform& pc, const BlasterCard& card, const SavedMixer& saved) {
  if (card.sb16)
    for (int i = 0; i < 6; ++i) mixer_write(pc, card, sb16_mixer_registers[i], saved.values[i]);
  else
    for (int i = 0; i < 3; ++i) mixer_write(pc, card, pro_mixer_registers[i], saved.values[i]);
}

void dma_program(Platform& pc, int channel, uint32_t linear, uint32_t bytes) {
  const DmaPorts p = dma_ports(channel);
  const bool words = channel >= 4;
  const uint32_t address = words ? (linear >> 1) & 0xFFFF : linear & 0xFFFF;
  const uint32_t length = (words ? bytes / 2 : bytes) - 1;
  pc.interrupts_off();
  pc.outb(p.mask, uint8_t(0x04 | (channel & 3)));
  pc.outb(p.flip_flop, 0);
  pc.outb(p.address, uint8_t(address));
  pc.outb(p.address, uint8_t(address >> 8));
  pc.outb(p.count, uint8_t(length));
  pc.outb(p.count, uint8_t(length >> 8));
  pc.outb(p.page, uint8_t(linear >> 16));
  pc.outb(p.mode, uint8_t(0x48 + (channel & 3) + 0x10));
  pc.outb(p.mask, uint8_t(channel & 3));
  pc.interrupts_on();
}

void dma_mask(Platform& pc, int channel) {
  const DmaPorts p = dma_ports(channel);
  pc.outb(p.mask, uint8_t(0x04 | (channel & 3)));
}

uint32_t dma_remaining(Platform& pc, int channel) {
  const DmaPorts p = dma_ports(channel);
  auto read_count = [&] {
    const uint32_t low = pc.inb(p.count);
    return low | uint32_t(pc.inb(p.count)) << 8;
  };
  pc.outb(p.flip_flop, 0);
  uint32_t a = read_count(), b = read_count();
  // The count moves while it is read: take two readings that agree.
  for (int tries = 0; (a > b ? a - b : b - a) > 64 && tries < 16; ++tries) {
    a = b;
    b = read_count();
  }
  return channel >= 4 ? b * 2 : b;
}
