// Reading a sound log file into memory, header first.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

enum class InputResult { OK, CANNOT_OPEN, CANNOT_READ, NOT_SOUND_LOG, VERSION_NOT_SUPPORTED };

struct InputFileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

struct SoundLogInput {
  std::unique_ptr<std::FILE, InputFileCloser> file;
  std::vector<uint8_t> log;  // what has been read: the header, then the whole file
};

// Opens the file and reads and checks its header, so that a file that is no sound log (or a
// device that never ends) is turned away at once.
InputResult open_sound_log_input(const char* name, SoundLogInput& in);
// Reads the rest of the file after the header.
InputResult read_sound_log_records(SoundLogInput& in);
