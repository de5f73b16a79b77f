// Frame and line events, refresh scheduling.
#pragma once
#include <cstdint>

struct FrameState {};
