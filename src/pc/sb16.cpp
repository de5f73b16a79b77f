#include "pc/sb16.h"

#include <algorithm>
#include <span>

#include "pc/pc.h"

namespace {

enum : uint16_t {
  MIXER_INDEX = 0x4, MIXER_DATA = 0x5, DSP_RESET = 0x6, DSP_READ_DATA = 0xA, DSP_WRITE = 0xC,
  DSP_READ_STATUS = 0xE, DSP_ACK_16 = 0xF
};
enum : uint8_t { IRQ_SELECT = 0x80, DMA_SELECT = 0x81, IRQ_STATUS = 0x82 };

constexpr uint16_t ports_allowed[] = {0x220, 0x240, 0x260, 0x280};
// The lines and channels the card can be set to, with their bits in the mixer's IRQ and
// DMA select registers. Line 2 of the bus is line 9 on an AT.
struct Choice {
  int number;
  uint8_t bit;
};
constexpr Choice irqs_allowed[] = {{9, 0x01}, {5, 0x02}, {7, 0x04}, {10, 0x08}};
constexpr Choice dma8_allowed[] = {{0, 0x01}, {1, 0x02}, {3, 0x08}};
constexpr Choice dma16_allowed[] = {{5, 0x20}, {6, 0x40}, {7, 0x80}, {0, 0x01}, {1, 0x02}, {3, 0x08}};

// The choice's bit, 0 when the card cannot be set to it.
uint8_t select_bit(std::span<const Choice> choices, int number) {
  for (const Choice& c : choices)
    if (c.number == number) return c.bit;
  return 0;
}

bool mixer_present(const Sb16& card) { return card.dsp.version >= 0x300; }

uint8_t read_mixer(const Sb16& card) {
  if (card.chip.index == IRQ_STATUS) return uint8_t((card.dsp.irq8 ? 1 : 0) | (card.dsp.irq16 ? 2 : 0));
  return sb_mixer_read(card.chip, card.chip.index);
}

void write_mixer(Sb16& card, uint8_t value, uint64_t now) {
  if (card.chip.index >= IRQ_SELECT && card.chip.index <= IRQ_STATUS) return;  // set by jumpers
  sb_mixer_write(card.chip, card.chip.index, value);
  sb_mixer_apply(card.chip, *card.dsp.mixer, now);
}

uint8_t card_read(void* context, uint16_t port, uint64_t now) {
  Sb16& card = *static_cast<Sb16*>(context);
  switch (port - card.config.port) {
    case MIXER_INDEX: return mixer_present(card) ? card.chip.index : 0xFF;
    case MIXER_DATA: return mixer_present(card) ? read_mixer(card) : 0xFF;
    case DSP_READ_DATA: return sb_dsp_read_data(card.dsp, now);
    case DSP_WRITE: return sb_dsp_write_status(card.dsp, now);
    case DSP_READ_STATUS: return sb_dsp_read_status(card.dsp, now);
    case DSP_ACK_16: return sb_dsp_acknowledge16(card.dsp);
    default: return 0xFF;
  }
}

void card_write(void* context, uint16_t port, uint8_t value, uint64_t now) {
  Sb16& card = *static_cast<Sb16*>(context);
  switch (port - card.config.port) {
    case MIXER_INDEX:
      if (mixer_present(card)) card.chip.index = value;
      return;
    case MIXER_DATA:
      if (mixer_present(card)) write_mixer(card, value, now);
      return;
    case DSP_RESET: sb_dsp_write_reset(card.dsp, value, now); return;
    case DSP_WRITE: sb_dsp_write(card.dsp, value, now); return;
    default: return;
  }
}

void card_update(void* context, Pic&, uint64_t now) { sb_dsp_update(static_cast<Sb16*>(context)->dsp, now); }

uint64_t card_next_event(const void* context) { return sb_dsp_next_event(static_cast<const Sb16*>(context)->dsp); }

// The configuration the card takes: what it cannot be set to falls back to the default.
Sb16Config settle(Sb16Config c) {
  const Sb16Config defaults;
  if (c.irq == 2) c.irq = 9;
  if (std::find(std::begin(ports_allowed), std::end(ports_allowed), c.port) == std::end(ports_allowed)) c.port = defaults.port;
  if (!select_bit(irqs_allowed, c.irq)) c.irq = defaults.irq;
  if (!select_bit(dma8_allowed, c.dma8)) c.dma8 = defaults.dma8;
  if (!select_bit(dma16_allowed, c.dma16)) c.dma16 = defaults.dma16;
  return c;
}

PortDevice ports(Sb16& card, uint16_t first, uint16_t last) {
  PortDevice d;
  d.first = uint16_t(card.config.port + first);
  d.last = uint16_t(card.config.port + last);
  d.context = &card;
  d.read = card_read;
  d.write = card_write;
  return d;
}

}  // namespace

bool sb16_install(Pc& pc, const Sb16Config& config) {
  Sb16& card = pc.sb16;
  SbDsp& dsp = card.dsp;
  const int source = dsp.source;  // a card put on the bus again keeps its mixer input
  if (card.installed) {
    mixer_catch_up(pc.mixer, source, pc.now());
    dma_connect(pc.dma, dsp.dma8, nullptr, nullptr);
    dma_connect(pc.dma, dsp.dma16, nullptr, nullptr);
    std::erase_if(pc.devices, [&](const PortDevice& d) { return d.context == &card; });
  }
  card.installed = true;
  card.config = settle(config);
  const Sb16Config& c = card.config;
  dsp = SbDsp{};
  dsp.source = source;
  dsp.version = c.version;
  dsp.irq = c.irq;
  dsp.dma8 = c.dma8;
  dsp.dma16 = c.dma16;
  sb_dsp_attach(dsp, pc.mixer, pc.dma, pc.pic, pc.now());
  card.chip = SbMixerChip{};
  sb_mixer_reset(card.chip);
  card.chip.reg[IRQ_SELECT] = select_bit(irqs_allowed, c.irq);
  card.chip.reg[DMA_SELECT] = uint8_t(select_bit(dma8_allowed, c.dma8) | select_bit(dma16_allowed, c.dma16));
  if (mixer_present(card))
    sb_mixer_apply(card.chip, pc.mixer, pc.now());
  else  // a card without a mixer chip plays everything as it comes
    for (MixerBus bus : {BUS_VOICE, BUS_FM}) mixer_set_bus_gain(pc.mixer, bus, UNITY_GAIN, UNITY_GAIN, pc.now());
  pc.attach(ports(card, MIXER_INDEX, DSP_RESET));
  PortDevice timed = ports(card, DSP_READ_DATA, DSP_ACK_16);
  timed.update = card_update;
  timed.next_event = card_next_event;
  pc.attach(timed);
  return c.port == config.port && c.irq == (config.irq == 2 ? 9 : config.irq) && c.dma8 == config.dma8 &&
         c.dma16 == config.dma16;
}
