// The cassette image behind the tape traps.
#pragma once
#include <cstdint>

struct TapeState {};
