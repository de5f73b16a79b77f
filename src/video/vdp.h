// The video processor: registers, status, palette, VRAM and the port latches.
#pragma once
#include <cstdint>

struct VdpState {};
