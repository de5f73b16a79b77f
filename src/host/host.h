// The host side of the emulator: start-up, keyboard, frame poll, timer.
#pragma once
#include <cstdint>

struct HostState {};
