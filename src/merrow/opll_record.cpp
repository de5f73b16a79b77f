#include "merrow/conversion.h"
#include "soundlog/gm_tables.h"

// Sends the drums whose key changed (all five the first time): a key on plays at the
// drum's volume, a key off as velocity 0.
static void drum_keys(Conversion& c, uint8_t bits) {
  for (size_t k = 0; k < gm_drums.size(); ++k) {
    const uint8_t bit = 1 << k;
    if (c.drum_keys_last != 0x80 && (bits & bit) == (c.drum_keys_last & bit)) continue;
    const GmDrum& drum = gm_drums[k];
    const int n = (c.opll[drum.volume_reg] >> drum.shift) & 0x0F;
    write_event(c.track, 0x90 + OPLL_DRUM_CHANNEL, drum.note, (bits & bit) ? 82 + 3 * n : 0);
  }
  c.drum_keys_last = bits;
}

static void rhythm_write(Conversion& c, uint8_t v) {
  c.rhythm_on = v & 0x20;
  if (!c.rhythm_on) return drum_keys(c, 0);
  // The rhythm section takes over the last three melodic channels.
  for (int ch = 6; ch <= 8; ++ch) note_off(c, ch);
  drum_keys(c, v & 0x1F);
}

void opll_record(Conversion& c, uint8_t r, uint8_t v) {
  if (r > 0x3F) return;
  auto& opll = c.opll;
  opll[r] = v;
  const int ch = r & 0x0F;
  if (r == 0x0E) return rhythm_write(c, v);
  if (r < 0x10 || ch > 8 || (ch > 5 && c.rhythm_on)) return;
  switch (r >> 4) {
    case 1:
      set_pitch(c, ch, MIDI_PITCH_OPLL + (opll[0x20 + ch] & 0x0F) * 256 + v);
      break;
    case 2: {
      // The key bit switches the channel on. No note may sound at a pitch the write did not
      // ask for: a key on takes the new pitch first, a key off ends the note first.
      const bool key_on = v & 0x10;
      const uint16_t pitch = MIDI_PITCH_OPLL + (v & 0x0F) * 256 + opll[0x10 + ch];
      if (key_on) set_pitch(c, ch, pitch);
      set_enable(c, ch, !key_on);
      if (!key_on) set_pitch(c, ch, pitch);
      break;
    }
    case 3:
      set_program(c, ch, gm_programs[v >> 4]);
      set_volume(c, ch, 15 - (v & 0x0F));  // OPLL volume is an attenuation
      break;
  }
}
