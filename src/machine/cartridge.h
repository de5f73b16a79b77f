// Cartridges in slots 1 and 2 and their MegaROM mappers.
#pragma once
#include <cstdint>

struct CartridgeState {};
