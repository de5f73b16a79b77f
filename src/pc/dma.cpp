#include "pc/dma.h"

#include <algorithm>
#include <cstring>

#include "pc/pc.h"

namespace {

constexpr uint8_t page_port[DMA_CHANNELS] = {0x87, 0x83, 0x81, 0x82, 0x8F, 0x8B, 0x89, 0x8A};

// Register numbers within a controller, after its address lines (A0-A3, or A1-A4 on the
// second controller, whose odd ports repeat the even ones).
enum DmaRegister : int {
  STATUS_COMMAND = 8, REQUEST = 9, SINGLE_MASK = 10, MODE = 11, CLEAR_FLIP_FLOP = 12,
  MASTER_CLEAR = 13, CLEAR_MASKS = 14, ALL_MASKS = 15
};

constexpr uint8_t MODE_TRANSFER = 0x0C, MODE_READ_MEMORY = 0x08;
constexpr uint8_t MODE_AUTO_INIT = 0x10, MODE_DECREMENT = 0x20;
constexpr uint8_t COMMAND_DISABLE = 0x04;

// The port ranges: the first controller, the page registers, the second controller.
constexpr struct {
  uint16_t first, last;
} dma_ports[] = {{0x00, 0x0F}, {0x81, 0x8F}, {0xC0, 0xDF}};

bool word_channel(int channel) { return channel >= 4; }
int first_channel(int controller) { return controller * 4; }

uint32_t physical(const Dma& dma, int channel, uint16_t address) {
  const uint32_t page = dma.page[page_port[channel] & 0x0F];
  if (word_channel(channel)) return (page & 0xFE) << 16 | uint32_t(address) << 1;
  return page << 16 | address;
}

void sync_channel(DmaChannel& ch, uint64_t now) {
  if (ch.sync) ch.sync(ch.card, now);
}

void sync_controller(Dma& dma, int controller, uint64_t now) {
  for (int i = 0; i < 4; ++i) sync_channel(dma.channel[first_channel(controller) + i], now);
}

// Copies `bytes` of physical memory from `at`; what lies beyond the memory reads 0xFF.
void copy_memory(const Dma& dma, uint32_t at, uint8_t* out, size_t bytes) {
  const size_t inside = at < dma.memory_size ? std::min<size_t>(bytes, dma.memory_size - at) : 0;
  if (inside) std::memcpy(out, dma.memory + at, inside);
  std::memset(out + inside, 0xFF, bytes - inside);
}

// One run of `transfers` units that neither wraps the address nor passes the terminal count.
void move_run(const Dma& dma, int channel, const DmaChannel& ch, uint8_t* out, uint32_t transfers) {
  const uint32_t unit = word_channel(channel) ? 2 : 1;
  if ((ch.mode & MODE_TRANSFER) != MODE_READ_MEMORY) {
    std::memset(out, 0xFF, size_t(transfers) * unit);
    return;
  }
  if (!(ch.mode & MODE_DECREMENT)) {
    copy_memory(dma, physical(dma, channel, ch.address), out, size_t(transfers) * unit);
    return;
  }
  uint16_t at = ch.address;  // downwards: unit by unit, each keeping its own byte order
  for (uint32_t i = 0; i < transfers; ++i, --at) copy_memory(dma, physical(dma, channel, at), out + i * unit, unit);
}

uint8_t read_channel_register(Dma& dma, int controller, int reg) {
  DmaController& c = dma.controller[controller];
  const DmaChannel& ch = dma.channel[first_channel(controller) + reg / 2];
  const uint16_t value = reg & 1 ? ch.count : ch.address;
  const bool high = c.high_byte;
  c.high_byte = !c.high_byte;
  return uint8_t(high ? value >> 8 : value);
}

void write_channel_register(Dma& dma, int controller, int reg, uint8_t value) {
  DmaController& c = dma.controller[controller];
  DmaChannel& ch = dma.channel[first_channel(controller) + reg / 2];
  uint16_t& base = reg & 1 ? ch.base_count : ch.base_address;
  base = c.high_byte ? uint16_t((base & 0x00FF) | value << 8) : uint16_t((base & 0xFF00) | value);
  (reg & 1 ? ch.count : ch.address) = base;
  c.high_byte = !c.high_byte;
}

uint8_t read_status(Dma& dma, int controller) {
  uint8_t status = 0;
  for (int i = 0; i < 4; ++i) {
    DmaChannel& ch = dma.channel[first_channel(controller) + i];
    if (ch.terminal) status |= uint8_t(1u << i);
    ch.terminal = false;
  }
  return status;
}

void set_masks(Dma& dma, int controller, uint8_t bits) {
  for (int i = 0; i < 4; ++i) dma.channel[first_channel(controller) + i].masked = bits >> i & 1;
}

uint8_t read_controller(Dma& dma, int controller, int reg) {
  switch (reg) {
    case STATUS_COMMAND: return read_status(dma, controller);
    case ALL_MASKS: {
      uint8_t bits = 0xF0;
      for (int i = 0; i < 4; ++i) bits |= uint8_t(dma.channel[first_channel(controller) + i].masked << i);
      return bits;
    }
    case MASTER_CLEAR: return 0;  // the temporary register: memory-to-memory only
    default: return 0xFF;        // write-only
  }
}

void write_controller(Dma& dma, int controller, int reg, uint8_t value) {
  DmaController& c = dma.controller[controller];
  DmaChannel& ch = dma.channel[first_channel(controller) + (value & 3)];
  switch (reg) {
    case STATUS_COMMAND: c.command = value; return;
    case REQUEST: c.request = value; return;  // software requests: no device reads them
    case SINGLE_MASK: ch.masked = value & 4; return;
    case MODE: ch.mode = value; return;
    case CLEAR_FLIP_FLOP: c.high_byte = false; return;
    case MASTER_CLEAR:
      c = DmaController{};
      set_masks(dma, controller, 0x0F);
      for (int i = 0; i < 4; ++i) dma.channel[first_channel(controller) + i].terminal = false;
      return;
    case CLEAR_MASKS: set_masks(dma, controller, 0); return;
    case ALL_MASKS: set_masks(dma, controller, value & 0x0F); return;
    default: return;
  }
}

// The controller and register of a port (false: not a controller port).
bool decode(uint16_t port, int& controller, int& reg) {
  if (port <= 0x0F) {
    controller = 0, reg = port;
    return true;
  }
  if (port >= 0xC0 && port <= 0xDF) {
    controller = 1, reg = (port - 0xC0) >> 1;
    return true;
  }
  return false;
}

uint8_t port_read(void* context, uint16_t port, uint64_t now) {
  return dma_read_port(*static_cast<Dma*>(context), port, now);
}

void port_write(void* context, uint16_t port, uint8_t value, uint64_t now) {
  dma_write_port(*static_cast<Dma*>(context), port, value, now);
}

}  // namespace

void dma_install(Pc& pc) {
  Dma& dma = pc.dma;
  dma.memory = pc.memory.data();
  dma.memory_size = uint32_t(pc.memory.size());
  for (const auto& range : dma_ports) {
    PortDevice d;
    d.first = range.first, d.last = range.last;
    d.context = &dma;
    d.read = port_read;
    d.write = port_write;
    pc.attach(d);
  }
}

void dma_connect(Dma& dma, int channel, DmaSync sync, void* card) {
  if (channel < 0 || channel >= DMA_CHANNELS) return;
  dma.channel[channel].sync = sync;
  dma.channel[channel].card = card;
}

void dma_sync(Dma& dma, uint64_t now) {
  for (DmaChannel& ch : dma.channel) sync_channel(ch, now);
}

bool dma_ready(const Dma& dma, int channel) {
  if (channel < 0 || channel >= DMA_CHANNELS) return false;
  return !dma.channel[channel].masked && !(dma.controller[channel / 4].command & COMMAND_DISABLE);
}

uint32_t dma_address(const Dma& dma, int channel) {
  if (channel < 0 || channel >= DMA_CHANNELS) return 0;
  return physical(dma, channel, dma.channel[channel].address);
}

size_t dma_read(Dma& dma, int channel, uint8_t* out, size_t bytes) {
  if (!dma_ready(dma, channel)) return 0;
  DmaChannel& ch = dma.channel[channel];
  const uint32_t unit = word_channel(channel) ? 2 : 1;
  const bool down = ch.mode & MODE_DECREMENT;
  size_t moved = 0;
  while (!ch.masked && bytes - moved >= unit) {
    const uint32_t to_terminal = uint32_t(ch.count) + 1;
    const uint32_t to_wrap = down ? uint32_t(ch.address) + 1 : 0x10000u - ch.address;  // within its page
    const uint32_t run = uint32_t(std::min<size_t>({to_terminal, to_wrap, (bytes - moved) / unit}));
    move_run(dma, channel, ch, out + moved, run);
    moved += size_t(run) * unit;
    ch.address = uint16_t(down ? ch.address - run : ch.address + run);
    ch.count = uint16_t(ch.count - run);
    if (run < to_terminal) continue;
    ch.terminal = true;
    if (ch.mode & MODE_AUTO_INIT) {
      ch.address = ch.base_address;
      ch.count = ch.base_count;
    } else {
      ch.masked = true;  // the 8237 masks a channel that ends without auto-initialisation
    }
  }
  return moved;
}

uint8_t dma_read_port(Dma& dma, uint16_t port, uint64_t now) {
  if (port >= 0x80 && port <= 0x8F) return dma.page[port & 0x0F];
  int controller = 0, reg = 0;
  if (!decode(port, controller, reg)) return 0xFF;
  if (reg < 8) {
    sync_channel(dma.channel[first_channel(controller) + reg / 2], now);
    return read_channel_register(dma, controller, reg);
  }
  sync_controller(dma, controller, now);
  return read_controller(dma, controller, reg);
}

void dma_write_port(Dma& dma, uint16_t port, uint8_t value, uint64_t now) {
  if (port >= 0x80 && port <= 0x8F) {
    for (int channel = 0; channel < DMA_CHANNELS; ++channel)
      if (page_port[channel] == port) sync_channel(dma.channel[channel], now);
    dma.page[port & 0x0F] = value;
    return;
  }
  int controller = 0, reg = 0;
  if (!decode(port, controller, reg)) return;
  if (reg < 8) {
    sync_channel(dma.channel[first_channel(controller) + reg / 2], now);
    write_channel_register(dma, controller, reg, value);
    return;
  }
  sync_controller(dma, controller, now);
  write_controller(dma, controller, reg, value);
}
