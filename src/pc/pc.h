// The virtual PC: its clock, its devices and their ports, conventional memory and the
// BIOS services. Everything runs on the emulation thread; nothing here knows the MSX side.
#pragma once
#include <csignal>
#include <cstdint>
#include <vector>

#include "pc/bios_disk.h"
#include "pc/clock.h"
#include "pc/dma.h"
#include "pc/emu8000.h"
#include "pc/game_port.h"
#include "pc/gf1.h"
#include "pc/keyboard_controller.h"
#include "pc/mixer.h"
#include "pc/mpu401.h"
#include "pc/opl.h"
#include "pc/pic.h"
#include "pc/pit.h"
#include "pc/real_mode.h"
#include "pc/sb16.h"
#include "pc/speaker.h"
#include "pc/vga.h"

constexpr uint32_t CONVENTIONAL_SIZE = 1u << 20;

constexpr uint64_t NO_EVENT = UINT64_MAX;

// A further card on the bus: its port range and how it answers (times in timer clocks). The
// word handlers are for cards with 16-bit ports; without them a word is two byte accesses.
// A card that raises interrupts by itself (a timer that overflows, a DMA block that ends)
// has `update`, which raises on `pic` what is due by `now`, and `next_event`, the clock at
// which it next will (NO_EVENT: nothing pending), so that waits step to it.
struct PortDevice {
  uint16_t first = 0, last = 0;
  void* context = nullptr;
  uint8_t (*read)(void* context, uint16_t port, uint64_t now) = nullptr;
  void (*write)(void* context, uint16_t port, uint8_t value, uint64_t now) = nullptr;
  uint16_t (*read_word)(void* context, uint16_t port, uint64_t now) = nullptr;
  void (*write_word)(void* context, uint16_t port, uint16_t value, uint64_t now) = nullptr;
  void (*update)(void* context, Pic& pic, uint64_t now) = nullptr;
  uint64_t (*next_event)(const void* context) = nullptr;
};
// A key press in the BIOS keyboard buffer: its scan code and the character it types (0 none).
struct BiosKey {
  uint8_t scan = 0, ascii = 0;
};

constexpr uint32_t BIOS_TICK_COUNT = 0x46C;  // BIOS data area: timer ticks since midnight
constexpr uint32_t BIOS_MIDNIGHT = 0x470;

class Pc {
 public:
  explicit Pc(bool real_time = false);
  Pc(const Pc&) = delete;
  Pc& operator=(const Pc&) = delete;

  uint8_t inb(uint16_t port);
  void outb(uint16_t port, uint8_t value);
  uint16_t inw(uint16_t port);
  void outw(uint16_t port, uint16_t value);
  // Puts a card on the bus; its ports answer before the unclaimed ones (0xFF).
  void attach(const PortDevice& device) {
    devices.push_back(device);
    quiet_until = 0;
  }
  uint64_t now() const { return clock_ticks(clock); }  // in timer clocks
  // Raises the device events that are due by now (timer, keyboard, timed cards).
  void update();
  // The next clock at which a device raises an interrupt by itself.
  uint64_t next_event() const;
  // Makes the audio output up to now (in mixer.output).
  void produce_audio() { mixer_advance(mixer, now()); }

  // Conventional memory, 0..0xFFFFF; 0xA0000..0xAFFFF is the VGA window, 0xB0000..0xBFFFF
  // text memory, 0xC0000 up ROM (writes ignored).
  void write_memory(uint32_t linear, const uint8_t* source, size_t bytes);
  void read_memory(uint8_t* destination, uint32_t linear, size_t bytes);
  void fill_memory(uint32_t linear, uint8_t value, size_t bytes);
  uint8_t* low_memory() { return memory.data(); }

  // The BIOS's own handlers of interrupts 8 and 9.
  void bios_timer_interrupt();
  void bios_keyboard_interrupt();
  int bios_read_key();  // a key from the BIOS buffer (its scan code), -1 when empty
  bool bios_next_key(BiosKey& key);  // false when the buffer is empty

  void request_quit() { quit = 1; }  // safe in a signal handler
  bool quit_requested() const { return quit != 0; }

  PcClock clock;
  Pic pic;
  Pit pit;
  KeyboardController keyboard;
  GamePort game_port;
  Vga vga;
  Mixer mixer;
  Speaker speaker;
  Opl opl;          // on the bus once opl_install has run
  Dma dma;          // the mainboard's, always there
  Sb16 sb16;        // on the bus once sb16_install runs
  Gf1 gf1;          // on the bus once gf1_install has put it there
  Emu8000 emu8000;  // likewise emu8000_install
  BiosDisk disk;
  Mpu401 mpu;
  std::vector<uint8_t> memory = std::vector<uint8_t>(CONVENTIONAL_SIZE);
  std::vector<PortDevice> devices;
  uint8_t port61 = 0;  // system control port B: speaker gate and data, keyboard acknowledge
  BiosKey bios_keys[16] = {};
  int bios_key_head = 0, bios_key_count = 0;
  bool bios_left_shift = false, bios_right_shift = false, bios_caps_lock = false;
  bool bios_extended = false;  // the previous byte was the prefix 0xE0
  volatile std::sig_atomic_t quit = 0;
  // No timer or card raises anything before this clock: until then `update` has nothing to
  // do. Events move earlier only through the ports, so every port access clears it.
  uint64_t quiet_until = 0;

 private:
  const PortDevice* device_at(uint16_t port) const;
  uint8_t read_port61();
  void write_port61(uint8_t value);
};
