// The sound log: a record of every sound-chip register write, with frame marks.
#pragma once
#include <cstdint>

struct SoundLog {};
