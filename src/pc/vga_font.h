// The VGA's character generator: 256 glyphs of 8 x 16 dots in code page 437, as its BIOS
// loads them for text mode. They come from Debian's console fonts, whose Unicode tables say
// which glyph shows which character.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int GLYPH_ROWS = 16;

struct VgaGlyphs {
  uint8_t rows[256][GLYPH_ROWS] = {};  // bit 7 is the leftmost dot
  bool loaded = false;                 // false: no console font was found, every glyph blank
};

// A PSF font (version 1 or 2, plain or gzip-compressed) of 8 x 16 glyphs with a Unicode table.
struct PsfFont {
  int glyph_count = 0;
  std::string glyphs;                 // glyph_count * 16 bytes
  std::vector<int16_t> glyph_for = std::vector<int16_t>(0x10000, -1);  // BMP code point -> glyph
};

// Reads `bytes` (the file's contents, uncompressed); false for anything but a well-formed
// 8 x 16 font with a Unicode table.
bool psf_parse(const uint8_t* bytes, size_t size, PsfFont& font);
bool psf_load(const std::string& path, PsfFont& font);

// Code page 437 from the fonts in order: each character from the first font that has it.
VgaGlyphs glyphs_from_fonts(const PsfFont* const* fonts, int count);
// The glyphs from the installed console fonts, read once per program.
const VgaGlyphs& console_glyphs();

extern const uint16_t cp437_unicode[256];
