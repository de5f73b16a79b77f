// Placeholder until this room is built: it answers as an absent device would.
#include "host/host.h"

int host_start(Machine&) { return 0; }
void host_stop(Machine&) {}
void host_frame_poll(Machine&) {}
int wait_frame_time(Machine&) { return 1; }
uint32_t timer_now(Machine&) { return 0; }
