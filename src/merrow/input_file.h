// Reading a sound log file into memory, header first.
#pragma once
#include <cstdint>
#include <vector>

enum class InputResult { ok, cannot_open, cannot_read, not_sound_log, version_not_supported };

// The header is checked before the rest is read, so that a file that is no sound log (or a
// device that never ends) is turned away at once.
InputResult read_sound_log_file(const char* name, std::vector<uint8_t>& log);
