#include "machine/settings.h"

#include <algorithm>

void clamp_settings(Settings& s) {
  s.cpuspeed = std::clamp(s.cpuspeed, 10, 1000);
  if (s.ifreq <= 0) s.ifreq = 50;
  s.linedelay = std::clamp(s.linedelay, 0, 212);
  if (s.model > 2) s.model = 2;
  const bool msx1 = s.model == 0;
  if (s.ram < (msx1 ? 4 : 8) || s.ram > 256) s.ram = msx1 ? 4 : 8;
  if (s.vram < (msx1 ? 2 : 4) || s.vram > 16) s.vram = msx1 ? 2 : 8;
  s.stereo = std::clamp(s.stereo, 0, 100);
}
