// The port map and the small devices that live in it: PSG register file, PPI, RTC, printer, serial.
#pragma once
#include <cstdint>

struct IoState {};
