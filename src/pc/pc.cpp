#include "pc/pc.h"

#include <algorithm>
#include <cstring>

#include "pc/vga_bios.h"
#include "pc/vga_font.h"

namespace {

constexpr uint32_t VGA_WINDOW = 0xA0000, TEXT_MEMORY = 0xB0000, ROM_AREA = 0xC0000;
constexpr uint32_t TICKS_PER_DAY = 0x1800B0;
constexpr uint64_t REFRESH_CLOCKS = 18;  // port 0x61 bit 4 toggles every ~15 us

uint32_t get32(const uint8_t* p) { return uint32_t(p[0]) | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
void put32(uint8_t* p, uint32_t v) { p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16), p[3] = uint8_t(v >> 24); }

// How many of `bytes` from `linear` lie below 1 MB (so that no address wraps around).
// The characters of the US keyboard by scan code (set 1), without and with Shift.
constexpr char plain_keys[] =
    "\0\x1b" "1234567890-=\b\t" "qwertyuiop[]\r\0" "asdfghjkl;'`\0\\" "zxcvbnm,./\0*\0 ";
constexpr char shifted_keys[] =
    "\0\x1b" "!@#$%^&*()_+\b\t" "QWERTYUIOP{}\r\0" "ASDFGHJKL:\"~\0|" "ZXCVBNM<>?\0*\0 ";
static_assert(sizeof plain_keys == 0x3A + 1 && sizeof shifted_keys == 0x3A + 1);
constexpr uint8_t KEY_LEFT_SHIFT = 0x2A, KEY_RIGHT_SHIFT = 0x36, KEY_CAPS_LOCK = 0x3A;
constexpr uint8_t KEY_ENTER = 0x1C, KEY_SLASH = 0x35, KEY_PAD_MINUS = 0x4A, KEY_PAD_PLUS = 0x4E;
constexpr uint8_t RELEASED = 0x80, PREFIX = 0xE0;

uint8_t key_character(uint8_t code, bool shift, bool caps_lock, bool extended) {
  if (extended) return code == KEY_ENTER ? '\r' : code == KEY_SLASH ? '/' : 0;
  if (code == KEY_PAD_MINUS) return '-';
  if (code == KEY_PAD_PLUS) return '+';
  if (code >= sizeof plain_keys - 1) return 0;
  const char plain = plain_keys[code];
  const bool letter = plain >= 'a' && plain <= 'z';
  return uint8_t((shift != (letter && caps_lock)) ? shifted_keys[code] : plain);
}

size_t within_first_megabyte(uint32_t linear, size_t bytes) {
  if (linear >= CONVENTIONAL_SIZE) return 0;
  return std::min<size_t>(bytes, CONVENTIONAL_SIZE - linear);
}

}  // namespace

Pc::Pc(bool real_time) {
  clock_start(clock, real_time);
  pic_reset(pic);
  pit_reset(pit);
  vga.glyphs = &console_glyphs();
  vga_reset(vga);
  vga_bios_install(memory.data());
  speaker_attach(speaker, pit, mixer);
  dma_install(*this);
  mpu401_install(*this);
}

void Pc::update() {
  const uint64_t t = now();
  pit_update(pit, pic, t);
  keyboard_update(keyboard, pic);
  for (const PortDevice& d : devices)
    if (d.update) d.update(d.context, pic, t);
}

uint64_t Pc::next_event() const {
  uint64_t next = pit.next_irq0;
  for (const PortDevice& d : devices)
    if (d.next_event) next = std::min(next, d.next_event(d.context));
  return next;
}

uint8_t Pc::read_port61() {
  const uint64_t t = now();
  uint8_t value = port61 & 0x0F;
  if ((t / REFRESH_CLOCKS) & 1) value |= 0x10;
  if (pit_channel2_output(pit, t)) value |= 0x20;
  return value;
}

void Pc::write_port61(uint8_t value) {
  const uint64_t t = now();
  if ((value ^ port61) & 3) {
    mixer_catch_up(mixer, speaker.source, t);
    pit_set_gate2(pit, value & 1, t);
    speaker.data = value & 2;
  }
  if ((value & 0x80) && !(port61 & 0x80)) keyboard_acknowledge(keyboard);
  port61 = value;
}

uint8_t Pc::inb(uint16_t port) {
  clock_port_access(clock);
  switch (port) {
    case 0x20: case 0x21: case 0xA0: case 0xA1: return pic_read(pic, port);
    case 0x40: case 0x41: case 0x42: case 0x43: return pit_read(pit, port, now());
    case 0x60: return keyboard_read_data(keyboard);
    case 0x61: return read_port61();
    case 0x64: return keyboard_read_status(keyboard);
    case 0x201: return game_port_read(game_port);
    default: break;
  }
  if (port >= 0x3B0 && port <= 0x3DF) return vga_read_port(vga, port, now());
  if (const PortDevice* d = device_at(port); d && d->read) return d->read(d->context, port, now());
  return 0xFF;
}

void Pc::outb(uint16_t port, uint8_t value) {
  clock_port_access(clock);
  switch (port) {
    case 0x20: case 0x21: case 0xA0: case 0xA1: pic_write(pic, port, value); return;
    case 0x42: case 0x43:
      mixer_catch_up(mixer, speaker.source, now());
      pit_write(pit, port, value, now());
      return;
    case 0x40: case 0x41: pit_write(pit, port, value, now()); return;
    case 0x61: write_port61(value); return;
    case 0x201: game_port_write(game_port); return;
    default: break;
  }
  if (port >= 0x3B0 && port <= 0x3DF) {
    vga_write_port(vga, port, value);
    return;
  }
  if (const PortDevice* d = device_at(port); d && d->write) d->write(d->context, port, value, now());
}

uint16_t Pc::inw(uint16_t port) {
  if (const PortDevice* d = device_at(port); d && d->read_word) {
    clock_port_access(clock);
    return d->read_word(d->context, port, now());
  }
  const uint8_t low = inb(port);
  return uint16_t(low | inb(uint16_t(port + 1)) << 8);
}

void Pc::outw(uint16_t port, uint16_t value) {
  if (const PortDevice* d = device_at(port); d && d->write_word) {
    clock_port_access(clock);
    d->write_word(d->context, port, value, now());
    return;
  }
  outb(port, uint8_t(value));
  outb(uint16_t(port + 1), uint8_t(value >> 8));
}

const PortDevice* Pc::device_at(uint16_t port) const {
  for (const PortDevice& d : devices)
    if (port >= d.first && port <= d.last) return &d;
  return nullptr;
}

void Pc::write_memory(uint32_t linear, const uint8_t* source, size_t bytes) {
  dma_sync(dma, now());  // cards playing from memory take what was there until now
  bytes = within_first_megabyte(linear, bytes);
  for (size_t i = 0; i < bytes; ++i) {
    const uint32_t a = linear + uint32_t(i);
    if (a < VGA_WINDOW) {
      const size_t run = std::min<size_t>(bytes - i, VGA_WINDOW - a);
      std::memcpy(&memory[a], source + i, run);
      i += run - 1;
    } else if (a < TEXT_MEMORY) {
      const size_t run = std::min<size_t>(bytes - i, TEXT_MEMORY - a);
      vga_write_window_run(vga, a - VGA_WINDOW, source + i, uint32_t(run));
      i += run - 1;
    } else if (a < ROM_AREA) {
      vga.changed = true;
      vga.text[(a - TEXT_MEMORY) & (vga.text.size() - 1)] = source[i];
    } else {
      return;  // ROM and beyond 1 MB
    }
  }
}

void Pc::read_memory(uint8_t* destination, uint32_t linear, size_t bytes) {
  const size_t inside = within_first_megabyte(linear, bytes);
  std::memset(destination + inside, 0xFF, bytes - inside);  // nothing answers up there
  bytes = inside;
  for (size_t i = 0; i < bytes; ++i) {
    const uint32_t a = linear + uint32_t(i);
    if (a < VGA_WINDOW) {
      const size_t run = std::min<size_t>(bytes - i, VGA_WINDOW - a);
      std::memcpy(destination + i, &memory[a], run);
      i += run - 1;
    } else if (a < TEXT_MEMORY) {
      destination[i] = vga_read_window(vga, a - VGA_WINDOW);
    } else if (a < ROM_AREA) {
      destination[i] = vga.text[(a - TEXT_MEMORY) & (vga.text.size() - 1)];
    } else {
      destination[i] = memory[a];
    }
  }
}

void Pc::fill_memory(uint32_t linear, uint8_t value, size_t bytes) {
  dma_sync(dma, now());
  bytes = within_first_megabyte(linear, bytes);
  for (size_t i = 0; i < bytes; ++i) {
    const uint32_t a = linear + uint32_t(i);
    if (a < VGA_WINDOW) {
      const size_t run = std::min<size_t>(bytes - i, VGA_WINDOW - a);
      std::memset(&memory[a], value, run);
      i += run - 1;
    } else if (a < TEXT_MEMORY) {
      const size_t run = std::min<size_t>(bytes - i, TEXT_MEMORY - a);
      vga_fill_window_run(vga, a - VGA_WINDOW, value, uint32_t(run));
      i += run - 1;
    } else if (a < ROM_AREA) {
      vga.changed = true;
      vga.text[(a - TEXT_MEMORY) & (vga.text.size() - 1)] = value;
    } else {
      return;
    }
  }
}

void Pc::bios_timer_interrupt() {
  uint32_t ticks = get32(&memory[BIOS_TICK_COUNT]) + 1;
  if (ticks >= TICKS_PER_DAY) {
    ticks = 0;
    memory[BIOS_MIDNIGHT] = 1;
  }
  put32(&memory[BIOS_TICK_COUNT], ticks);
  outb(0x20, 0x20);
}

void Pc::bios_keyboard_interrupt() {
  const uint8_t code = inb(0x60);
  const bool extended = bios_extended;
  bios_extended = code == PREFIX;
  const uint8_t key = code & ~RELEASED;
  if (!extended && (key == KEY_LEFT_SHIFT || key == KEY_RIGHT_SHIFT))
    (key == KEY_LEFT_SHIFT ? bios_left_shift : bios_right_shift) = !(code & RELEASED);
  if (!extended && code == KEY_CAPS_LOCK) bios_caps_lock = !bios_caps_lock;
  constexpr int size = int(sizeof bios_keys / sizeof bios_keys[0]);
  if (!(code & RELEASED) && bios_key_count < size) {  // presses only; E0 is 0xE0
    const bool shift = bios_left_shift || bios_right_shift;
    bios_keys[(bios_key_head + bios_key_count) % size] = {code, key_character(code, shift, bios_caps_lock, extended)};
    ++bios_key_count;
  }
  const uint8_t control = inb(0x61);
  outb(0x61, control | 0x80);
  outb(0x61, control);
  outb(0x20, 0x20);
}

int Pc::bios_read_key() {
  BiosKey key;
  return bios_next_key(key) ? key.scan : -1;
}

bool Pc::bios_next_key(BiosKey& key) {
  if (bios_key_count == 0) return false;
  key = bios_keys[bios_key_head];
  bios_key_head = (bios_key_head + 1) % int(sizeof bios_keys / sizeof bios_keys[0]);
  --bios_key_count;
  return true;
}
