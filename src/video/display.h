// The picture on the PC's display: palette allocation, video modes, presenting frames.
#pragma once
#include <cstdint>

struct DisplayState {};

struct Machine;

void present_frame(Machine& m);
void update_colours(Machine& m);
void set_video_mode(Machine& m);
