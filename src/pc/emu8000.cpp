/*
 * Plays the chip's voices from the registers that a program sets through three port pairs. A
 * register access first has the mixer catch the sound up to the moment of the access; a voice
 * write is then decoded at once into step, loop bounds and gains, which the sample loop uses
 * instead of raw registers. The mixer calls emu8000_render, which sums the voices into a stereo
 * mix and two send buffers, runs reverb and chorus over the sends and clips the result. Both paths
 * share one Emu8000, and emu8000_install must run first because the handlers need the mixer and
 * source it sets.
 */
#include "pc/emu8000.h"

#include <algorithm>
#include <array>

#include "pc/mixer.h"
#include "pc/pc.h"

namespace {

// Port offsets from the base.
constexpr uint16_t DATA0 = 0x000, DATA0_HIGH = 0x002, DATA1 = 0x400, DATA2 = 0x402, DATA3 = 0x800,
                   POINTER = 0x802;

// Registers by data port.
enum : int { CPF = 0, PTRX = 1, PSST = 6, CSL = 7 };  // port 0
enum : int { CCCA = 0, CHIP = 1 };                                        // ports 1 and 2, 32-bit
enum : int { DCYSUSV = 5 };                                               // port 1, 16-bit
enum : int { IP = 0, IFATN = 1, IDENTITY = 7 };                           // port 3
// Register 1 of ports 1 and 2 at these voice numbers is the chip's, not a voice's.
enum : int {
  SMALR = 20, SMARR = 21, SMALW = 22, SMARW = 23, SMLD = 26, HWCF1 = 29, HWCF2 = 30, HWCF3 = 31,
};

constexpr uint16_t CHIP_IDENTITY = 0x000C;
constexpr uint32_t ADDRESS_MASK = 0xFFFFFF;
constexpr uint32_t CCCA_TRANSFER = 0x04000000, CCCA_WRITE = 0x02000000;
constexpr int SILENT = 255;  // attenuation (0.375 dB units) at which the chip's range ends
// Full gain in 1.15 is 32768, which fits the table's uint16_t but would overflow an int16_t.
constexpr int UNITY = 1 << 15;
constexpr int EFFECTS_TAIL = 3 * int(EMU8000_RATE);

// 2^x for 0 <= x < 1, by its series (constant-evaluated).
constexpr double exp2_fraction(double x) {
  constexpr double LN2 = 0.69314718055994530942;
  double term = 1, sum = 1;
  // Each term is the last one times x ln 2 / n, so term n is (x ln 2)^n / n!. For x up to 1 the
  // terms past the 29th are too small to change a double.
  for (int n = 1; n < 30; ++n) {
    term *= x * LN2 / n;
    sum += term;
  }
  return sum;
}

// One octave of pitch: 2^(k / 4096), 16.16.
constexpr std::array<uint32_t, 4096> pitch_mantissa = [] {
  std::array<uint32_t, 4096> t{};
  for (int k = 0; k < 4096; ++k) t[size_t(k)] = uint32_t(65536.0 * exp2_fraction(k / 4096.0) + 0.5);
  return t;
}();

// Attenuation in 0.375 dB steps to a 1.15 gain.
constexpr std::array<uint16_t, SILENT> attenuation_gain = [] {
  constexpr double OCTAVES_PER_STEP = 0.375 / 6.0205999132796239;  // 0.375 dB over 20 log10(2)
  std::array<uint16_t, SILENT> t{};
  for (int a = 0; a < SILENT; ++a) {
    const double octaves = a * OCTAVES_PER_STEP;
    // One more than the whole octaves, so the exponent left over is never negative: 2^-octaves =
    // 2^(whole - octaves) / 2^whole. For a = 16 (6 dB), octaves is 0.9966 and whole is 1, which
    // gives 0.5012, stored as 16423.
    const int whole = int(octaves) + 1;
    const double gain = exp2_fraction(whole - octaves) / double(1 << whole);
    t[size_t(a)] = uint16_t(UNITY * gain + 0.5);
  }
  return t;
}();

// The top four bits pick the octave and the low twelve the place within it. 0xE000 has octave 14
// and mantissa 65536, a step of exactly 1.0; 0xD000 shifts right once for 0.5, and octave 15
// shifts left once for 2.0 and up.
uint32_t pitch_step(uint16_t pitch) {
  const uint32_t mantissa = pitch_mantissa[pitch & 0xFFF];
  const int octave = pitch >> 12;
  return octave >= 14 ? mantissa << (octave - 14) : mantissa >> (14 - octave);
}

void set_low(uint32_t& r, uint16_t value) { r = (r & 0xFFFF0000) | value; }
void set_high(uint32_t& r, uint16_t value) { r = (r & 0x0000FFFF) | uint32_t(value) << 16; }

bool is_chip_register(int reg, int channel) {
  if (reg != CHIP) return false;
  switch (channel) {
    case SMALR: case SMARR: case SMALW: case SMARW: case SMLD: case HWCF1: case HWCF2: case HWCF3:
      return true;
    default:
      return false;
  }
}

void catch_up(Emu8000& e, uint64_t now) { mixer_catch_up(*e.mixer, e.source, now); }

// What plays follows the registers: pitch, loop, loudness, pan and sends.
void decode(Emu8000Voice& v) {
  v.step = pitch_step(v.port3[IP]);
  v.loop_start = v.port0[PSST] & ADDRESS_MASK;
  v.loop_end = v.port0[CSL] & ADDRESS_MASK;
  const int sustain = (v.port1[DCYSUSV - 4] >> 8) & 0x7F;  // 0.75 dB steps, 127 full
  // A sustain step is two table steps. IFATN 16 with sustain 119 gives 16 + 2 * 8 = 32 steps, or
  // 12 dB. The sum can reach 507, far beyond the table, so the next line must test it before
  // indexing.
  const int attenuation = (v.port3[IFATN] & 0xFF) + 2 * (127 - sustain);
  const int32_t gain = sustain == 0 || attenuation >= SILENT ? 0 : attenuation_gain[size_t(attenuation)];
  const int32_t pan = int32_t(v.port0[PSST] >> 24);  // 0 right, 128 centre, 255 left
  // Pan splits the gain between the sides: at 128 each gets half, at 0 the right gets all of it,
  // and at 255 the right still keeps 1/256.
  v.left = gain * pan >> 8;
  v.right = gain * (256 - pan) >> 8;
  // Dividing by 255 rather than shifting lets a send byte of 255 pass the whole gain.
  v.reverb = gain * int32_t((v.port0[PTRX] >> 8) & 0xFF) / 255;
  v.chorus = gain * int32_t(v.port0[CSL] >> 24) / 255;
}

void count_channels(Emu8000& e) {
  // Counted afresh on every CCCA write, so rewriting the same channel or changing its direction
  // cannot make the counts drift.
  e.reading_channels = e.writing_channels = 0;
  for (const Emu8000Voice& v : e.voice) {
    if (!v.transfer) continue;
    ++((v.port12[CCCA] & CCCA_WRITE) ? e.writing_channels : e.reading_channels);
  }
}

// Sound memory.

int16_t memory_word(const Emu8000& e, uint32_t address) {
  // An address below the RAM wraps to a huge unsigned number, so the one comparison rejects both
  // ends: 0x1FFFFF becomes 0xFFFFFFFF and reads as zero.
  const uint32_t at = (address & ADDRESS_MASK) - EMU8000_RAM_START;
  return at < e.words ? e.memory[at] : 0;
}

void memory_write(Emu8000& e, int side, uint16_t value) {
  // Without a voice set up for writing the word is dropped and the pointer stays where it is.
  if (e.writing_channels == 0) return;
  uint32_t& address = e.write_address[side];
  const uint32_t at = address - EMU8000_RAM_START;
  if (at < e.words) e.memory[at] = int16_t(value);
  // The pointer moves on even when the word fell outside the RAM fitted, so a block that starts
  // below the RAM still lines up when it gets there.
  address = (address + 1) & ADDRESS_MASK;
}

uint16_t memory_read(Emu8000& e, int side) {
  if (e.reading_channels == 0) return 0;
  uint32_t& address = e.read_address[side];
  const uint16_t value = uint16_t(memory_word(e, address));
  address = (address + 1) & ADDRESS_MASK;
  return value;
}

// The chip's own registers behind register 1 of ports 1 (`high` false) and 2.
void write_chip(Emu8000& e, int channel, bool high, uint16_t value) {
  auto set_address = [high, value](uint32_t& address) {
    // Addresses have 24 bits, so only the low byte of the high word is kept. Each half leaves the
    // other as it was.
    address = high ? (address & 0xFFFF) | uint32_t(value & 0xFF) << 16 : (address & 0xFF0000) | value;
  };
  switch (channel) {
    case SMALR: set_address(e.read_address[0]); return;
    case SMARR: set_address(e.read_address[1]); return;
    case SMALW: set_address(e.write_address[0]); return;
    case SMARW: set_address(e.write_address[1]); return;
    case SMLD: memory_write(e, high ? 1 : 0, value); return;
    default:
      // Only HWCF1 to HWCF3 get here, because is_chip_register admits no other number; that keeps
      // the index within 0 to 2.
      if (!high) e.configuration[channel - HWCF1] = value;
      return;
  }
}

uint16_t read_chip(Emu8000& e, int channel, bool high) {
  auto half = [high](uint32_t address) { return uint16_t(high ? address >> 16 : address); };
  switch (channel) {
    case SMALR: return half(e.read_address[0]);
    case SMARR: return half(e.read_address[1]);
    case SMALW: return half(e.write_address[0]);  // bit 31, "write queue full", never set
    case SMARW: return half(e.write_address[1]);
    // This read has a side effect: it moves the pointer of its side on by one word.
    case SMLD: return memory_read(e, high ? 1 : 0);
    default: return high ? 0 : e.configuration[channel - HWCF1];
  }
}

// Port 0 and the 32-bit registers of ports 1 and 2 as read: the playing position is live.
uint32_t port0_value(const Emu8000Voice& v, int reg) {
  return reg == CPF ? (v.port0[CPF] & 0xFFFF0000) | v.fraction : v.port0[reg];
}

uint32_t port12_value(const Emu8000Voice& v, int reg) {
  return reg == CCCA ? (v.port12[CCCA] & ~ADDRESS_MASK) | v.address : v.port12[reg];
}

void write_voice(Emu8000& e, Emu8000Voice& v, uint16_t port, int reg, uint16_t value) {
  switch (port) {
    case DATA0:
      set_low(v.port0[reg], value);
      if (reg == CPF) v.fraction = value;
      break;
    case DATA0_HIGH: set_high(v.port0[reg], value); break;
    case DATA1:
      // Registers 4 to 7 are separate 16-bit ones on each port, so the index drops by 4: DCYSUSV,
      // register 5, is port1[1].
      if (reg < 4) set_low(v.port12[reg], value);
      else v.port1[reg - 4] = value;
      break;
    case DATA2:
      if (reg < 4) set_high(v.port12[reg], value);
      else v.port2[reg - 4] = value;
      break;
    case DATA3: v.port3[reg] = value; break;
    default: return;
  }
  if ((port == DATA1 || port == DATA2) && reg == CCCA) {
    // The place is reloaded from the register as stored, not from where the voice has got to.
    // Writing one half therefore also puts the other half back to its last written value.
    v.address = v.port12[CCCA] & ADDRESS_MASK;
    v.transfer = v.port12[CCCA] & CCCA_TRANSFER;
    count_channels(e);
  }
  decode(v);
}

void write_word(Emu8000& e, uint16_t port, uint16_t value, uint64_t now) {
  if (port == POINTER) {
    e.pointer = value;
    return;
  }
  // Pointer 0x3A, for instance, is register 1 of voice 26, which is SMLD and not a voice register.
  const int reg = (e.pointer >> 5) & 7, channel = e.pointer & 31;
  // The samples before this moment must be made with the old registers, so this comes before any
  // change. Setting the pointer changes no sound and skips it.
  catch_up(e, now);
  if ((port == DATA1 || port == DATA2) && is_chip_register(reg, channel)) {
    write_chip(e, channel, port == DATA2, value);
    return;
  }
  write_voice(e, e.voice[channel], port, reg, value);
}

uint16_t read_word(Emu8000& e, uint16_t port, uint64_t now) {
  if (port == POINTER) return e.pointer;
  const int reg = (e.pointer >> 5) & 7, channel = e.pointer & 31;
  const Emu8000Voice& v = e.voice[channel];
  catch_up(e, now);
  switch (port) {
    case DATA0: return uint16_t(port0_value(v, reg));
    case DATA0_HIGH: return uint16_t(port0_value(v, reg) >> 16);
    case DATA1:
      if (is_chip_register(reg, channel)) return read_chip(e, channel, false);
      return reg < 4 ? uint16_t(port12_value(v, reg)) : v.port1[reg - 4];
    case DATA2:
      if (is_chip_register(reg, channel)) return read_chip(e, channel, true);
      return reg < 4 ? uint16_t(port12_value(v, reg) >> 16) : v.port2[reg - 4];
    case DATA3: return reg == IDENTITY ? CHIP_IDENTITY : v.port3[reg];
    default: return 0xFFFF;
  }
}

uint16_t emu8000_read_word(void* context, uint16_t port, uint64_t now) {
  Emu8000& e = *static_cast<Emu8000*>(context);
  return read_word(e, uint16_t(port - e.base), now);
}

void emu8000_write_word(void* context, uint16_t port, uint16_t value, uint64_t now) {
  Emu8000& e = *static_cast<Emu8000*>(context);
  write_word(e, uint16_t(port - e.base), value, now);
}

// Byte accesses: the low byte goes first; a word is read or written with its high byte.
uint8_t emu8000_read(void* context, uint16_t port, uint64_t now) {
  Emu8000& e = *static_cast<Emu8000*>(context);
  const uint16_t offset = uint16_t(port - e.base);
  // The high byte comes from the word fetched by the low byte's read. Reading the chip again here
  // would step the SMLD pointer twice for one word.
  if (offset & 1) return e.read_high;
  const uint16_t word = read_word(e, offset, now);
  e.read_high = uint8_t(word >> 8);
  return uint8_t(word);
}

void emu8000_write(void* context, uint16_t port, uint8_t value, uint64_t now) {
  Emu8000& e = *static_cast<Emu8000*>(context);
  const uint16_t offset = uint16_t(port - e.base);
  // Nothing reaches the chip until the high byte arrives; a low byte on its own only waits in
  // write_low.
  if (!(offset & 1)) {
    e.write_low = value;
    return;
  }
  write_word(e, uint16_t(offset - 1), uint16_t(e.write_low | value << 8), now);
}

// Voices.

void loop_back(Emu8000Voice& v) {
  // An empty or reversed loop would make the remainder below divide by zero or by a wrapped
  // length, so the voice is held at the loop start.
  if (v.loop_end <= v.loop_start) {
    v.address = v.loop_start;
    return;
  }
  // The remainder handles an overshoot of several loop lengths: with a loop from 100 to 110,
  // address 123 lands on 100 + 13 % 10 = 103.
  v.address = v.loop_start + (v.address - v.loop_end) % (v.loop_end - v.loop_start);
}

void advance(Emu8000Voice& v, uint32_t samples) {
  const uint64_t moved = v.fraction + uint64_t(v.step) * samples;
  v.address += uint32_t(moved >> 16);
  v.fraction = uint32_t(moved & 0xFFFF);
  if (v.address >= v.loop_end) loop_back(v);
}

// Plays `count` samples of the voice into the mix and the send buses; true when it sends.
bool play(Emu8000& e, Emu8000Voice& v, int count) {
  // A voice that can't be heard skips the memory reads but still moves, so its position reads back
  // correctly and it is in the right place when its gain returns.
  if (v.left == 0 && v.right == 0 && v.reverb == 0 && v.chorus == 0) {
    advance(v, uint32_t(count));
    return false;
  }
  const int32_t left = v.left, right = v.right, reverb = v.reverb, chorus = v.chorus;
  for (int i = 0; i < count; ++i) {
    const int32_t s0 = memory_word(e, v.address), s1 = memory_word(e, v.address + 1);
    // The fraction is cut to 15 bits so that the largest difference, 65535 * 32767, still fits in
    // 32 bits. Halfway (0x8000) between 0 and 1000 this gives 500.
    const int32_t s = s0 + (((s1 - s0) * int32_t(v.fraction >> 1)) >> 15);
    e.mix[i * 2] += (s * left) >> 15;
    e.mix[i * 2 + 1] += (s * right) >> 15;
    e.reverb_send[i] += (s * reverb) >> 15;
    e.chorus_send[i] += (s * chorus) >> 15;
    v.fraction += v.step;
    v.address += v.fraction >> 16;
    v.fraction &= 0xFFFF;
    if (v.address >= v.loop_end) loop_back(v);
  }
  return reverb != 0 || chorus != 0;
}

void run_effects(Emu8000& e, bool sending, int count) {
  // Any send restarts the full tail. After that the effects run on empty send buffers until it is
  // used up, so that echoes ring out.
  if (sending) e.effects_tail = EFFECTS_TAIL;
  if (e.effects_tail <= 0) return;
  reverb_run(e.reverb, e.reverb_send, count, e.mix);
  chorus_run(e.chorus, e.chorus_send, count, e.mix);
  e.effects_tail -= count;
  if (e.effects_tail > 0) return;
  reverb_clear(e.reverb);  // long decayed: start the next sound from true silence
  chorus_clear(e.chorus);
}

// Every voice without gain or sends and the effects run out: nothing to hear. The silent
// voices' places are not moved on meanwhile, which no one can hear either.
bool emu8000_silent(const void* context) {
  const Emu8000& e = *static_cast<const Emu8000*>(context);
  if (e.effects_tail > 0) return false;
  return std::all_of(std::begin(e.voice), std::end(e.voice), [](const Emu8000Voice& v) {
    // Transfer channels count as silent whatever their gains, because rendering skips them.
    return v.transfer || (v.left == 0 && v.right == 0 && v.reverb == 0 && v.chorus == 0);
  });
}

}  // namespace

void emu8000_render(void* context, uint64_t, int count, int16_t* out) {
  Emu8000& e = *static_cast<Emu8000*>(context);
  while (count > 0) {
    // The buffers hold EMU8000_CHUNK frames, so longer requests are made in pieces. They are
    // cleared for each piece because the voices add to them.
    const int n = std::min(count, EMU8000_CHUNK);
    std::fill_n(e.mix, n * 2, 0);
    std::fill_n(e.reverb_send, n, 0);
    std::fill_n(e.chorus_send, n, 0);
    bool sending = false;
    // The voices must all be in the send buffers before the effects run. The |= calls play for
    // each voice even once one is known to send, where || would leave the rest unplayed.
    for (Emu8000Voice& v : e.voice)
      if (!v.transfer) sending |= play(e, v, n);
    run_effects(e, sending, n);
    mixer_clip(e.mix, size_t(n) * 2, out);
    out += n * 2;
    count -= n;
  }
}

void emu8000_install(Pc& pc, uint16_t base, uint32_t memory_words) {
  Emu8000& e = pc.emu8000;
  e.mixer = &pc.mixer;
  e.base = base;
  e.words = std::min(memory_words, EMU8000_MAX_WORDS);
  e.memory.assign(e.words, 0);
  // Gives the step and gains their values for the initial registers; a sustain of zero leaves
  // every voice silent.
  for (Emu8000Voice& v : e.voice) decode(v);
  e.source = mixer_add_source(pc.mixer, EMU8000_RATE, 1, emu8000_render, &e, BUS_FM);
  mixer_set_silence_check(pc.mixer, e.source, emu8000_silent);
  // Attached last, once the source exists, since the handlers catch up through it.
  for (const uint16_t data : {DATA0, DATA1, DATA3}) {  // each with the port after it
    pc.attach({.first = uint16_t(base + data), .last = uint16_t(base + data + 3), .context = &e,
               .read = emu8000_read, .write = emu8000_write, .read_word = emu8000_read_word,
               .write_word = emu8000_write_word});
  }
}
