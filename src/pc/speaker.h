// The PC speaker: timer channel 2's square wave when port 0x61 bits 0 and 1 are set, or the
// level of bit 1 alone (one-bit clicks). Rendered from the PC clock at a sixteenth of the
// timer rate, each sample the mean level over its 16 clocks, through a DC-blocking filter
// as the speaker's own coupling does.
#pragma once
#include <cstdint>

struct Pit;
struct Mixer;

constexpr uint32_t SPEAKER_CLOCKS_PER_SAMPLE = 16;
constexpr int SPEAKER_AMPLITUDE = 12000;

struct Speaker {
  const Pit* pit = nullptr;
  bool data = false;        // port 0x61 bit 1
  int source = -1;          // mixer source
  float filter_in = 0, filter_out = 0;
};

void speaker_attach(Speaker& speaker, const Pit& pit, Mixer& mixer);
void speaker_render(void* context, uint64_t first, int count, int16_t* out);
