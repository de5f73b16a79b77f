// A PC with its Sound Blaster 16, driven by the port sequences the system's driver sends:
// DSP reset, commands and replies with the status polls, DMA programming and the count
// read, and the card's interrupt hooked as the driver hooks it.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "pc/pc.h"
#include "platform/platform.h"

namespace sb16_test {

constexpr uint16_t BASE = 0x220;
constexpr int POLLS = 65535;

// The 8237 ports of a channel: address, count, page; and its controller's mask, mode and
// flip-flop ports.
struct DmaPorts {
  uint16_t address, count, page, mask, mode, flip_flop;
};

inline DmaPorts dma_ports(int channel) {
  constexpr uint16_t pages[8] = {0x87, 0x83, 0x81, 0x82, 0x8F, 0x8B, 0x89, 0x8A};
  const int c = channel & 3;
  if (channel < 4) return {uint16_t(c * 2), uint16_t(c * 2 + 1), pages[channel], 0x0A, 0x0B, 0x0C};
  return {uint16_t(0xC0 + c * 4), uint16_t(0xC2 + c * 4), pages[channel], 0xD4, 0xD6, 0xD8};
}

// Programs `channel` for `bytes` from `linear` with mode `mode_bits` (the channel's own bits
// added) as the driver does: mask, flip-flop, address, length - 1, page, mode, unmask; on
// channels 4-7 address and length are in words.
inline void program_dma(Pc& pc, int channel, uint32_t linear, uint32_t bytes, uint8_t mode_bits) {
  const DmaPorts d = dma_ports(channel);
  const bool words = channel >= 4;
  const uint32_t address = words ? linear >> 1 : linear, length = (words ? bytes / 2 : bytes) - 1;
  pc.outb(d.mask, uint8_t(4 | (channel & 3)));
  pc.outb(d.flip_flop, 0);
  pc.outb(d.address, uint8_t(address));
  pc.outb(d.address, uint8_t(address >> 8));
  pc.outb(d.count, uint8_t(length));
  pc.outb(d.count, uint8_t(length >> 8));
  pc.outb(d.page, uint8_t(linear >> 16));
  pc.outb(d.mode, uint8_t(mode_bits | (channel & 3)));
  pc.outb(d.mask, uint8_t(channel & 3));
}

struct Rig {
  explicit Rig(Sb16Config config = {}) : pc(std::make_unique<Pc>()), p(*pc) {
    installed_as_asked = sb16_install(*pc, config);
    base = pc->sb16.config.port;
    p.set_pump(collect, this);
  }
  ~Rig() { p.set_pump(nullptr, nullptr); }

  // The driver's DSP write: waits while busy, then writes; false on a timeout.
  bool write(uint8_t value) {
    for (int i = 0; i < POLLS; ++i) {
      if (!(p.inb(uint16_t(base + 0xC)) & 0x80)) {
        p.outb(uint16_t(base + 0xC), value);
        return true;
      }
    }
    return false;
  }
  void write(std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) ASSERT_TRUE(write(b)) << "DSP busy for good at " << int(b);
  }
  // The driver's DSP read: waits for data, then reads it; -1 on a timeout.
  int read() {
    for (int i = 0; i < POLLS; ++i)
      if (p.inb(uint16_t(base + 0xE)) & 0x80) return p.inb(uint16_t(base + 0xA));
    return -1;
  }
  bool reset() {
    for (int attempt = 0; attempt < 16; ++attempt) {
      p.outb(uint16_t(base + 6), 1);
      for (int i = 0; i < 4; ++i) p.inb(uint16_t(base + 6));
      p.outb(uint16_t(base + 6), 0);
      if (read() == 0xAA) return true;
    }
    return false;
  }
  void mixer_write(uint8_t reg, uint8_t value) {
    p.outb(uint16_t(base + 4), reg);
    p.outb(uint16_t(base + 5), value);
  }
  uint8_t mixer_read(uint8_t reg) {
    p.outb(uint16_t(base + 4), reg);
    return p.inb(uint16_t(base + 5));
  }

  // Programs `channel` for `bytes` from `linear` as the driver does (single transfer, memory
  // to device, auto-initialised unless told otherwise).
  void program_dma(int channel, uint32_t linear, uint32_t bytes, bool auto_init = true) {
    sb16_test::program_dma(*pc, channel, linear, bytes, uint8_t(auto_init ? 0x58 : 0x48));
  }
  // The driver's count read: twice until two readings are close; in bytes.
  uint32_t remaining(int channel) {
    const DmaPorts d = dma_ports(channel);
    auto once = [&] {
      p.outb(d.flip_flop, 0);
      const uint8_t low = p.inb(d.count);
      return uint32_t(low | p.inb(d.count) << 8);
    };
    uint32_t a = once(), b = once();
    for (int i = 0; i < 100 && (a > b ? a - b : b - a) > 64; ++i) a = b, b = once();
    return channel >= 4 ? b * 2 : b;
  }

  // The card's interrupt, hooked and unmasked as the driver does; the handler acknowledges
  // at base + 0xF (16-bit) or base + 0xE and records when it ran.
  void hook(bool sixteen, bool acknowledge = true) {
    ack_port = uint16_t(base + (sixteen ? 0xF : 0xE));
    ack = acknowledge;
    const int irq = pc->sb16.config.irq;
    const int vector = irq < 8 ? 8 + irq : 0x68 + irq;
    ASSERT_TRUE(p.hook_interrupt(vector, on_interrupt, this, hook_record));
    if (irq >= 8) {
      p.outb(0xA1, uint8_t(p.inb(0xA1) & ~(1 << (irq - 8))));
      p.outb(0x21, uint8_t(p.inb(0x21) & ~4));
    } else {
      p.outb(0x21, uint8_t(p.inb(0x21) & ~(1 << irq)));
    }
  }
  static int on_interrupt(void* context) {
    Rig& r = *static_cast<Rig*>(context);
    r.interrupts.push_back(r.pc->now());
    if (r.ack) r.p.inb(r.ack_port);
    if (r.ack_both) r.p.inb(uint16_t(r.base + 0xE)), r.p.inb(uint16_t(r.base + 0xF));
    if (r.on_block) r.on_block(r);
    r.p.end_of_interrupt(r.pc->sb16.config.irq);
    return 0;
  }

  // Waits in virtual time, as a driver's wait loop does, until `clocks` have passed.
  void run_until(uint64_t clock) {
    while (pc->now() < clock) p.yield();
  }
  void run_for(uint64_t clocks) { run_until(pc->now() + clocks); }
  // Waits until `count` interrupts have come (or far too long).
  void wait_interrupts(size_t count) {
    for (int turns = 0; interrupts.size() < count && turns < 1000000; ++turns) p.yield();
  }
  // What the front end takes at each pump.
  static void collect(void* context) {
    Rig& r = *static_cast<Rig*>(context);
    std::vector<int16_t>& out = r.pc->mixer.output;
    r.heard.insert(r.heard.end(), out.begin(), out.end());
    out.clear();
  }
  // One channel (0 left, 1 right) of what the mixer has made up to now, from frame 0 on.
  std::vector<int16_t> channel(int side) {
    pc->produce_audio();
    collect(this);
    std::vector<int16_t> one;
    for (size_t i = size_t(side); i < heard.size(); i += 2) one.push_back(heard[i]);
    return one;
  }
  std::vector<int16_t> left() { return channel(0); }
  // Full master and voice levels: the DSP heard as rendered.
  void full_volume() {
    for (uint8_t reg = 0x30; reg <= 0x33; ++reg) mixer_write(reg, 0xF8);
  }

  std::unique_ptr<Pc> pc;
  Platform p;
  uint16_t base = BASE;
  bool installed_as_asked = false;
  InterruptHook hook_record;
  uint16_t ack_port = 0;
  bool ack = true;
  bool ack_both = false;  // programming that could raise either kind
  std::vector<uint64_t> interrupts;  // the clock at each handler run
  void (*on_block)(Rig&) = nullptr;
  void* user = nullptr;
  std::vector<int16_t> heard;  // stereo frames
};

// Little-endian 16-bit samples into memory.
inline void put_samples(Pc& pc, uint32_t linear, const std::vector<int16_t>& samples) {
  std::vector<uint8_t> bytes;
  for (int16_t s : samples) bytes.push_back(uint8_t(s)), bytes.push_back(uint8_t(uint16_t(s) >> 8));
  pc.write_memory(linear, bytes.data(), bytes.size());
}

// PC clocks of `samples` at `rate` samples per second.
inline double clocks_of(double samples, double rate) { return samples * PIT_HZ / rate; }

}  // namespace sb16_test
