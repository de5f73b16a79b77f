// Reading a sound log file into memory, header first.
#pragma once
#include <cstdint>
#include <vector>

enum class InputResult { OK, CANNOT_OPEN, CANNOT_READ, NOT_SOUND_LOG, VERSION_NOT_SUPPORTED };

// The header is checked before the rest is read, so that a file that is no sound log (or a
// device that never ends) is turned away at once.
InputResult read_sound_log_file(const char* name, std::vector<uint8_t>& log);
