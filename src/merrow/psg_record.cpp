#include "merrow/conversion.h"

static void set_psg_volume(Conversion& c, int k, int x) {
  set_volume(c, PSG_TONE_CHANNEL + k, x);
  set_volume(c, PSG_NOISE_CHANNEL + k, x);
}

static void amplitude_write(Conversion& c, int k, uint8_t v) {
  PsgEnvelope& env = c.envelope;
  if (v & 0x10) {
    env.active[k] = true;
    env.phase[k] = 0;
    // Start where the shape starts: low for rising shapes, loud for falling ones.
    set_psg_volume(c, k, (env.shape & 0x04) ? 1 : 15);
  } else {
    env.active[k] = false;
    set_psg_volume(c, k, v & 0x0F);
  }
}

void psg_record(Conversion& c, uint8_t r, uint8_t v) {
  if (r > 13) return;
  auto& psg = c.psg;
  switch (r) {
    case 0: case 2: case 4:
      set_pitch(c, PSG_TONE_CHANNEL + r / 2, psg[r + 1] * 256 + v);
      break;
    case 1: case 3: case 5:
      v &= 0x0F;
      set_pitch(c, PSG_TONE_CHANNEL + r / 2, v * 256 + psg[r - 1]);
      break;
    case 6:
      v &= 0x1F;
      for (int k = 0; k < 3; ++k) set_pitch(c, PSG_NOISE_CHANNEL + k, 8 * v + 16);
      break;
    case 7:  // a set bit switches its channel off: tones A-C, then noise A-C
      for (int k = 0; k < 6; ++k) set_enable(c, PSG_TONE_CHANNEL + k, v & (1 << k));
      break;
    case 8: case 9: case 10:
      v &= 0x1F;
      amplitude_write(c, r - 8, v);
      break;
    case 11:
      set_envelope_period(c, psg[12] * 256 + v);
      break;
    case 12:
      set_envelope_period(c, v * 256 + psg[11]);
      break;
    case 13:
      v &= 0x0F;
      c.envelope.shape = v;
      break;
  }
  psg[r] = v;
}
