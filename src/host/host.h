// The host side of the emulator: start-up, keyboard, frame poll, timer.
#pragma once
#include <cstdint>

struct HostState {};

struct Machine;

int host_start(Machine& m);  // 1 on success, 0 on failure
void host_stop(Machine& m);
void host_frame_poll(Machine& m);  // once a frame, from the frame event
int wait_frame_time(Machine& m);   // 1 on time, 0 late
uint32_t timer_now(Machine& m);
