// Driver selection: the most capable card first, the speaker last, and the silent AdLib
// table when nothing answers.
#include "sound/select_driver.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>

#include "machine/machine.h"

namespace {

struct Candidate {
  int number;  // the "-sound" value that forces it
  const SoundDriver* driver;
};

// In the order they are tried.
constexpr Candidate candidates[] = {
    {5, &awe_driver},
    {4, &gus_driver},
    {3, &blaster_driver},
    {2, &adlib_driver},
    {1, &speaker_driver},
};

constexpr int SOUND_NONE = 0, SOUND_DETECT = 255, SOUND_HIGHEST = 5;

constexpr const char* card_names[] = {
    "OPL2", "OPL3", "Sound Blaster 2.0", "Sound Blaster Pro", "Sound Blaster 16",
    "Gravis Ultrasound", "Sound Blaster AWE32",
};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

uint32_t* blaster_field(BlasterSettings& b, char letter, int& base) {
  base = 10;
  switch (letter) {
    case 'A': base = 16; return &b.port;
    case 'I': return &b.irq;
    case 'D': return &b.dma8;
    case 'H': return &b.dma16;
    case 'T': return &b.type;
    case 'E': base = 16; return &b.emu_port;
    case 'P': base = 16; return &b.mpu_port;
    default: return nullptr;
  }
}

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

int init_flags(const Settings& s) {
  int flags = 0;
  if (s.scc) flags |= sound_init::FLAG_SCC;
  if (s.fmpac & 1) flags |= sound_init::FLAG_FM_OPL;
  if (s.fmpac & 2) flags |= sound_init::FLAG_FM_MIDI;
  return flags;
}

}  // namespace

int sound_mode(int option) {
  if (option < SOUND_NONE) return SOUND_NONE;
  if (option > SOUND_HIGHEST) return SOUND_DETECT;
  return option;
}

BlasterSettings parse_blaster(const char* text) {
  BlasterSettings b;
  if (!text) return b;
  const char* p = text;
  while (*p) {
    if (is_blank(*p)) {
      ++p;
      continue;
    }
    int base;
    uint32_t* field = blaster_field(b, char(std::toupper(static_cast<unsigned char>(*p))), base);
    ++p;
    uint32_t value = 0;
    for (;; ++p) {
      int digit = digit_value(char(std::toupper(static_cast<unsigned char>(*p))));
      if (digit >= base) break;
      value = value * uint32_t(base) + uint32_t(digit);
    }
    if (field) *field = value;
    while (*p && !is_blank(*p)) ++p;
  }
  return b;
}

void print_driver_result(int result) {
  if (result == 0) {
    std::printf("Not found\n");
  } else if (result == -1) {
    std::printf("PC Speaker found\n");
  } else {
    unsigned type = unsigned(result) >> 16;
    const char* name = type < std::size(card_names) ? card_names[type] : "Sound card";
    std::printf("%s found at 0x%X\n", name, unsigned(result) & 0xFFFF);
  }
  std::fflush(stdout);
}

void select_sound_driver(Machine& m) {
  const Settings& s = m.settings;
  bool verbose = s.verbose != 0;
  if (verbose) {
    std::printf("Detecting sound card... ");
    std::fflush(stdout);
  }
  if (m.platform) m.sound.blaster_settings = parse_blaster(m.platform->get_environment("BLASTER"));
  m.sound.volume = std::min<int>(s.volume, MAX_VOLUME);
  const int mode = sound_mode(s.sound);

  m.sound_driver = nullptr;
  bool tried = false;
  int result = 0;
  int flags = init_flags(s);
  if (mode != SOUND_NONE) {
    for (const Candidate& c : candidates) {
      if (mode != c.number && mode != SOUND_DETECT) continue;
      tried = true;
      result = c.driver->init(m, flags);
      if (result != 0) {
        m.sound_driver = c.driver;
        break;
      }
    }
  }
  if (verbose && tried) print_driver_result(result);
  if (!m.sound_driver) m.sound_driver = &adlib_driver;  // uninitialised: silent but for clicks
}
