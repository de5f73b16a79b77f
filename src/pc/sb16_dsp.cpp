#include "pc/sb16_dsp.h"

#include <algorithm>
#include <cstring>

#include "pc/dma.h"
#include "pc/mixer.h"
#include "pc/pc.h"
#include "pc/pic.h"

namespace {

constexpr uint64_t BUSY_CLOCKS = 4;     // ~3 us after each write
constexpr uint64_t RESET_CLOCKS = 120;  // ~100 us until the ready byte
constexpr uint32_t RATE_MIN = 4000, RATE_MAX = 48000;
constexpr int CHUNK_FRAMES = 256;  // rendered through a stack buffer of this many frames

enum DspCommand : uint8_t {
  DIRECT_OUTPUT = 0x10, SINGLE_8 = 0x14, AUTO_8 = 0x1C, TIME_CONSTANT = 0x40, OUTPUT_RATE = 0x41,
  INPUT_RATE = 0x42, BLOCK_SIZE = 0x48, HIGH_SPEED_AUTO = 0x90, HIGH_SPEED_SINGLE = 0x91,
  PROGRAM_16 = 0xB0, PROGRAM_8 = 0xC0, PROGRAM_LAST = 0xCF, HALT_8 = 0xD0, SPEAKER_ON = 0xD1,
  SPEAKER_OFF = 0xD3, CONTINUE_8 = 0xD4, HALT_16 = 0xD5, CONTINUE_16 = 0xD6, SPEAKER_STATUS = 0xD8,
  EXIT_AUTO_16 = 0xD9, EXIT_AUTO_8 = 0xDA, IDENTIFY = 0xE0, VERSION = 0xE1, WRITE_TEST = 0xE4,
  READ_TEST = 0xE8, IRQ_TEST_8 = 0xF2, IRQ_TEST_16 = 0xF3
};

// The commands known, their parameter bytes and the first version that has them.
constexpr struct {
  uint8_t command, params;
  uint16_t since;
} dsp_commands[] = {
    {DIRECT_OUTPUT, 1, 0x100},     {SINGLE_8, 2, 0x100},       {AUTO_8, 0, 0x200},
    {TIME_CONSTANT, 1, 0x100},     {OUTPUT_RATE, 2, 0x400},    {INPUT_RATE, 2, 0x400},
    {BLOCK_SIZE, 2, 0x200},        {HIGH_SPEED_AUTO, 0, 0x201}, {HIGH_SPEED_SINGLE, 0, 0x201},
    {HALT_8, 0, 0x100},            {SPEAKER_ON, 0, 0x100},     {SPEAKER_OFF, 0, 0x100},
    {CONTINUE_8, 0, 0x100},        {HALT_16, 0, 0x400},        {CONTINUE_16, 0, 0x400},
    {SPEAKER_STATUS, 0, 0x200},    {EXIT_AUTO_16, 0, 0x400},   {EXIT_AUTO_8, 0, 0x200},
    {IDENTIFY, 1, 0x200},          {VERSION, 0, 0x100},        {WRITE_TEST, 1, 0x200},
    {READ_TEST, 0, 0x200},         {IRQ_TEST_8, 0, 0x100},     {IRQ_TEST_16, 0, 0x400},
};

// Mode byte of the 0xB0-0xCF commands.
constexpr uint8_t MODE_SIGNED = 0x10, MODE_STEREO = 0x20;
// Their command bits.
constexpr uint8_t PROGRAM_INPUT = 0x08, PROGRAM_AUTO_INIT = 0x04;

// Parameter bytes of a command, -1 when this version does not know it.
int params_of(uint16_t version, uint8_t command) {
  if (command >= PROGRAM_16 && command <= PROGRAM_LAST) return version >= 0x400 ? 3 : -1;
  for (const auto& c : dsp_commands)
    if (c.command == command) return version >= c.since ? c.params : -1;
  return -1;
}

void catch_up(SbDsp& d, uint64_t now) { mixer_catch_up(*d.mixer, d.source, now); }

void queue_reply(SbDsp& d, uint8_t value) {
  if (d.reply_count == int(sizeof d.reply)) return;  // a reader that never reads loses the rest
  d.reply[(d.reply_head + d.reply_count) % int(sizeof d.reply)] = value;
  ++d.reply_count;
}

void raise(SbDsp& d, bool sixteen) {
  const bool line_was_high = d.irq8 || d.irq16;
  (sixteen ? d.irq16 : d.irq8) = true;
  if (!line_was_high) pic_raise(*d.pic, d.irq);  // an edge only when the line goes up
}

void set_rate(SbDsp& d, uint32_t num, uint32_t den, uint64_t now) {
  d.rate_num = num;
  d.rate_den = den;
  mixer_set_rate(*d.mixer, d.source, num, den, now);
}

void stop(SbDsp& d, uint64_t now) {
  catch_up(d, now);
  d.transfer.running = false;
}

void start(SbDsp& d, SbTransfer t, uint32_t values, uint64_t now) {
  catch_up(d, now);  // the samples before this command keep what was playing
  t.channel = t.sixteen ? d.dma16 : d.dma8;
  t.running = true;
  t.block = std::max<uint32_t>(1, t.stereo ? values / 2 : values);
  t.left = t.block;
  d.transfer = t;
}

// 0xB0-0xCF: 16-bit (0xBx) or 8-bit (0xCx), single or auto-initialised, mono or stereo.
void program(SbDsp& d, uint64_t now) {
  if (d.command & PROGRAM_INPUT) return;  // recording: nothing to record from
  SbTransfer t;
  t.sixteen = d.command < PROGRAM_8;
  t.auto_init = d.command & PROGRAM_AUTO_INIT;
  t.is_signed = d.params[0] & MODE_SIGNED;
  t.stereo = d.params[0] & MODE_STEREO;
  start(d, t, uint32_t(d.params[1] | d.params[2] << 8) + 1, now);
}

// Starts an 8-bit unsigned mono transfer of the older kind.
void start_8(SbDsp& d, bool auto_init, bool high_speed, uint32_t values, uint64_t now) {
  SbTransfer t;
  t.auto_init = auto_init;
  t.high_speed = high_speed;
  start(d, t, values, now);
}

void halt(SbDsp& d, bool sixteen, bool halted, uint64_t now) {
  SbTransfer& t = d.transfer;
  if (!t.running || t.sixteen != sixteen) return;
  catch_up(d, now);
  t.halted = halted;
}

void exit_auto_init(SbDsp& d, bool sixteen, uint64_t now) {
  if (!d.transfer.running || d.transfer.sixteen != sixteen) return;
  catch_up(d, now);
  d.transfer.auto_init = false;  // ends with the current block
}

void set_speaker(SbDsp& d, bool on, uint64_t now) {
  catch_up(d, now);
  d.speaker = on;
}

void execute(SbDsp& d, uint64_t now) {
  const uint8_t* p = d.params;
  const uint16_t word = uint16_t(p[0] | p[1] << 8);
  switch (d.command) {
    case SINGLE_8: start_8(d, false, false, uint32_t(word) + 1, now); return;
    case AUTO_8: start_8(d, true, false, uint32_t(d.block_size) + 1, now); return;
    case HIGH_SPEED_AUTO: start_8(d, true, true, uint32_t(d.block_size) + 1, now); return;
    case HIGH_SPEED_SINGLE: start_8(d, false, true, uint32_t(d.block_size) + 1, now); return;
    case TIME_CONSTANT: set_rate(d, 1000000, 256u - p[0], now); return;
    case OUTPUT_RATE:
    case INPUT_RATE: set_rate(d, std::clamp<uint32_t>(uint32_t(p[0] << 8 | p[1]), RATE_MIN, RATE_MAX), 1, now); return;
    case BLOCK_SIZE: d.block_size = word; return;
    case HALT_8: halt(d, false, true, now); return;
    case CONTINUE_8: halt(d, false, false, now); return;
    case HALT_16: halt(d, true, true, now); return;
    case CONTINUE_16: halt(d, true, false, now); return;
    case EXIT_AUTO_8: exit_auto_init(d, false, now); return;
    case EXIT_AUTO_16: exit_auto_init(d, true, now); return;
    case SPEAKER_ON: set_speaker(d, true, now); return;
    case SPEAKER_OFF: set_speaker(d, false, now); return;
    case SPEAKER_STATUS: queue_reply(d, d.speaker ? 0xFF : 0x00); return;
    case IDENTIFY: queue_reply(d, uint8_t(~p[0])); return;
    case VERSION:
      queue_reply(d, uint8_t(d.version >> 8));
      queue_reply(d, uint8_t(d.version));
      return;
    case WRITE_TEST: d.test_register = p[0]; return;
    case READ_TEST: queue_reply(d, d.test_register); return;
    case IRQ_TEST_8: raise(d, false); return;
    case IRQ_TEST_16: raise(d, true); return;
    default:
      if (d.command >= PROGRAM_16 && d.command <= PROGRAM_LAST) program(d, now);
      return;  // DIRECT_OUTPUT: the one-sample output is not played
  }
}

// The older DSPs run high-speed transfers without listening to commands.
bool deaf(const SbDsp& d) { return d.version < 0x400 && d.transfer.running && d.transfer.high_speed; }

// Samples as stereo frames, by format.
void convert(const SbTransfer& t, const uint8_t* in, int frames, int16_t* out) {
  const int values = t.stereo ? frames * 2 : frames;
  int16_t* v = t.stereo ? out : out + frames;  // mono: convert to the upper half, then spread
  if (t.sixteen) {
    const uint16_t flip = t.is_signed ? 0 : 0x8000;
    for (int i = 0; i < values; ++i) v[i] = int16_t(uint16_t(in[i * 2] | in[i * 2 + 1] << 8) ^ flip);
  } else {
    const uint8_t flip = t.is_signed ? 0 : 0x80;
    for (int i = 0; i < values; ++i) v[i] = int16_t(uint16_t(uint8_t(in[i] ^ flip)) << 8);
  }
  if (t.stereo) return;
  for (int i = 0; i < frames; ++i) out[i * 2] = out[i * 2 + 1] = v[i];
}

void block_end(SbDsp& d) {
  SbTransfer& t = d.transfer;
  raise(d, t.sixteen);
  if (t.auto_init)
    t.left = t.block;
  else
    t.running = false;
}

// Plays up to `count` frames of the transfer; returns the frames made (fewer when it ends
// or its DMA channel gives no more data).
int play(SbDsp& d, int count, int16_t* out) {
  SbTransfer& t = d.transfer;
  const int frame_bytes = (t.sixteen ? 2 : 1) * (t.stereo ? 2 : 1);
  uint8_t data[CHUNK_FRAMES * 4];
  int done = 0;
  while (done < count && t.running && !t.halted) {
    const int wanted = int(std::min<uint32_t>({uint32_t(count - done), t.left, CHUNK_FRAMES}));
    const int frames = int(dma_read(*d.dma, t.channel, data, size_t(wanted * frame_bytes)) / size_t(frame_bytes));
    if (d.speaker)
      convert(t, data, frames, out + done * 2);
    else
      std::memset(out + done * 2, 0, size_t(frames) * 4);
    done += frames;
    t.left -= uint32_t(frames);
    if (t.left == 0) block_end(d);
    if (frames < wanted) break;  // starved: the DSP waits for its data
  }
  return done;
}

// No transfer plays: the output is silence and rendering it changes nothing.
bool sb_dsp_idle(const void* context) {
  const SbTransfer& t = static_cast<const SbDsp*>(context)->transfer;
  return !t.running || t.halted;
}

}  // namespace

void sb_dsp_attach(SbDsp& dsp, Mixer& mixer, Dma& dma, Pic& pic, uint64_t now) {
  dsp.mixer = &mixer;
  dsp.dma = &dma;
  dsp.pic = &pic;
  if (dsp.source < 0)
    dsp.source = mixer_add_source(mixer, dsp.rate_num, dsp.rate_den, sb_dsp_render, &dsp, BUS_VOICE);
  else
    mixer_set_rate(mixer, dsp.source, dsp.rate_num, dsp.rate_den, now);
  mixer_set_silence_check(mixer, dsp.source, sb_dsp_idle, true);
  dma_connect(dma, dsp.dma8, sb_dsp_sync, &dsp);
  dma_connect(dma, dsp.dma16, sb_dsp_sync, &dsp);
}

void sb_dsp_write_reset(SbDsp& d, uint8_t value, uint64_t now) {
  const bool high = value & 1;
  if (high == d.in_reset) return;
  d.in_reset = high;
  if (high) {
    stop(d, now);
    d.speaker = false;
    d.irq8 = d.irq16 = false;
    d.params_wanted = 0;
    d.reply_count = 0;
    return;
  }
  queue_reply(d, DSP_READY);
  d.ready_at = now + RESET_CLOCKS;
}

void sb_dsp_write(SbDsp& d, uint8_t value, uint64_t now) {
  d.busy_until = now + BUSY_CLOCKS;
  if (d.in_reset || deaf(d)) return;
  if (d.params_wanted > 0) {
    d.params[d.params_got++] = value;
    if (d.params_got < d.params_wanted) return;
    d.params_wanted = 0;
    execute(d, now);
    return;
  }
  const int params = params_of(d.version, value);
  if (params < 0) return;  // unknown to this version: ignored
  d.command = value;
  d.params_got = 0;
  d.params_wanted = params;
  if (params == 0) execute(d, now);
}

uint8_t sb_dsp_write_status(const SbDsp& d, uint64_t now) {
  return now < d.busy_until || d.in_reset ? 0xFF : 0x7F;
}

uint8_t sb_dsp_read_data(SbDsp& d, uint64_t now) {
  if (d.reply_count == 0 || now < d.ready_at) return d.last_read;
  d.last_read = d.reply[d.reply_head];
  d.reply_head = (d.reply_head + 1) % int(sizeof d.reply);
  --d.reply_count;
  return d.last_read;
}

uint8_t sb_dsp_read_status(SbDsp& d, uint64_t now) {
  d.irq8 = false;
  return d.reply_count > 0 && now >= d.ready_at ? 0xFF : 0x7F;
}

uint8_t sb_dsp_acknowledge16(SbDsp& d) {
  d.irq16 = false;
  return 0xFF;
}

void sb_dsp_update(SbDsp& d, uint64_t now) {
  if (now >= sb_dsp_next_event(d)) catch_up(d, now);
}

uint64_t sb_dsp_next_event(const SbDsp& d) {
  const SbTransfer& t = d.transfer;
  if (!t.running || t.halted || !dma_ready(*d.dma, t.channel)) return NO_EVENT;
  const uint64_t next = d.mixer->sources[size_t(d.source)].rendered;
  return mixer_sample_clock(*d.mixer, d.source, next + t.left - 1);
}

void sb_dsp_sync(void* context, uint64_t now) {
  SbDsp& d = *static_cast<SbDsp*>(context);
  if (d.transfer.running && !d.transfer.halted) catch_up(d, now);
}

void sb_dsp_render(void* context, uint64_t, int count, int16_t* out) {
  SbDsp& d = *static_cast<SbDsp*>(context);
  const int done = play(d, count, out);
  std::memset(out + done * 2, 0, size_t(count - done) * 4);
}
