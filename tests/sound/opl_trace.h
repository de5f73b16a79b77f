// A stand-in OPL at 0x388 for the drivers' tests: it passes their timer detection and keeps
// every register write they send, in order.
#pragma once
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "machine/machine.h"
#include "pc/pc.h"

struct OplTrace {
  bool opl2 = false;
  uint16_t index = 0;
  bool timer_running = false;
  std::vector<std::pair<uint16_t, uint8_t>> writes;  // register (0x100 up: second bank), value

  static uint8_t read(void* c, uint16_t port, uint64_t) {
    auto& o = *static_cast<OplTrace*>(c);
    if (port != 0x388) return 0xFF;
    return uint8_t((o.timer_running ? 0xC0 : 0x00) | (o.opl2 ? 0x06 : 0x00));
  }
  static void write(void* c, uint16_t port, uint8_t value, uint64_t) {
    auto& o = *static_cast<OplTrace*>(c);
    switch (port) {
      case 0x388: o.index = value; return;
      case 0x38A: o.index = uint16_t(0x100 | value); return;
      case 0x389:
      case 0x38B:
        if (o.opl2 && port == 0x38B) return;
        o.writes.push_back({o.index, value});
        if (o.index == 0x04) o.timer_running = value == 0x21;
        return;
      default: return;
    }
  }
  // The writes since the last call, for the registers in [first, last].
  std::vector<std::pair<uint16_t, uint8_t>> take(uint16_t first = 0, uint16_t last = 0x1FF) {
    std::vector<std::pair<uint16_t, uint8_t>> out;
    for (auto& w : writes)
      if (w.first >= first && w.first <= last) out.push_back(w);
    writes.clear();
    return out;
  }
};

// A machine on a virtual PC with the stand-in OPL.
struct OplMachine {
  explicit OplMachine(bool opl2 = false) {
    opl.opl2 = opl2;
    PortDevice d;
    d.first = 0x388;
    d.last = 0x38B;
    d.context = &opl;
    d.read = OplTrace::read;
    d.write = OplTrace::write;
    pc->attach(d);
    m->platform = &platform;
    platform.set_headless(true);
  }
  void psg(uint8_t reg, uint8_t value) {
    psg_decode(m->sound.psg, reg, value);
    m->sound_driver->on_psg(*m, reg, value);
  }
  void scc(uint8_t offset, uint8_t value) {
    scc_decode(m->sound.scc, offset, value);
    m->sound_driver->on_scc(*m, offset, value);
  }
  OplTrace opl;
  std::unique_ptr<Pc> pc = std::make_unique<Pc>();
  Platform platform{*pc};
  std::unique_ptr<Machine> m = std::make_unique<Machine>();
};

using OplWrites = std::vector<std::pair<uint16_t, uint8_t>>;
