// The picture on the PC's display: palette allocation, video modes, presenting frames.
#pragma once
#include <cstdint>

struct DisplayState {};
