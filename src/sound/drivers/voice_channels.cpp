#include "sound/drivers/voice_channels.h"

#include "machine/machine.h"
#include "sound/driver_common.h"

int voice_range(uint32_t value, const uint32_t* limits, int count) {
  for (int k = 0; k < count; ++k)
    if (value <= limits[k]) return k;
  return count;
}

void voice_update(Machine& m, VoiceChannels& ch, const VoiceRules& rules, bool sound_on, int c) {
  if (!sound_on) return;
  if (!noise_channel(c) && rules.out_of_range(m, c)) {
    ch.too_high[c] = true;
    rules.silence(m, ch.voice[c]);
    return;
  }
  ch.too_high[c] = false;
  rules.tune(m, c);
  const int voice = rules.voice_for(m, c), previous = ch.voice[c];
  ch.voice[c] = voice;
  rules.apply(m, c);
  if (voice != previous) rules.silence(m, previous);
}

void voice_period(Machine& m, VoiceChannels& ch, const VoiceRules& rules, bool sound_on, int c, uint16_t period) {
  ch.period[c] = period;
  ch.frequency[c] = channel_frequency(period);
  if (ch.enabled[c]) voice_update(m, ch, rules, sound_on, c);
}

void voice_update_enabled(Machine& m, VoiceChannels& ch, const VoiceRules& rules, bool sound_on) {
  for (int c = 0; c < SOUND_CHANNELS; ++c)
    if (ch.enabled[c]) voice_update(m, ch, rules, sound_on, c);
}

void voice_enable(Machine& m, VoiceChannels& ch, const VoiceRules& rules, bool sound_on, int c, bool on) {
  if (ch.enabled[c] == on) return;
  ch.enabled[c] = on;
  if (on)
    voice_update(m, ch, rules, sound_on, c);
  else
    rules.silence(m, ch.voice[c]);
}

void wave_card_scc(Machine& m, DriverCommon& c, bool scc_on, uint8_t offset, const ChannelOps& ops,
                   SampleStore store) {
  if (!c.initialised || !scc_on || offset >= 0x90) return;
  const BusyGuard guard(c);
  if (offset >= 0x80) {
    scc_apply(m.sound.scc, offset, m, ops);
    return;
  }
  const uint8_t buffers = scc_waves_written(offset);
  const int i = offset % SCC_WAVE_LENGTH;
  for (int k = 0; k < SCC_VOICES; ++k) {
    if (!(buffers & (1 << k))) continue;
    store(m, k, i, m.sound.scc.wave[k][i]);
    store(m, k, i + SCC_WAVE_LENGTH, m.sound.scc.wave[k][i]);
  }
}
