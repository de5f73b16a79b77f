// System ROMs, BIOS patches and the optional ROMs of slot 3.
#pragma once
#include <cstdint>

struct SystemRomState {};
