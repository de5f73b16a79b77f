#include "merrow/conversion.h"

void scc_record(Conversion& c, uint8_t r, uint8_t v) {
  if (r < 0x80 || r > 0x8F) return;  // the waveforms play no part in the notes
  const int j = r & 0x0F;
  auto& scc = c.scc;
  if (j <= 9 && j % 2 == 0) {
    set_pitch(c, j / 2, scc[j + 1] * 256 + v);
  } else if (j <= 9) {
    v &= 0x0F;
    set_pitch(c, j / 2, v * 256 + scc[j - 1]);
  } else if (j <= 14) {
    v &= 0x0F;
    set_volume(c, j - 10, v);
  } else {
    v = ~v;  // a set enable bit switches its channel on
    for (int k = 0; k < 5; ++k) set_enable(c, k, v & (1 << k));
  }
  scc[j] = v;
}
