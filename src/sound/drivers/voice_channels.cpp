#include "sound/drivers/voice_channels.h"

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

void voice_enable(Machine& m, VoiceChannels& ch, const VoiceRules& rules, bool sound_on, int c, bool on) {
  if (ch.enabled[c] == on) return;
  ch.enabled[c] = on;
  if (on)
    voice_update(m, ch, rules, sound_on, c);
  else
    rules.silence(m, ch.voice[c]);
}
