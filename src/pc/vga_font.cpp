#include "pc/vga_font.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t MAX_FONT_FILE = 1u << 20;
constexpr const char* FONT_DIR = "/usr/share/consolefonts/";
// A Western European font for the letters, then one with the line drawing and Greek signs
// that the first lacks: together they cover all of code page 437.
constexpr const char* font_files[] = {"Lat15-VGA16.psf.gz", "FullGreek-VGA16.psf.gz"};

// Code points a font may have in place of the one code page 437 names.
struct Alternate {
  uint16_t wanted, instead;
};
constexpr Alternate alternates[] = {{0x25BA, 0x25B6}, {0x25C4, 0x25C0}};

constexpr uint8_t PSF1_MAGIC[2] = {0x36, 0x04};
constexpr uint8_t PSF1_512 = 0x01, PSF1_HAS_TABLE = 0x02;
constexpr uint16_t PSF1_SEPARATOR = 0xFFFF, PSF1_SEQUENCE = 0xFFFE;
constexpr uint8_t PSF2_MAGIC[4] = {0x72, 0xB5, 0x4A, 0x86};
constexpr uint32_t PSF2_HAS_TABLE = 0x01;
constexpr uint8_t PSF2_SEPARATOR = 0xFF, PSF2_SEQUENCE = 0xFE;

uint32_t get32(const uint8_t* p) { return uint32_t(p[0]) | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

void map(PsfFont& font, uint32_t code_point, int glyph) {
  if (code_point < font.glyph_for.size() && font.glyph_for[code_point] < 0) font.glyph_for[code_point] = int16_t(glyph);
}

bool parse_psf1(const uint8_t* b, size_t size, PsfFont& font) {
  if (size < 4 || !(b[2] & PSF1_HAS_TABLE) || b[3] != GLYPH_ROWS) return false;
  const int count = (b[2] & PSF1_512) ? 512 : 256;
  const size_t table = 4 + size_t(count) * GLYPH_ROWS;
  if (size < table) return false;
  font.glyph_count = count;
  font.glyphs.assign(reinterpret_cast<const char*>(b + 4), size_t(count) * GLYPH_ROWS);
  int glyph = 0;
  bool sequence = false;
  for (size_t i = table; i + 1 < size && glyph < count; i += 2) {
    const uint16_t u = uint16_t(b[i] | b[i + 1] << 8);
    if (u == PSF1_SEPARATOR) {
      ++glyph, sequence = false;
    } else if (u == PSF1_SEQUENCE) {
      sequence = true;  // combining sequences stand for no single character
    } else if (!sequence) {
      map(font, u, glyph);
    }
  }
  return true;
}

// One UTF-8 character at b[i]; its length in `length`, 0 when malformed.
uint32_t utf8_at(const uint8_t* b, size_t size, size_t i, size_t& length) {
  const uint8_t lead = b[i];
  length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
  if (length == 0 || i + length > size) return length = 0, 0;
  uint32_t c = length == 1 ? lead : lead & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) {
    if ((b[i + k] & 0xC0) != 0x80) return length = 0, 0;
    c = c << 6 | (b[i + k] & 0x3F);
  }
  return c;
}

bool parse_psf2(const uint8_t* b, size_t size, PsfFont& font) {
  if (size < 32) return false;
  const uint32_t header = get32(b + 8), flags = get32(b + 12), count = get32(b + 16);
  const uint32_t bytes_per_glyph = get32(b + 20), height = get32(b + 24), width = get32(b + 28);
  if (!(flags & PSF2_HAS_TABLE) || width != 8 || height != GLYPH_ROWS || bytes_per_glyph != GLYPH_ROWS) return false;
  if (count == 0 || count > 4096 || header < 32 || header > size) return false;
  const size_t table = header + size_t(count) * GLYPH_ROWS;
  if (size < table) return false;
  font.glyph_count = int(count);
  font.glyphs.assign(reinterpret_cast<const char*>(b + header), size_t(count) * GLYPH_ROWS);
  uint32_t glyph = 0;
  bool sequence = false;
  for (size_t i = table; i < size && glyph < count;) {
    if (b[i] == PSF2_SEPARATOR) {
      ++glyph, sequence = false, ++i;
      continue;
    }
    if (b[i] == PSF2_SEQUENCE) {
      sequence = true, ++i;
      continue;
    }
    size_t length = 0;
    const uint32_t c = utf8_at(b, size, i, length);
    if (length == 0) return false;
    if (!sequence) map(font, c, int(glyph));
    i += length;
  }
  return true;
}

int glyph_of(const PsfFont& font, uint16_t code_point) {
  int g = font.glyph_for[code_point];
  for (const Alternate& a : alternates)
    if (g < 0 && a.wanted == code_point) g = font.glyph_for[a.instead];
  return g;
}

}  // namespace

const uint16_t cp437_unicode[256] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

bool psf_parse(const uint8_t* bytes, size_t size, PsfFont& font) {
  font.glyph_count = 0;
  font.glyphs.clear();
  std::fill(font.glyph_for.begin(), font.glyph_for.end(), int16_t(-1));
  bool ok = false;
  if (size >= 2 && std::memcmp(bytes, PSF1_MAGIC, 2) == 0) ok = parse_psf1(bytes, size, font);
  else if (size >= 4 && std::memcmp(bytes, PSF2_MAGIC, 4) == 0) ok = parse_psf2(bytes, size, font);
  if (!ok) font.glyph_count = 0;
  return ok;
}

bool psf_load(const std::string& path, PsfFont& font) {
  gzFile file = gzopen(path.c_str(), "rb");  // reads a plain file unchanged
  if (!file) return false;
  std::string data(MAX_FONT_FILE + 1, '\0');
  const int got = gzread(file, data.data(), unsigned(data.size()));
  gzclose(file);
  if (got <= 0 || size_t(got) > MAX_FONT_FILE) return false;
  return psf_parse(reinterpret_cast<const uint8_t*>(data.data()), size_t(got), font);
}

VgaGlyphs glyphs_from_fonts(const PsfFont* const* fonts, int count) {
  VgaGlyphs out;
  for (int f = 0; f < count; ++f) out.loaded |= fonts[f]->glyph_count > 0;
  for (int c = 0; c < 256; ++c) {
    if (cp437_unicode[c] == 0) continue;  // NUL shows as blank
    for (int f = 0; f < count; ++f) {
      const int g = fonts[f]->glyph_count > 0 ? glyph_of(*fonts[f], cp437_unicode[c]) : -1;
      if (g < 0 || g >= fonts[f]->glyph_count) continue;
      std::memcpy(out.rows[c], fonts[f]->glyphs.data() + size_t(g) * GLYPH_ROWS, GLYPH_ROWS);
      break;
    }
  }
  return out;
}

const VgaGlyphs& console_glyphs() {
  static const VgaGlyphs glyphs = [] {
    constexpr int count = int(sizeof font_files / sizeof font_files[0]);
    PsfFont fonts[count];
    const PsfFont* list[count];
    for (int f = 0; f < count; ++f) {
      psf_load(std::string(FONT_DIR) + font_files[f], fonts[f]);
      list[f] = &fonts[f];
    }
    return glyphs_from_fonts(list, count);
  }();
  return glyphs;
}
