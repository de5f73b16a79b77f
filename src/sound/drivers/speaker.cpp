#include "sound/drivers/speaker.h"

#include "machine/machine.h"
#include "sound/fmpac.h"

namespace {

constexpr int HIGHEST_FREQUENCY = 10000;  // Hz the speaker still plays
constexpr uint32_t TIMER_HZ = 1192380;
constexpr uint8_t CHANNEL2_SQUARE_WAVE = 0xB6;

SpeakerState& state(Machine& m) { return m.sound.speaker; }

bool noise_channel(int channel) { return channel >= 3 && channel <= 5; }

// The divisor of the first listed channel that is audible, 0 when none is.
uint16_t wanted_divisor(const Machine& m, const SpeakerState& s) {
  if (!s.common.sound_on || !s.common.playing) return 0;
  for (int entry : m.settings.speakerchannels) {
    const int c = entry - 1;
    if (c < 0 || c >= SOUND_CHANNELS) continue;
    if (s.too_high[c] || s.volume[c] == 0 || !s.enabled[c]) continue;
    return s.frequency[c] ? uint16_t(TIMER_HZ / uint32_t(s.frequency[c])) : 0;
  }
  return 0;
}

void update(Machine& m) {
  SpeakerState& s = state(m);
  const uint16_t divisor = wanted_divisor(m, s);
  if (divisor == s.last_divisor || !m.platform) return;
  Platform& pc = *m.platform;
  if (divisor) {
    s.in_use = true;
    pc.outb(0x43, CHANNEL2_SQUARE_WAVE);
    pc.outb(0x42, uint8_t(divisor & 0xFF));
    pc.outb(0x42, uint8_t(divisor >> 8));
    if (s.last_divisor == 0) pc.outb(0x61, uint8_t(pc.inb(0x61) | 3));
  } else {
    s.in_use = false;
    pc.outb(0x61, uint8_t(pc.inb(0x61) & 0xFC));
  }
  s.last_divisor = divisor;
}

void channel_period(Machine& m, int c, uint16_t period) {
  SpeakerState& s = state(m);
  s.period[c] = period;
  int f = int(3579545 / (32 * uint32_t(period ? period : 1)));
  s.too_high[c] = false;
  if (f > HIGHEST_FREQUENCY) {
    if (noise_channel(c))
      f = HIGHEST_FREQUENCY;
    else
      s.too_high[c] = true;
  }
  // Noise has no pitch on the speaker: a tone well below its frequency stands in.
  if (noise_channel(c)) f /= 4;
  s.frequency[c] = f;
  update(m);
}

void channel_volume(Machine& m, int c, int volume) {
  state(m).volume[c] = volume >= 0 ? 2 * volume : ((-1 - volume) / 2) * 2;
  update(m);
}

void channel_enable(Machine& m, int c, bool on) {
  state(m).enabled[c] = on;
  update(m);
}

constexpr ChannelOps channel_ops = {.period = channel_period, .volume = channel_volume, .enable = channel_enable};

int speaker_init(Machine& m, int flags) {
  SpeakerState& s = state(m);
  s.scc_on = flags & sound_init::FLAG_SCC;
  psg_set_envelope_clock(m.sound.psg, 0xF0000, PsgState::TIMER_STEPS_PER_SECOND);
  s.common.initialised = true;
  m.sound.fm_mode = fmpac_start(m, fm_mode_from_flags(flags));
  return -1;
}

void speaker_shutdown(Machine& m) {
  if (m.platform) m.platform->outb(0x61, uint8_t(m.platform->inb(0x61) & 0xFC));
  state(m).last_divisor = 0;
  state(m).in_use = false;
  fmpac_stop(m, m.sound.fm_mode);
}

void speaker_resume(Machine& m) {
  SpeakerState& s = state(m);
  if (!s.common.sound_on) return;
  s.common.playing = true;
  update(m);
}

void speaker_pause(Machine& m) {
  state(m).common.playing = false;
  update(m);
}

void speaker_toggle(Machine& m) {
  DriverCommon& c = state(m).common;
  c.sound_on = !c.sound_on;
  update(m);
}

void speaker_on_psg(Machine& m, uint8_t reg, uint8_t) { driver_on_psg(m, state(m).common, reg, channel_ops); }

void speaker_on_scc(Machine& m, uint8_t offset, uint8_t) {
  driver_on_scc(m, state(m).common, state(m).scc_on, offset, channel_ops);
}

void speaker_on_opll(Machine& m, uint8_t reg, uint8_t value) { fmpac_write(m, m.sound.fm_mode, reg, value); }

void speaker_tick(Machine& m) { driver_envelope_step(m, state(m).common, channel_ops); }

void speaker_volume_down(Machine& m) {
  if (m.sound.volume > 0) --m.sound.volume;
}

void speaker_volume_up(Machine& m) {
  if (m.sound.volume < MAX_VOLUME) ++m.sound.volume;
}

void speaker_key_click(Machine& m, int level) {
  SpeakerState& s = state(m);
  driver_key_click(s.common, m.platform, level, s.common.sound_on && s.common.playing && !s.in_use);
}

}  // namespace

const SoundDriver speaker_driver = {
    .init = speaker_init,
    .shutdown = speaker_shutdown,
    .resume = speaker_resume,
    .pause = speaker_pause,
    .toggle = speaker_toggle,
    .on_psg = speaker_on_psg,
    .on_scc = speaker_on_scc,
    .on_opll = speaker_on_opll,
    .tick = speaker_tick,
    .volume_down = speaker_volume_down,
    .volume_up = speaker_volume_up,
    .key_click = speaker_key_click,
};
