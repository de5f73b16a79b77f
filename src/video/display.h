// The picture on the PC's display: palette allocation, video modes, presenting frames.
#pragma once
#include <cstdint>

struct DisplayState {};

struct Machine;

void present_frame(Machine& m);
void update_colours(Machine& m);
void set_video_mode(Machine& m);
void invalidate_colour_cache(Machine& m);  // the next update_colours reprograms all 16
void set_colour_cube(Machine& m);          // all 256 DAC entries to the 3-3-2 cube, valid
