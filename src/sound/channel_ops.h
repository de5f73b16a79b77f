// The three channel operations every driver provides, through which the shared PSG and SCC
// decoders play. Channels are numbered 0-2 PSG tone A-C, 3-5 PSG noise heard on A-C,
// 6-10 SCC channels 1-5.
#pragma once
#include <cstdint>

struct Machine;

constexpr int PSG_CHANNELS = 6;
constexpr int SCC_FIRST_CHANNEL = 6;
constexpr int SOUND_CHANNELS = 11;

struct ChannelOps {
  void (*period)(Machine& m, int channel, uint16_t period);
  // volume >= 0: a register volume 0-15; volume < 0: envelope level -1 - volume, 0-30.
  void (*volume)(Machine& m, int channel, int volume);
  void (*enable)(Machine& m, int channel, bool on);
};
