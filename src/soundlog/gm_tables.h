// General MIDI equivalents of the OPLL's instruments and rhythm section.
#pragma once
#include <array>
#include <cstdint>

// The General MIDI program (numbered from 0) for each of the 16 OPLL instruments.
inline constexpr std::array<uint8_t, 16> gm_programs = {
    90, 40, 27, 1, 73, 71, 68, 56, 20, 58, 50, 6, 11, 38, 34, 33};

// The register holding a rhythm instrument's volume, and which nibble of it.
struct GmDrum {
  uint8_t note;        // General MIDI percussion note
  uint8_t volume_reg;  // OPLL register 0x36..0x38
  uint8_t shift;       // 0: low nibble, 4: high nibble
};

// The five rhythm keys in the order of their bits in OPLL register 0x0E.
inline constexpr std::array<GmDrum, 5> gm_drums = {{
    {42, 0x37, 4},  // bit 0 hi-hat
    {49, 0x38, 0},  // bit 1 top cymbal
    {47, 0x38, 4},  // bit 2 tom-tom
    {40, 0x37, 0},  // bit 3 snare drum
    {36, 0x36, 0},  // bit 4 bass drum
}};
