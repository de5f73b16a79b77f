// The V9938 command engine.
#pragma once
#include <cstdint>

struct CommandState {};
