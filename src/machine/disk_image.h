// Disk images and real drives behind the disk traps.
#pragma once
#include <cstdint>

struct DiskState {};
