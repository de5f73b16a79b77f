#include "pc/midi_synth.h"

#include <fcntl.h>
#include <fluidsynth.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

struct MidiSynth {
  fluid_settings_t* settings = nullptr;
  fluid_synth_t* synth = nullptr;
  std::vector<float> scratch;  // stereo interleaved
};

void MidiSynthDeleter::operator()(MidiSynth* s) const {
  if (s->synth) delete_fluid_synth(s->synth);
  if (s->settings) delete_fluid_settings(s->settings);
  delete s;
}

namespace {

// Louder than FluidSynth's cautious 0.2, so that a tune on nine channels and the drums sits
// with the other cards, with room left before the mixer clips.
constexpr double MIDI_GAIN = 0.4;

void quiet(int, const char*, void*) {}

void silence_fluidsynth_log() {
  for (int level = 0; level < LAST_LOG_LEVEL; ++level) fluid_set_log_function(level, quiet, nullptr);
}

// Single-threaded and repeatable: no locks, one core, no memory pinning (it would only warn).
// Samples load with their preset when a channel selects it, which keeps the first reset quick
// (the whole General MIDI set is ~150 MB). Chorus stays off: it costs on every sample and a
// channel's chorus depth starts at 0; reverb keeps General MIDI's room.
void configure(fluid_settings_t* s) {
  fluid_settings_setnum(s, "synth.sample-rate", MIDI_RATE);
  fluid_settings_setnum(s, "synth.gain", MIDI_GAIN);
  fluid_settings_setint(s, "synth.threadsafe-api", 0);
  fluid_settings_setint(s, "synth.cpu-cores", 1);
  fluid_settings_setint(s, "synth.lock-memory", 0);
  fluid_settings_setint(s, "synth.dynamic-sample-loading", 1);
  fluid_settings_setint(s, "synth.chorus.active", 0);
  fluid_settings_setint(s, "synth.reverb.active", 1);
}

std::string first_present(const std::string& soundfont) {
  if (!soundfont.empty()) return soundfont;
  for (const char* candidate : gm_soundfonts)
    if (FILE* f = std::fopen(candidate, "rb")) {
      std::fclose(f);
      return candidate;
    }
  return gm_soundfonts[0];
}

// Why `path` cannot serve, or empty when it might.
std::string unusable(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return "cannot open " + path + " (" + std::strerror(errno) + ")";
  std::fclose(f);
  if (!fluid_is_soundfont(path.c_str())) return path + " is not a SoundFont";
  return {};
}

// Standard error closed for a while. When FluidSynth's own reader refuses a damaged SoundFont
// it hands the file on to libinstpatch, whose complaints go through GLib straight to stderr,
// past FluidSynth's quiet log.
struct StderrMuted {
  int saved = -1;
  StderrMuted() {
    std::fflush(stderr);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0) return;
    saved = dup(STDERR_FILENO);
    if (saved >= 0) dup2(null, STDERR_FILENO);
    close(null);
  }
  ~StderrMuted() {
    if (saved < 0) return;
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
  }
};

bool load(fluid_synth_t* synth, const std::string& path) {
  const StderrMuted muted;
  return fluid_synth_sfload(synth, path.c_str(), 1) != FLUID_FAILED;
}

}  // namespace

MidiSynthPointer midi_synth_open(const std::string& soundfont, std::string& error) {
  silence_fluidsynth_log();
  const std::string path = first_present(soundfont);
  error = unusable(path);
  if (!error.empty()) return nullptr;
  MidiSynthPointer s(new MidiSynth);
  s->settings = new_fluid_settings();
  if (!s->settings) {
    error = "FluidSynth cannot start";
    return nullptr;
  }
  configure(s->settings);
  s->synth = new_fluid_synth(s->settings);
  if (!s->synth) {
    error = "FluidSynth cannot start";
    return nullptr;
  }
  if (!load(s->synth, path)) {
    error = path + " is a damaged SoundFont";
    return nullptr;
  }
  return s;
}

void midi_synth_play(MidiSynth& s, const MidiMessage& m) {
  const int channel = m.status & 15;
  switch (m.status & 0xF0) {
    case 0x80: fluid_synth_noteoff(s.synth, channel, m.data1); return;
    case 0x90:
      if (m.data2 == 0) fluid_synth_noteoff(s.synth, channel, m.data1);  // the usual note off
      else fluid_synth_noteon(s.synth, channel, m.data1, m.data2);
      return;
    case 0xA0: fluid_synth_key_pressure(s.synth, channel, m.data1, m.data2); return;
    case 0xB0: fluid_synth_cc(s.synth, channel, m.data1, m.data2); return;  // 123: all notes off
    case 0xC0: fluid_synth_program_change(s.synth, channel, m.data1); return;
    case 0xD0: fluid_synth_channel_pressure(s.synth, channel, m.data1); return;
    case 0xE0: fluid_synth_pitch_bend(s.synth, channel, m.data1 | m.data2 << 7); return;
    default: return;
  }
}

// Floats, converted here: FluidSynth's own 16-bit output adds dither from a shared random table.
void midi_synth_render(void* context, uint64_t, int count, int16_t* out) {
  MidiSynth& s = *static_cast<MidiSynth*>(context);
  const size_t values = size_t(count) * 2;
  if (s.scratch.size() < values) s.scratch.resize(values);
  float* buffer = s.scratch.data();
  fluid_synth_write_float(s.synth, count, buffer, 0, 2, buffer, 1, 2);
  for (size_t i = 0; i < values; ++i)
    out[i] = int16_t(std::clamp(std::lrint(buffer[i] * 32767.0f), -32768L, 32767L));
}
