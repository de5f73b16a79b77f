// The benchmarks' music: up to nine two-operator voices keyed on at their own pitches, an FM
// patch with feedback and a held sustain, so that every voice keeps sounding.
#pragma once
#include <cstdint>

template <class Write>
void play_voices(Write write, int voices = 9) {
  constexpr uint8_t op_of[9] = {0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12};
  write(0x01, 0x20);
  for (uint16_t v = 0; v < voices; ++v) {
    const uint16_t op = op_of[v];
    write(uint16_t(0x20 + op), 0x21);
    write(uint16_t(0x23 + op), 0x21);
    write(uint16_t(0x40 + op), 0x18);
    write(uint16_t(0x43 + op), 0x04);
    write(uint16_t(0x60 + op), 0xF4);
    write(uint16_t(0x63 + op), 0xF2);
    write(uint16_t(0x80 + op), 0x25);
    write(uint16_t(0x83 + op), 0x25);
    write(uint16_t(0xE0 + op), 0x00);
    write(uint16_t(0xE3 + op), 0x01);
    write(uint16_t(0xC0 + v), 0x3A);
    const uint16_t fnum = uint16_t(345 + 37 * v);
    write(uint16_t(0xA0 + v), uint8_t(fnum));
    write(uint16_t(0xB0 + v), uint8_t(0x20 | 4 << 2 | fnum >> 8));
  }
}
