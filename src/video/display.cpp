// Placeholder until this room is built: it answers as an absent device would.
#include "video/display.h"

void present_frame(Machine&) {}
void update_colours(Machine&) {}
void set_video_mode(Machine&) {}
void invalidate_colour_cache(Machine&) {}
void set_colour_cube(Machine&) {}
