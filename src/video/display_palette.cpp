// The 256-entry DAC shared by the 16 MSX colours: equal colours share an entry with a use
// count; a full DAC gives the nearest colour. Entry 0 is the screen border.
#include <cstdlib>

#include "machine/machine.h"

namespace {

constexpr uint8_t IMPOSSIBLE_RED = 128;  // no 6-bit value: the next set_dac always writes

bool same(const DacColour& a, uint8_t r, uint8_t g, uint8_t b) { return a.red == r && a.green == g && a.blue == b; }

bool cached(const PaletteValue& c, const PaletteEntry& p) {
  return c.red == p.red && c.green == p.green && c.blue == p.blue;
}

void queue_release(Machine& m, uint8_t index) {
  DisplayState& d = m.display;
  // A queue that no frame empties (frames not drawn) gives up waiting for the picture.
  if (d.release_count == RELEASE_QUEUE_SIZE) {
    release_host_colour(m, index);
    return;
  }
  d.release_queue[d.release_count++] = index;
}

// In text mode the DAC belongs to the console: the colours are made once a video mode is
// set, which forgets the palette anyway.
bool graphics_mode_set(const DisplayState& d) { return d.current_video_mode >= 0; }

}  // namespace

DisplayState::DisplayState() {
  for (DacColour& c : dac_shadow) c = {IMPOSSIBLE_RED, 0, 0};
  dac_shadow[0] = {0, 0, 0};
  for (PaletteValue& c : colour_cache) c = {0xFFFF, 0xFFFF, 0xFFFF};
}

void set_dac(Machine& m, int index, uint8_t red, uint8_t green, uint8_t blue) {
  DacColour& shadow = m.display.dac_shadow[index];
  if (same(shadow, red, green, blue)) return;
  if (m.platform) {
    Platform& pc = *m.platform;
    pc.outb(0x3C8, uint8_t(index));
    pc.outb(0x3C9, red);
    pc.outb(0x3C9, green);
    pc.outb(0x3C9, blue);
  }
  shadow = {red, green, blue};
}

int alloc_host_colour(Machine& m, uint8_t red, uint8_t green, uint8_t blue) {
  DisplayState& d = m.display;
  uint8_t r = red >> 2, g = green >> 2, b = blue >> 2;
  for (int i = 1; i < 256; ++i) {
    if (!same(d.dac_shadow[i], r, g, b)) continue;
    ++d.dac_refcount[i];
    return i;
  }
  for (int i = 1; i < 256; ++i) {
    if (d.dac_refcount[i] != 0) continue;
    d.dac_refcount[i] = 1;
    set_dac(m, i, r, g, b);
    return i;
  }
  int best = 1, best_distance = 1 << 30;
  for (int i = 1; i < 256; ++i) {
    const DacColour& c = d.dac_shadow[i];
    int distance = std::abs(c.red - r) + std::abs(c.green - g) + std::abs(c.blue - b);
    if (distance >= best_distance) continue;
    best = i;
    best_distance = distance;
  }
  return best;
}

void release_host_colour(Machine& m, int index) {
  uint16_t& count = m.display.dac_refcount[index];
  if (count > 0) --count;
}

// The whole DAC goes to a fixed layout: no allocation is live any more.
static void take_whole_dac(Machine& m, DacLayout layout) {
  DisplayState& d = m.display;
  if (d.dac_layout == layout) return;
  d.dac_layout = layout;
  d.release_count = 0;
  for (uint16_t& count : d.dac_refcount) count = 0;
}

// Colour 0 shows the backdrop unless R8 makes it a colour of its own.
static void apply_transparency(Machine& m) {
  const VdpState& v = m.vdp;
  uint8_t* host = m.render.host_colour;
  if (v.bg_colour != 0 && !(v.regs[8] & 0x20)) host[0] = host[v.bg_colour];
}

static uint8_t dac_level(int level) { return uint8_t(level * 63 / (YJK_CUBE_SIDE - 1)); }

static void set_yjk_palette(Machine& m) {
  take_whole_dac(m, DacLayout::YJK);
  for (int i = 0; i < YJK_PALETTE_BASE; ++i) {
    int r = i / (YJK_CUBE_SIDE * YJK_CUBE_SIDE), g = i / YJK_CUBE_SIDE % YJK_CUBE_SIDE, b = i % YJK_CUBE_SIDE;
    set_dac(m, i, dac_level(r), dac_level(g), dac_level(b));
  }
  uint8_t* host = m.render.host_colour;
  for (int i = 0; i < 16; ++i) {
    const PaletteEntry& p = m.vdp.palette[i];
    set_dac(m, YJK_PALETTE_BASE + i, p.red >> 2, p.green >> 2, p.blue >> 2);
    host[i] = uint8_t(YJK_PALETTE_BASE + i);
  }
  m.display.palette_valid = true;
  apply_transparency(m);
}

// Back from a fixed layout: every colour is allocated afresh.
static void allocate_again(Machine& m) {
  DisplayState& d = m.display;
  if (d.dac_layout == DacLayout::ALLOCATED) return;
  d.dac_layout = DacLayout::ALLOCATED;
  d.palette_valid = false;
  invalidate_colour_cache(m);
  for (uint16_t& count : d.dac_refcount) count = 0;
}

void update_colours(Machine& m) {
  DisplayState& d = m.display;
  const VdpState& v = m.vdp;
  uint8_t* host = m.render.host_colour;
  if (!graphics_mode_set(d)) return;
  if (vdp_yjk(v)) return set_yjk_palette(m);
  if (v.screen_mode == 8) {
    // After a video mode change the BIOS has loaded its own palette over the cube.
    if (!d.palette_valid || d.dac_layout != DacLayout::CUBE) set_colour_cube(m);
    return;
  }
  allocate_again(m);
  host[0] = d.host_colour0_saved;
  for (int i = 0; i < 16; ++i) {
    const PaletteEntry& p = v.palette[i];
    if (d.palette_valid && cached(d.colour_cache[i], p)) continue;
    uint8_t c = uint8_t(alloc_host_colour(m, p.red, p.green, p.blue));
    d.colour_cache[i] = {p.red, p.green, p.blue};
    if (d.palette_valid) queue_release(m, host[i]);
    host[i] = c;
  }
  d.palette_valid = true;
  d.host_colour0_saved = host[0];
  apply_transparency(m);
  // DAC entry 0, the screen border of the card, shows the backdrop too.
  const PaletteValue& border = d.colour_cache[v.bg_colour];
  set_dac(m, 0, uint8_t(border.red >> 2), uint8_t(border.green >> 2), uint8_t(border.blue >> 2));
}

void invalidate_colour_cache(Machine& m) {
  for (PaletteValue& c : m.display.colour_cache) c = {0xFFFF, 0xFFFF, 0xFFFF};
}

void set_colour_cube(Machine& m) {
  if (!graphics_mode_set(m.display)) return;
  take_whole_dac(m, DacLayout::CUBE);
  for (int i = 0; i < 256; ++i)
    set_dac(m, i, uint8_t((i << 1) & 0x38), uint8_t((i & 0xE0) >> 2), uint8_t((i << 4) & 0x30));
  m.display.palette_valid = true;
}

void release_queued_colours(Machine& m) {
  DisplayState& d = m.display;
  for (int i = 0; i < d.release_count; ++i) release_host_colour(m, d.release_queue[i]);
  d.release_count = 0;
}

// The BIOS has reloaded the DAC: nothing of the old allocations can be shared any more.
void forget_palette(Machine& m) {
  DisplayState& d = m.display;
  d.palette_valid = false;
  d.dac_layout = DacLayout::ALLOCATED;
  invalidate_colour_cache(m);
  d.release_count = 0;
  for (int i = 1; i < 256; ++i) d.dac_shadow[i] = {IMPOSSIBLE_RED, 0, 0};
  d.dac_shadow[0] = {0, 0, 0};
  // The allocations in host_colour are made afresh without being released, so their counts
  // go too; otherwise every mode change would leak up to 16 entries until none were left.
  for (uint16_t& count : d.dac_refcount) count = 0;
}
