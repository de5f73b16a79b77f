#include "pc/opl.h"

#include <algorithm>

#include "pc/clock.h"
#include "pc/mixer.h"
#include "pc/pc.h"

#include <adplug/woodyopl.h>

namespace {

constexpr uint32_t NATIVE_RATE = 49716;  // one step of the chip a sample
constexpr uint16_t TIMER1 = 0x02, TIMER2 = 0x03, TIMER_CONTROL = 0x04, TEST = 0x01;
constexpr uint16_t KEY_REGISTERS = 0xB0;
constexpr uint16_t WAVEFORM_FIRST = 0xE0, WAVEFORM_LAST = 0xF5;
constexpr uint8_t WAVEFORM_SELECT = 0x20;  // register 1 on an OPL2
constexpr uint8_t RESET_FLAGS = 0x80, MASK_TIMER1 = 0x40, MASK_TIMER2 = 0x20;
constexpr uint64_t IDLE_CHECK = 16;        // samples between looks for silence

constexpr uint32_t tick_clocks[2] = {OPL_TIMER1_CLOCKS, OPL_TIMER2_CLOCKS};

uint64_t period(const OplTimer& t, int which) { return uint64_t(256 - t.preset) * tick_clocks[which]; }

// Counts the overflows up to `now`: the flag goes up unless masked, and each overflow reloads
// the counter from the preset as it is then.
void timer_sync(OplTimer& t, int which, uint64_t now) {
  if (!t.running || now < t.next_overflow) return;
  if (!t.masked) t.expired = true;
  const uint64_t p = period(t, which);
  t.next_overflow += ((now - t.next_overflow) / p + 1) * p;
}

void timer_start(OplTimer& t, int which, bool on, uint64_t now) {
  if (on && !t.running) t.next_overflow = now + period(t, which);
  t.running = on;
}

void write_timer_control(Opl& opl, uint8_t value, uint64_t now) {
  if (value & RESET_FLAGS) {  // the other bits are not looked at
    opl.timer[0].expired = opl.timer[1].expired = false;
    return;
  }
  opl.timer[0].masked = value & MASK_TIMER1;
  opl.timer[1].masked = value & MASK_TIMER2;
  for (int i = 0; i < 2; ++i) {
    OplTimer& t = opl.timer[i];
    if (t.masked) t.expired = false;
    timer_start(t, i, value & (1 << i), now);
  }
}

// Everything the chip has made up to now was made with the registers as they were. Only the
// key registers (0xB0-0xB8 and the rhythm keys in 0xBD, in either bank) can make a silent
// chip sound again: with every key up and every envelope run out, nothing else is heard.
void chip_write(Opl& opl, uint16_t reg, uint8_t value, uint64_t now) {
  if (opl.mixer) mixer_catch_up(*opl.mixer, opl.source, now);
  opl.chip->adlib_write(reg, value);
  if ((reg & 0xF0) == KEY_REGISTERS) opl.sounding = true;  // until the render finds silence
}

// An OPL2 plays sine on every slot until register 1 enables the other three waveforms.
uint8_t opl2_waveform(const Opl& opl, uint16_t reg) {
  return opl.waveform_select ? opl.waveform[reg - WAVEFORM_FIRST] & 3 : 0;
}

void write_opl2(Opl& opl, uint16_t reg, uint8_t value, uint64_t now) {
  if (reg >= WAVEFORM_FIRST && reg <= WAVEFORM_LAST) {
    opl.waveform[reg - WAVEFORM_FIRST] = value;
    chip_write(opl, reg, opl2_waveform(opl, reg), now);
    return;
  }
  if (reg != TEST) {
    chip_write(opl, reg, value, now);
    return;
  }
  const bool select = value & WAVEFORM_SELECT;
  if (select == opl.waveform_select) return;
  opl.waveform_select = select;
  for (uint16_t r = WAVEFORM_FIRST; r <= WAVEFORM_LAST; ++r) chip_write(opl, r, opl2_waveform(opl, r), now);
}

void write_register(Opl& opl, uint16_t reg, uint8_t value, uint64_t now) {
  if (reg == TIMER1 || reg == TIMER2 || reg == TIMER_CONTROL) {
    for (int i = 0; i < 2; ++i) timer_sync(opl.timer[i], i, now);
    if (reg == TIMER_CONTROL) write_timer_control(opl, value, now);
    else opl.timer[reg - TIMER1].preset = value;  // a running count reloads it at overflow
    return;
  }
  if (opl.model == OplModel::OPL2) write_opl2(opl, reg, value, now);
  else chip_write(opl, reg, value, now);
}

uint8_t status(Opl& opl, uint64_t now) {
  uint8_t s = opl.model == OplModel::OPL2 ? OPL2_STATUS_BITS : 0;
  for (int i = 0; i < 2; ++i) timer_sync(opl.timer[i], i, now);
  if (opl.timer[0].expired) s |= OPL_STATUS_TIMER1 | OPL_STATUS_IRQ;
  if (opl.timer[1].expired) s |= OPL_STATUS_TIMER2 | OPL_STATUS_IRQ;
  return s;
}

// No key is down and every envelope has run out: nothing more can be heard until a write.
// The chip's own envelopes end 96 dB down; the emulator's releases run on further, unheard.
bool silent(const OPLChipClass& chip) {
  constexpr double ENVELOPE_FLOOR = 1.6e-5;
  return std::all_of(std::begin(chip.op), std::end(chip.op), [](const op_type& o) {
    return o.op_state == OF_TYPE_OFF || (o.op_state == OF_TYPE_REL && o.amp < ENVELOPE_FLOOR);
  });
}

bool opl_silent(const void* context) { return !static_cast<const Opl*>(context)->sounding; }

uint8_t port_read(void* context, uint16_t port, uint64_t now) {
  return opl_read(*static_cast<Opl*>(context), port, now);
}

void port_write(void* context, uint16_t port, uint8_t value, uint64_t now) {
  opl_write(*static_cast<Opl*>(context), port, value, now);
}

}  // namespace

void OplChipDelete::operator()(OPLChipClass* chip) const { delete chip; }

void opl_reset(Opl& opl, OplModel model) {
  if (!opl.chip) opl.chip.reset(new OPLChipClass{});
  opl.chip->adlib_init(NATIVE_RATE, 2, 2);
  opl.model = model;
  opl.address = 0;
  for (OplTimer& t : opl.timer) t = OplTimer{};
  std::fill(std::begin(opl.waveform), std::end(opl.waveform), uint8_t{0});
  opl.waveform_select = false;
  opl.sounding = false;
}

void opl_install(Pc& pc, OplModel model) {
  Opl& opl = pc.opl;
  if (opl.mixer) mixer_catch_up(*opl.mixer, opl.source, pc.now());
  opl_reset(opl, model);
  if (opl.mixer) return;
  opl.mixer = &pc.mixer;
  opl.source = mixer_add_source(pc.mixer, PIT_HZ, OPL_CLOCKS_PER_SAMPLE, opl_render, &opl, BUS_FM);
  mixer_set_silence_check(pc.mixer, opl.source, opl_silent);
  PortDevice d;
  d.first = OPL_PORT;
  d.last = OPL_PORT + 3;
  d.context = &opl;
  d.read = port_read;
  d.write = port_write;
  pc.attach(d);
}

uint8_t opl_read(Opl& opl, uint16_t port, uint64_t now) {
  const bool bank1 = port & 2;
  if (port & 1 || (bank1 && opl.model == OplModel::OPL2)) return 0xFF;  // nothing drives the bus
  return status(opl, now);
}

void opl_write(Opl& opl, uint16_t port, uint8_t value, uint64_t now) {
  const bool bank1 = port & 2;
  if (bank1 && opl.model == OplModel::OPL2) return;  // an OPL2 card decodes two ports only
  if (port & 1) {
    write_register(opl, opl.address, value, now);
    return;
  }
  opl.address = uint16_t(bank1 ? 0x100 | value : value);
}

void opl_render(void* context, uint64_t first, int count, int16_t* out) {
  Opl& opl = *static_cast<Opl*>(context);
  // Made in runs up to the next look for silence, on fixed sample numbers, so that how the
  // mixer cuts its calls changes nothing.
  for (int i = 0; i < count;) {
    if (!opl.sounding) {
      std::fill(out + i * 2, out + count * 2, int16_t{0});
      return;
    }
    const uint64_t at = first + uint64_t(i);
    const int run = int(std::min<uint64_t>(IDLE_CHECK - at % IDLE_CHECK, uint64_t(count - i)));
    opl.chip->adlib_getsample(out + i * 2, run);
    opl.synthesised += uint64_t(run);
    i += run;
    if ((at + uint64_t(run)) % IDLE_CHECK == 0 && silent(*opl.chip)) opl.sounding = false;
  }
}
