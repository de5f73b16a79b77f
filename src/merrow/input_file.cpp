#include "merrow/input_file.h"

#include <cstdio>
#include <memory>

#include "soundlog/sound_log.h"
#include "soundlog/sound_log_reader.h"

namespace {
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
}  // namespace

static bool read_some(std::FILE* file, std::vector<uint8_t>& bytes, size_t count) {
  const size_t start = bytes.size();
  bytes.resize(start + count);
  const size_t got = std::fread(bytes.data() + start, 1, count, file);
  bytes.resize(start + got);
  return !std::ferror(file);
}

InputResult read_sound_log_file(const char* name, std::vector<uint8_t>& log) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(name, "rb"));
  if (!file) return InputResult::CANNOT_OPEN;
  log.clear();
  if (!read_some(file.get(), log, SOUND_LOG_HEADER_SIZE)) return InputResult::CANNOT_READ;
  SoundLogInfo info;
  switch (read_sound_log_header(log.data(), log.size(), info)) {
    case SoundLogCheck::OK: break;
    case SoundLogCheck::NOT_SOUND_LOG: return InputResult::NOT_SOUND_LOG;
    case SoundLogCheck::VERSION_NOT_SUPPORTED: return InputResult::VERSION_NOT_SUPPORTED;
  }
  constexpr size_t CHUNK = 1 << 16;
  while (!std::feof(file.get()))
    if (!read_some(file.get(), log, CHUNK)) return InputResult::CANNOT_READ;
  return InputResult::OK;
}
