// Screen-mode renderers and sprites: screen_buffer and sprite_buffer.
#pragma once
#include <cstdint>

struct RenderState {};
