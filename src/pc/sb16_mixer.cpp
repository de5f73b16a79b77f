#include "pc/sb16_mixer.h"

#include "pc/mixer.h"

namespace {

enum : uint8_t {
  RESET = 0x00, MASTER = 0x30, VOICE = 0x32, FM = 0x34, LEVELS_FIRST = 0x30, LEVELS_LAST = 0x3A,
  PC_SPEAKER = 0x3B
};

// UNITY_GAIN * 10^((2 * level - 62) / 20) for the five-bit levels; level 0 is off.
constexpr int32_t level_gain[32] = {0,   4,   5,   6,   8,   10,  13,  16,   21,   26,   33,
                                    41,  52,  65,  82,  103, 130, 163, 205,  258,  325,  410,
                                    516, 649, 817, 1029, 1295, 1631, 2053, 2584, 3254, 4096};

// The Pro's registers: left level in the high nibble, right in the low one, each standing
// for the pair of five-bit levels from `left` on.
constexpr struct {
  uint8_t pro, left;
} pro_registers[] = {{0x04, VOICE}, {0x22, MASTER}, {0x26, FM}, {0x28, 0x36}, {0x2E, 0x38}};

constexpr struct {
  uint8_t reg, value;
} reset_values[] = {{0x30, 0xC0}, {0x31, 0xC0}, {0x32, 0xC0}, {0x33, 0xC0}, {0x34, 0xC0},
                    {0x35, 0xC0}, {0x3C, 0x1F}, {0x3D, 0x15}, {0x3E, 0x0B}, {0x44, 0x80},
                    {0x45, 0x80}, {0x46, 0x80}, {0x47, 0x80}};

int pro_register(uint8_t reg) {
  for (int i = 0; i < int(sizeof pro_registers / sizeof pro_registers[0]); ++i)
    if (pro_registers[i].pro == reg) return i;
  return -1;
}

// A four-bit level as a register of five-bit levels: 15 is full, 0 stays off.
uint8_t from_nibble(int nibble) { return uint8_t(nibble << 4 | (nibble ? 0x08 : 0)); }

int32_t gain(const SbMixerChip& chip, uint8_t reg) { return level_gain[chip.reg[reg] >> 3]; }

int32_t combined(const SbMixerChip& chip, uint8_t reg, int side) {
  return (gain(chip, uint8_t(MASTER + side)) * gain(chip, uint8_t(reg + side)) + UNITY_GAIN / 2) / UNITY_GAIN;
}

}  // namespace

void sb_mixer_reset(SbMixerChip& chip) {
  const uint8_t keep_index = chip.index;
  const uint8_t irq_select = chip.reg[0x80], dma_select = chip.reg[0x81];  // jumpers, not levels
  chip = SbMixerChip{};
  for (const auto& r : reset_values) chip.reg[r.reg] = r.value;
  chip.index = keep_index;
  chip.reg[0x80] = irq_select;
  chip.reg[0x81] = dma_select;
}

uint8_t sb_mixer_read(const SbMixerChip& chip, uint8_t reg) {
  const int pro = pro_register(reg);
  if (pro < 0) return chip.reg[reg];
  const uint8_t left = pro_registers[pro].left;
  return uint8_t((chip.reg[left] & 0xF0) | chip.reg[left + 1] >> 4);
}

void sb_mixer_write(SbMixerChip& chip, uint8_t reg, uint8_t value) {
  if (reg == RESET) {
    sb_mixer_reset(chip);
    return;
  }
  if (const int pro = pro_register(reg); pro >= 0) {
    const uint8_t left = pro_registers[pro].left;
    chip.reg[left] = from_nibble(value >> 4);
    chip.reg[left + 1] = from_nibble(value & 0x0F);
    return;
  }
  if (reg >= LEVELS_FIRST && reg <= LEVELS_LAST) value &= 0xF8;
  if (reg == PC_SPEAKER) value &= 0xC0;
  chip.reg[reg] = value;
}

void sb_mixer_apply(const SbMixerChip& chip, Mixer& mixer, uint64_t now) {
  mixer_set_bus_gain(mixer, BUS_VOICE, combined(chip, VOICE, 0), combined(chip, VOICE, 1), now);
  mixer_set_bus_gain(mixer, BUS_FM, combined(chip, FM, 0), combined(chip, FM, 1), now);
}
