// The General MIDI synthesiser behind the MPU-401: FluidSynth with a SoundFont, rendering
// only when the mixer asks, on the emulation thread. It has no audio driver and no threads
// of its own, so that what it plays depends on virtual time alone.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "pc/midi_parser.h"

constexpr uint32_t MIDI_RATE = 44100;

// Debian's General MIDI SoundFont (fluid-soundfont-gm), then the system's choice of one.
constexpr const char* gm_soundfonts[] = {
    "/usr/share/sounds/sf2/FluidR3_GM.sf2",
    "/usr/share/sounds/sf2/default-GM.sf2",
};

struct MidiSynth;
struct MidiSynthDeleter {
  void operator()(MidiSynth* synth) const;
};
using MidiSynthPointer = std::unique_ptr<MidiSynth, MidiSynthDeleter>;

// A synthesiser with `soundfont` loaded (empty: the first of gm_soundfonts there is), or
// null with `error` saying why not. FluidSynth's own messages are kept quiet.
MidiSynthPointer midi_synth_open(const std::string& soundfont, std::string& error);
void midi_synth_play(MidiSynth& synth, const MidiMessage& message);
// A mixer render function; the context is the MidiSynth.
void midi_synth_render(void* context, uint64_t first, int count, int16_t* out);
