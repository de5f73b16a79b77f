/*
 * Plays wavetable voices from on-board memory and answers the ports that control them. A program
 * selects a voice and a register, then moves data through the data ports; register writes first
 * have the mixer catch up, so a change takes effect at its own moment. gf1_render runs each active
 * voice in spans between volume ramp steps, and boundaries met on the way set the pending bits
 * that the status ports report. Voices keep moving while the output is muted, since programs may
 * wait for those bits. gf1_install must run before any port is used, because the handlers need the
 * mixer, the source and the memory.
 */
#include "pc/gf1.h"

#include <algorithm>
#include <array>

#include "pc/mixer.h"
#include "pc/pc.h"

namespace {

// Port offsets from the base.
constexpr uint16_t MIX_CONTROL = 0x000, IRQ_STATUS = 0x006, IRQ_DMA_CONTROL = 0x00B, REGISTER_CONTROL = 0x00F,
                   MIDI_CONTROL = 0x100, MIDI_DATA = 0x101, VOICE_SELECT = 0x102, REGISTER_SELECT = 0x103,
                   DATA_LOW = 0x104, DATA_HIGH = 0x105, DRAM_DATA = 0x107;

// Register numbers; a voice register is read at its number | READ.
enum : uint8_t {
  VOICE_CONTROL = 0x00, FREQUENCY = 0x01, START_HIGH = 0x02, START_LOW = 0x03, END_HIGH = 0x04,
  END_LOW = 0x05, RAMP_RATE = 0x06, RAMP_START = 0x07, RAMP_END = 0x08, VOLUME = 0x09,
  POSITION_HIGH = 0x0A, POSITION_LOW = 0x0B, PAN = 0x0C, RAMP_CONTROL = 0x0D, ACTIVE_VOICES = 0x0E,
  IRQ_SOURCE = 0x0F, DMA_CONTROL = 0x41, DMA_ADDRESS = 0x42, DRAM_LOW = 0x43, DRAM_HIGH = 0x44,
  TIMER_CONTROL = 0x45, TIMER1 = 0x46, TIMER2 = 0x47, SAMPLE_RATE = 0x48, SAMPLE_CONTROL = 0x49,
  JOYSTICK_TRIM = 0x4B, RESET = 0x4C, READ = 0x80,
};

constexpr uint8_t RESET_RUN = 0x01, RESET_DAC = 0x02;
constexpr uint8_t MIX_OUTPUT_OFF = 0x02, MIX_SELECT_IRQ = 0x40;
constexpr uint8_t STATUS_WAVE_IRQ = 0x20, STATUS_RAMP_IRQ = 0x40;
constexpr uint8_t NO_IRQ_SOURCE = 0xE0;  // bits 7 and 6 are low while a cause is pending
constexpr uint8_t MIDI_RESET = 0x03, MIDI_TRANSMIT_EMPTY = 0x02;
constexpr uint32_t ADDRESS_MASK = GF1_ADDRESS_SPACE - 1;
// The range of a position, 20 address bits and the fraction. A voice that rolls over wraps here.
constexpr int32_t POSITION_MASK = (int32_t{1} << (20 + GF1_FRACTION_BITS)) - 1;
constexpr int32_t FRACTION_MASK = (1 << GF1_FRACTION_BITS) - 1;

// Volume: a 4-bit exponent and an 8-bit mantissa, 256 steps to 6 dB; 4095 is full scale.
// Gains are 0.16 fixed point.
constexpr std::array<uint16_t, 4096> volume_gain = [] {
  std::array<uint16_t, 4096> t{};
  // Adding 256 to v doubles the gain: 0xE00 gives 16384, 0xF00 gives 32768 and 4095 gives 65408.
  // Entry 0 stays zero so that the lowest volume is true silence, where the formula would give 1.
  for (int v = 1; v < 4096; ++v) t[size_t(v)] = uint16_t(((256 + (v & 0xFF)) << (v >> 8)) >> 8);
  return t;
}();

// Pan: centre keeps both sides whole; towards a side the other one fades out (4.12).
constexpr std::array<uint16_t, 16> pan_left = [] {
  std::array<uint16_t, 16> t{};
  // Position 7 is the centre, which leaves eight steps down to zero on this side: 8 gives 3584 and
  // 15 gives 0.
  for (int p = 0; p < 16; ++p) t[size_t(p)] = uint16_t(p <= 7 ? 4096 : 4096 * (15 - p) / 8);
  return t;
}();
constexpr std::array<uint16_t, 16> pan_right = [] {
  std::array<uint16_t, 16> t{};
  // Only seven steps lie on this side of the centre, hence the different divisor: 3 gives 1755 and
  // 0 gives 0.
  for (int p = 0; p < 16; ++p) t[size_t(p)] = uint16_t(p >= 7 ? 4096 : 4096 * p / 7);
  return t;
}();

// Takes the write number of a register, so callers must strip READ first. The answer decides
// whether the two data ports carry halves of one value or a single byte.
bool is_word_register(uint8_t reg) {
  switch (reg) {
    case FREQUENCY: case START_HIGH: case START_LOW: case END_HIGH: case END_LOW: case VOLUME:
    case POSITION_HIGH: case POSITION_LOW: case DMA_ADDRESS: case DRAM_LOW:
      return true;
    default:
      return false;
  }
}

// A voice runs only with both bits clear: GF1_STOPPED is also set here when an end is reached, and
// either bit alone halts it.
bool voice_running(const Gf1Voice& v) { return !(v.control & (GF1_STOPPED | GF1_STOP)); }
bool ramp_running(const Gf1Voice& v) { return !(v.ramp_control & (GF1_STOPPED | GF1_STOP)); }
// The top two bits of the rate choose 1, 8, 64 or 512 samples between ramp steps.
uint16_t ramp_period(const Gf1Voice& v) { return uint16_t(1u << (3 * (v.ramp_rate >> 6))); }

// Addresses and positions are written as 13 high bits and 16 low bits. Each half is replaced
// without touching the other, so a program may write them in either order.
int32_t with_high(int32_t address, uint16_t value) { return (address & 0xFFFF) | int32_t(value & 0x1FFF) << 16; }
int32_t with_low(int32_t address, uint16_t value) { return (address & ~0xFFFF) | value; }
uint16_t high_of(int32_t address) { return uint16_t((address >> 16) & 0x1FFF); }
uint16_t low_of(int32_t address) { return uint16_t(address); }

// A written control byte; the pending bit stays only while its interrupt stays enabled.
uint8_t control_written(uint8_t old, uint16_t value) {
  // Pending is taken from the old value and not from the write, so rewriting the control keeps an
  // interrupt that has not been read yet, while clearing the enable bit drops it.
  const uint8_t kept = (value & GF1_IRQ_ENABLE) ? (old & GF1_IRQ_PENDING) : 0;
  return uint8_t((value & 0x7F) | kept);
}

void catch_up(Gf1& g, uint64_t now) { mixer_catch_up(*g.mixer, g.source, now); }

// Voices.

void raise_wave_irq(Gf1Voice& v) {
  if (v.control & GF1_IRQ_ENABLE) v.control |= GF1_IRQ_PENDING;
}

// The voice has run past the end of its region (start going backwards): it loops, turns,
// rolls over or stops. Overshoot of any size lands where the motion would have taken it.
void wave_boundary(Gf1Voice& v, int32_t previous) {
  const bool back = v.control & GF1_BACKWARDS;
  if (!(v.control & GF1_LOOP)) {
    if (v.ramp_control & GF1_ROLLOVER) {
      // A voice that rolls over stays past its boundary and comes here again on each step. Testing
      // where it was before limits the interrupt to the step that crosses.
      if (back ? previous >= v.start : previous < v.end) raise_wave_irq(v);
      v.position &= POSITION_MASK;
      return;
    }
    raise_wave_irq(v);
    v.control |= GF1_STOPPED;
    v.position = back ? v.start : v.end;
    return;
  }
  raise_wave_irq(v);
  const int32_t length = v.end - v.start;
  // An empty or reversed region has no length to divide by below, so the voice is held at its
  // start.
  if (length <= 0) {
    v.position = v.start;
    return;
  }
  if (!(v.control & GF1_BIDIRECTIONAL)) {
    // With a region from 100 to 110, 113 going forwards gives 3 and lands on 103. Going backwards
    // 97 gives -3, which becomes 7 and lands on 107.
    const int32_t into = (v.position - v.start) % length;  // negative going backwards
    v.position = v.start + (into < 0 ? into + length : into);
    return;
  }
  const int32_t over = back ? v.start - v.position : v.position - v.end;
  // A there-and-back trip is two lengths, after which place and direction repeat. With a region
  // from 100 to 110 going forwards, 113 is 3 over and lands on 107 going backwards; 124 is 14
  // over, has turned twice, and lands on 104 still going forwards.
  const int32_t bounce = over % (2 * length);
  const bool turned_once = bounce < length;
  if (back)
    v.position = turned_once ? v.start + bounce : v.end - (bounce - length);
  else
    v.position = turned_once ? v.end - bounce : v.start + (bounce - length);
  if (turned_once) v.control ^= GF1_BACKWARDS;
}

bool past_boundary(const Gf1Voice& v, int32_t position, bool back) {
  // The start belongs to the region and the end does not, so the two tests differ.
  return back ? position < v.start : position >= v.end;
}

// One step of the volume ramp: towards the end it is heading for, then stop, jump back or turn.
void ramp_step(Gf1Voice& v) {
  // The bounds are the top eight bits of the 16-bit volume. The increment is shifted by 4 to line
  // up with the twelve bits that index volume_gain, so a rate of 1 moves one table entry a step.
  const int32_t low = v.ramp_start << 8, high = v.ramp_end << 8;
  const int32_t increment = (v.ramp_rate & 0x3F) << 4;
  const bool down = v.ramp_control & GF1_BACKWARDS;
  const int32_t volume = v.volume + (down ? -increment : increment);
  // Only the bound ahead is tested. A volume already beyond it ends the ramp on the next step and
  // is set to the bound, even if that means moving back.
  if (down ? volume > low : volume < high) {
    v.volume = uint16_t(std::clamp(volume, 0, 0xFFFF));
    return;
  }
  if (v.ramp_control & GF1_IRQ_ENABLE) v.ramp_control |= GF1_IRQ_PENDING;
  if (!(v.ramp_control & GF1_LOOP)) {
    v.volume = uint16_t(down ? low : high);
    v.ramp_control |= GF1_STOPPED;
  } else if (v.ramp_control & GF1_BIDIRECTIONAL) {
    v.volume = uint16_t(down ? low : high);
    v.ramp_control ^= GF1_BACKWARDS;
  } else {
    // A one-way loop jumps to the opposite bound: rising from 0x20 to 0x40, a step past 0x4000
    // restarts at 0x2000.
    v.volume = uint16_t(down ? high : low);
  }
}

void ramp_advance(Gf1Voice& v, int samples) {
  // The caller must not pass more samples than are left to wait: the count would wrap below zero
  // and the step would be missed. run_voice limits its spans for this reason.
  v.ramp_wait = uint16_t(v.ramp_wait - samples);
  if (v.ramp_wait != 0) return;
  ramp_step(v);
  v.ramp_wait = ramp_period(v);
}

template <bool WIDE>
int32_t sample_at(const uint8_t* dram, uint32_t address) {
  if constexpr (WIDE) {
    // 16-bit voices address words within their 256 KB bank.
    const uint32_t at = (address & 0xC0000) | ((address & 0x1FFFF) << 1);
    return int16_t(dram[at] | dram[at + 1] << 8);
  } else {
    // Scaled to the 16-bit range, so both widths share the same mixing and gains.
    return int8_t(dram[address]) * 256;
  }
}

template <bool WIDE>
void mix_samples(const uint8_t* dram, Gf1Voice& v, int count, int32_t left, int32_t right, int32_t* mix) {
  // The lowest bit of the frequency register has no effect on the pitch.
  const int32_t step = v.frequency >> 1;
  int32_t position = v.position;
  bool back = v.control & GF1_BACKWARDS;
  for (int i = 0; i < count; ++i) {
    const uint32_t at = uint32_t(position >> GF1_FRACTION_BITS) & ADDRESS_MASK;
    const int32_t s0 = sample_at<WIDE>(dram, at), s1 = sample_at<WIDE>(dram, (at + 1) & ADDRESS_MASK);
    // Interpolates between the sample and the one after it in memory, also at the end of a loop,
    // where the neighbour is not the loop's first sample.
    const int32_t s = s0 + (((s1 - s0) * (position & FRACTION_MASK)) >> GF1_FRACTION_BITS);
    // The largest product, 32768 * 65408, just fits in 32 bits; a larger gain table would overflow
    // here.
    mix[i * 2] += (s * left) >> 16;
    mix[i * 2 + 1] += (s * right) >> 16;
    const int32_t previous = position;
    position += back ? -step : step;
    if (!past_boundary(v, position, back)) continue;
    // The position is kept in a local while the voice runs freely. wave_boundary works on the
    // voice itself, so it is stored before the call, and position and direction are fetched again
    // after it.
    v.position = position;
    wave_boundary(v, previous);
    // wave_boundary has already set the resting position, which the store after the loop would
    // overwrite.
    if (!voice_running(v)) return;
    position = v.position;
    back = v.control & GF1_BACKWARDS;
  }
  v.position = position;
}

// Plays `count` samples of a running voice at its present volume; unheard it just moves on.
void play(const Gf1& g, Gf1Voice& v, int count, int32_t* mix) {
  // The low four bits of the volume are below the table's resolution and only matter to ramps.
  const int32_t gain = volume_gain[v.volume >> 4];
  const int32_t left = gain * pan_left[v.pan] >> 12, right = gain * pan_right[v.pan] >> 12;
  if (!mix || (left == 0 && right == 0)) {
    const int32_t previous = v.position;
    const bool back = v.control & GF1_BACKWARDS;
    // One jump covers the whole span. Boundaries still have to be handled, because an unheard
    // voice must loop, stop and raise its interrupts like any other.
    v.position += (back ? -1 : 1) * (v.frequency >> 1) * count;
    if (past_boundary(v, v.position, back)) wave_boundary(v, previous);
    return;
  }
  if (v.control & GF1_WIDE)
    mix_samples<true>(g.dram.data(), v, count, left, right, mix);
  else
    mix_samples<false>(g.dram.data(), v, count, left, right, mix);
}

// The voice's next `count` samples, in spans between ramp steps (the volume holds in each).
void run_voice(const Gf1& g, Gf1Voice& v, int count, int32_t* mix) {
  for (int done = 0; done < count;) {
    const bool ramping = ramp_running(v);
    if (!ramping && !voice_running(v)) return;
    // A span ends at the next ramp step at the latest. With 20 samples to play, 8 left to wait and
    // a period of 8, the spans are 8, 8 and 4, and 4 samples of waiting carry over to the next
    // call.
    const int span = ramping ? std::min<int>(count - done, v.ramp_wait) : count - done;
    if (voice_running(v)) play(g, v, span, mix ? mix + done * 2 : nullptr);
    // The ramp runs even when the voice is stopped, and comes after play so that the span just
    // played keeps the old volume.
    if (ramping) ramp_advance(v, span);
    done += span;
  }
}

void reset_chip(Gf1& g) {
  // Only the running and pending state is reset; addresses, volumes and the other settings keep
  // their values.
  for (Gf1Voice& v : g.voice) {
    v.control = (v.control | GF1_STOPPED | GF1_STOP) & ~GF1_IRQ_PENDING;
    v.ramp_control = (v.ramp_control | GF1_STOPPED | GF1_STOP) & ~GF1_IRQ_PENDING;
  }
}

// Registers.

uint16_t voice_register(const Gf1& g, const Gf1Voice& v, uint8_t reg) {
  switch (reg) {
    case VOICE_CONTROL: return v.control;
    case FREQUENCY: return v.frequency;
    case START_HIGH: return high_of(v.start);
    case START_LOW: return low_of(v.start);
    case END_HIGH: return high_of(v.end);
    case END_LOW: return low_of(v.end);
    case RAMP_RATE: return v.ramp_rate;
    case RAMP_START: return v.ramp_start;
    case RAMP_END: return v.ramp_end;
    case VOLUME: return v.volume;
    case POSITION_HIGH: return high_of(v.position);
    case POSITION_LOW: return low_of(v.position);
    case PAN: return v.pan;
    case RAMP_CONTROL: return v.ramp_control;
    case ACTIVE_VOICES: return g.active_voices;
    default: return 0;
  }
}

// A register's present value under its write number (what a byte lane write merges with).
uint16_t register_value(const Gf1& g, uint8_t reg) {
  if (reg < 0x10) return voice_register(g, g.voice[g.voice_select], reg);
  switch (reg) {
    case DMA_CONTROL: return g.dma_control;
    case DMA_ADDRESS: return g.dma_address;
    case DRAM_LOW: return uint16_t(g.dram_address);
    case DRAM_HIGH: return uint16_t(g.dram_address >> 16);
    case TIMER_CONTROL: return g.timer_control;
    case TIMER1: return g.timer1;
    case TIMER2: return g.timer2;
    case SAMPLE_RATE: return g.sample_rate;
    case SAMPLE_CONTROL: return g.sample_control;
    case JOYSTICK_TRIM: return g.joystick_trim;
    case RESET: return g.reset;
    default: return 0;
  }
}

// Register 0x8F: the lowest voice with a pending cause; reading it clears that voice's causes.
uint8_t take_irq_source(Gf1& g) {
  for (int i = 0; i < GF1_VOICES; ++i) {
    Gf1Voice& v = g.voice[i];
    const bool wave = v.control & GF1_IRQ_PENDING, ramp = v.ramp_control & GF1_IRQ_PENDING;
    if (!wave && !ramp) continue;
    v.control &= ~GF1_IRQ_PENDING;
    v.ramp_control &= ~GF1_IRQ_PENDING;
    // The two cause bits are active low: voice 5 with only a ramp pending gives 0xA5, and with
    // both causes 0x25. Programs can read again until NO_IRQ_SOURCE comes back to serve several
    // voices.
    return uint8_t(0x20 | i | (wave ? 0 : 0x80) | (ramp ? 0 : 0x40));
  }
  return NO_IRQ_SOURCE;
}

uint16_t read_register(Gf1& g, uint8_t reg, bool acknowledge) {
  // Without acknowledgement no cause is shown or cleared, so a read of the low data port can't
  // lose an interrupt.
  if (reg == (READ | IRQ_SOURCE)) return acknowledge ? take_irq_source(g) : NO_IRQ_SOURCE;
  if (reg >= READ && reg < (READ | 0x10)) return register_value(g, uint8_t(reg & 0x0F));
  if (reg >= DMA_CONTROL && reg <= RESET) return register_value(g, reg);
  return 0;
}

void write_voice(Gf1& g, Gf1Voice& v, uint8_t reg, uint16_t value, uint64_t now) {
  switch (reg) {
    case VOICE_CONTROL: v.control = control_written(v.control, value); return;
    case FREQUENCY: v.frequency = value; return;
    case START_HIGH: v.start = with_high(v.start, value); return;
    case START_LOW: v.start = with_low(v.start, value); return;
    case END_HIGH: v.end = with_high(v.end, value); return;
    case END_LOW: v.end = with_low(v.end, value); return;
    case RAMP_RATE: v.ramp_rate = uint8_t(value); return;
    case RAMP_START: v.ramp_start = uint8_t(value); return;
    case RAMP_END: v.ramp_end = uint8_t(value); return;
    case VOLUME: v.volume = value; return;
    case POSITION_HIGH: v.position = with_high(v.position, value); return;
    case POSITION_LOW: v.position = with_low(v.position, value); return;
    // The mask also keeps the value within the 16 entries of the pan tables.
    case PAN: v.pan = uint8_t(value & 0x0F); return;
    case RAMP_CONTROL: {
      const bool was_running = ramp_running(v);
      v.ramp_control = control_written(v.ramp_control, value);
      // The wait starts over only when the ramp goes from stopped to running. Rewriting the
      // control during a ramp leaves its timing alone.
      if (!was_running && ramp_running(v)) v.ramp_wait = ramp_period(v);
      return;
    }
    case ACTIVE_VOICES:
      // Reached through a voice register number but held once for the chip. The top two bits read
      // back as ones.
      g.active_voices = uint8_t(value | 0xC0);
      // The voice clock is shared among the active voices, so more voices mean a lower output
      // rate, and the mixer must be told.
      mixer_set_rate(*g.mixer, g.source, GF1_VOICE_CLOCK, uint32_t(gf1_voice_count(g)), now);
      return;
    default: return;
  }
}

void write_register(Gf1& g, uint8_t reg, uint16_t value, uint64_t now) {
  catch_up(g, now);
  if (reg < 0x10) {
    write_voice(g, g.voice[g.voice_select], reg, value, now);
    return;
  }
  switch (reg) {
    case DMA_CONTROL: g.dma_control = uint8_t(value); return;
    case DMA_ADDRESS: g.dma_address = value; return;
    case DRAM_LOW: g.dram_address = (g.dram_address & 0xF0000) | value; return;
    case DRAM_HIGH: g.dram_address = (g.dram_address & 0xFFFF) | uint32_t(value & 0x0F) << 16; return;
    case TIMER_CONTROL: g.timer_control = uint8_t(value); return;
    case TIMER1: g.timer1 = uint8_t(value); return;
    case TIMER2: g.timer2 = uint8_t(value); return;
    case SAMPLE_RATE: g.sample_rate = uint8_t(value); return;
    case SAMPLE_CONTROL: g.sample_control = uint8_t(value); return;
    case JOYSTICK_TRIM: g.joystick_trim = uint8_t(value); return;
    case RESET:
      g.reset = uint8_t(value & 0x07);
      // Any write with the run bit clear stops the voices again; setting the bit later does not
      // restart them, as their stop bits stay set.
      if (!(g.reset & RESET_RUN)) reset_chip(g);
      return;
    default: return;
  }
}

// 8-bit registers take their value on the high data port; 16-bit ones take each byte on its own port.
void write_data_byte(Gf1& g, bool high, uint8_t value, uint64_t now) {
  const uint8_t reg = g.register_select;
  if (!is_word_register(reg)) {
    // A byte written to the low port of an 8-bit register is ignored, so a word write changes the
    // register once.
    if (high) write_register(g, reg, value, now);
    return;
  }
  const uint16_t old = register_value(g, reg);
  // Each byte takes effect at once. With the frequency at 0x0400, a low byte of 0x34 makes it
  // 0x0434, and a high byte of 0x12 then makes it 0x1234.
  write_register(g, reg, high ? uint16_t((old & 0x00FF) | value << 8) : uint16_t((old & 0xFF00) | value), now);
}

uint8_t read_data_byte(Gf1& g, bool high, uint64_t now) {
  catch_up(g, now);
  const uint8_t reg = g.register_select;
  if (!is_word_register(uint8_t(reg & ~READ)) || reg == (READ | IRQ_SOURCE))
    return uint8_t(read_register(g, reg, high));  // 8-bit: the high port reads (and acknowledges)
  const uint16_t value = read_register(g, reg, false);
  // Each port read builds the whole value and picks its half, so the halves match when both are
  // read at the same moment, as gf1_read_word does.
  return uint8_t(high ? value >> 8 : value);
}

uint8_t irq_status(const Gf1& g) {
  uint8_t status = 0;
  for (const Gf1Voice& v : g.voice) {
    if (v.control & GF1_IRQ_PENDING) status |= STATUS_WAVE_IRQ;
    if (v.ramp_control & GF1_IRQ_PENDING) status |= STATUS_RAMP_IRQ;
  }
  return status;
}

uint8_t gf1_read(void* context, uint16_t port, uint64_t now) {
  Gf1& g = *static_cast<Gf1*>(context);
  switch (uint16_t(port - g.base)) {
    // The voices must be brought up to now first, or a boundary already passed would not show in
    // the status. Reading it clears nothing.
    case IRQ_STATUS: catch_up(g, now); return irq_status(g);
    // The transmitter reports empty unless both reset bits are set, so a program that waits to
    // send goes on; the byte itself is dropped.
    case MIDI_CONTROL: return (g.midi_control & MIDI_RESET) == MIDI_RESET ? 0 : MIDI_TRANSMIT_EMPTY;
    case VOICE_SELECT: return g.voice_select;
    case REGISTER_SELECT: return g.register_select;
    case DATA_LOW: return read_data_byte(g, false, now);
    case DATA_HIGH: return read_data_byte(g, true, now);
    case DRAM_DATA: {
      const uint32_t at = g.dram_address & ADDRESS_MASK;
      // The address does not move on by itself, here or on writes: a program sets it for each
      // byte.
      return at < g.dram_size ? g.dram[at] : 0;
    }
    default: return 0xFF;
  }
}

void gf1_write(void* context, uint16_t port, uint8_t value, uint64_t now) {
  Gf1& g = *static_cast<Gf1*>(context);
  switch (uint16_t(port - g.base)) {
    // This register can mute the output, so the sound before the write is made first.
    case MIX_CONTROL: catch_up(g, now); g.mix_control = value; return;
    // One port serves two latches, and bit 6 of the mix control chooses which.
    case IRQ_DMA_CONTROL: (g.mix_control & MIX_SELECT_IRQ ? g.irq_latch : g.dma_latch) = value; return;
    case REGISTER_CONTROL: g.register_control = value; return;
    case MIDI_CONTROL: g.midi_control = value; return;
    case MIDI_DATA: return;
    // The mask keeps the number a valid index into the voices, which needs GF1_VOICES to be a
    // power of two.
    case VOICE_SELECT: g.voice_select = value & (GF1_VOICES - 1); return;
    case REGISTER_SELECT: g.register_select = value; return;
    case DATA_LOW: write_data_byte(g, false, value, now); return;
    case DATA_HIGH: write_data_byte(g, true, value, now); return;
    case DRAM_DATA: {
      const uint32_t at = g.dram_address & ADDRESS_MASK;
      if (at >= g.dram_size) return;
      catch_up(g, now);  // the voices may be playing what changes
      g.dram[at] = value;
      return;
    }
    default: return;
  }
}

// A 16-bit access is the two byte accesses in one bus cycle.
uint16_t gf1_read_word(void* context, uint16_t port, uint64_t now) {
  // A statement of its own fixes the order, since the operands of | may be evaluated either way
  // round and reading the high data port can acknowledge an interrupt.
  const uint8_t low = gf1_read(context, port, now);
  return uint16_t(low | gf1_read(context, uint16_t(port + 1), now) << 8);
}

void gf1_write_word(void* context, uint16_t port, uint16_t value, uint64_t now) {
  // The low byte must go first: a word written at REGISTER_SELECT selects the register and then
  // sends its high byte to the low data port of that register.
  gf1_write(context, port, uint8_t(value), now);
  gf1_write(context, uint16_t(port + 1), uint8_t(value >> 8), now);
}

// A chip held in reset plays nothing and moves nothing.
bool gf1_silent(const void* context) { return !(static_cast<const Gf1*>(context)->reset & RESET_RUN); }

}  // namespace

int gf1_voice_count(const Gf1& gf1) { return std::max((gf1.active_voices & 0x1F) + 1, GF1_MIN_VOICES); }

void gf1_render(void* context, uint64_t, int count, int16_t* out) {
  Gf1& g = *static_cast<Gf1*>(context);
  const bool running = g.reset & RESET_RUN;
  // Sound needs the run and DAC bits set and the output not switched off. A running chip that
  // isn't heard passes a null mix, so its voices move without being mixed.
  const bool heard = running && (g.reset & RESET_DAC) && !(g.mix_control & MIX_OUTPUT_OFF);
  const int voices = gf1_voice_count(g);
  while (count > 0) {
    // The mix buffer limits a pass to GF1_CHUNK frames. It is cleared even when nothing plays, so
    // that a chip in reset gives silence.
    const int n = std::min(count, GF1_CHUNK);
    std::fill_n(g.mix, n * 2, 0);
    if (running)
      for (int i = 0; i < voices; ++i) run_voice(g, g.voice[i], n, heard ? g.mix : nullptr);
    mixer_clip(g.mix, size_t(n) * 2, out);
    out += n * 2;
    count -= n;
  }
}

void gf1_install(Pc& pc, uint16_t base, uint32_t dram_bytes) {
  Gf1& g = pc.gf1;
  g.mixer = &pc.mixer;
  g.base = base;
  // The size fitted limits what the ports can reach: beyond it writes are dropped and reads give
  // zero, which is how a program can measure the memory.
  g.dram_size = std::min(dram_bytes, GF1_ADDRESS_SPACE);
  // The whole address space is allocated whatever the size fitted, so voices need only mask their
  // addresses to stay inside it. Memory that isn't fitted stays zero.
  g.dram.assign(GF1_ADDRESS_SPACE, 0);
  g.source = mixer_add_source(pc.mixer, GF1_VOICE_CLOCK, uint32_t(gf1_voice_count(g)), gf1_render, &g, BUS_DIRECT);
  mixer_set_silence_check(pc.mixer, g.source, gf1_silent);
  // Two blocks of ports: base + 0x010 .. base + 0x0FF belong to other cards.
  for (const uint16_t first : {MIX_CONTROL, MIDI_CONTROL}) {
    // The first block ends at offset 0x00F and the second at 0x107; only the second has a nonzero
    // offset, which picks the length.
    pc.attach({.first = uint16_t(base + first), .last = uint16_t(base + first + (first ? 0x07 : 0x0F)),
               .context = &g, .read = gf1_read, .write = gf1_write, .read_word = gf1_read_word,
               .write_word = gf1_write_word});
  }
}
