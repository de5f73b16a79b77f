// Every option value, with its built-in default.
#pragma once
#include <cstdint>

struct Settings {};
