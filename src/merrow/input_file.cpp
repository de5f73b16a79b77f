#include "merrow/input_file.h"

#include "soundlog/sound_log.h"
#include "soundlog/sound_log_reader.h"

static bool read_some(std::FILE* file, std::vector<uint8_t>& bytes, size_t count) {
  const size_t start = bytes.size();
  bytes.resize(start + count);
  const size_t got = std::fread(bytes.data() + start, 1, count, file);
  bytes.resize(start + got);
  return !std::ferror(file);
}

InputResult open_sound_log_input(const char* name, SoundLogInput& in) {
  in.file.reset(std::fopen(name, "rb"));
  in.log.clear();
  if (!in.file) return InputResult::CANNOT_OPEN;
  if (!read_some(in.file.get(), in.log, SOUND_LOG_HEADER_SIZE)) return InputResult::CANNOT_READ;
  SoundLogInfo info;
  switch (read_sound_log_header(in.log.data(), in.log.size(), info)) {
    case SoundLogCheck::OK: return InputResult::OK;
    case SoundLogCheck::NOT_SOUND_LOG: return InputResult::NOT_SOUND_LOG;
    case SoundLogCheck::VERSION_NOT_SUPPORTED: return InputResult::VERSION_NOT_SUPPORTED;
  }
  return InputResult::NOT_SOUND_LOG;
}

InputResult read_sound_log_records(SoundLogInput& in) {
  constexpr size_t CHUNK = 1 << 16;
  while (!std::feof(in.file.get()))
    if (!read_some(in.file.get(), in.log, CHUNK)) return InputResult::CANNOT_READ;
  in.file.reset();
  return InputResult::OK;
}
