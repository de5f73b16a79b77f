#include <cstring>

#include "soundlog/sound_log.h"

SoundLogHeader make_sound_log_header(uint8_t frame_rate) {
  SoundLogHeader header{};
  std::memcpy(header.magic, "PSG\x1A", 4);
  header.version = SOUND_LOG_VERSION;
  header.frame_rate = frame_rate;
  return header;
}

bool sound_log_open(SoundLog& log, const char* path, uint8_t frame_rate) {
  log.file.reset(std::fopen(path, "wb"));
  if (!log.file) return false;
  const SoundLogHeader header = make_sound_log_header(frame_rate);
  std::fwrite(&header, sizeof header, 1, log.file.get());
  return true;
}

bool sound_log_close(SoundLog& log) {
  std::FILE* file = log.file.release();
  if (!file) return true;
  const bool written = !std::ferror(file);
  return std::fclose(file) == 0 && written;
}

static void put(SoundLog& log, uint8_t byte) { std::fputc(byte, log.file.get()); }

void log_frames(SoundLog& log, uint32_t& frames_pending) {
  while (frames_pending > 1) {
    const uint32_t n = frames_pending < 255 ? frames_pending : 255;
    put(log, sound_log_code::FRAMES);
    put(log, static_cast<uint8_t>(n));
    frames_pending -= n;
  }
  if (frames_pending == 1) {
    put(log, sound_log_code::FRAME);
    frames_pending = 0;
  }
}

static void record(SoundLog& log, uint32_t& frames_pending, uint8_t code, uint8_t value) {
  log_frames(log, frames_pending);
  put(log, code);
  put(log, value);
}

void sound_log_psg(SoundLog& log, uint32_t& frames_pending, uint8_t reg, uint8_t value) {
  if (log.file && reg <= 13) record(log, frames_pending, sound_log_code::PSG + reg, value);
}

void sound_log_scc(SoundLog& log, uint32_t& frames_pending, uint8_t offset, uint8_t value) {
  if (log.file && offset <= 0x8F) record(log, frames_pending, sound_log_code::SCC + offset, value);
}

void sound_log_opll(SoundLog& log, uint32_t& frames_pending, uint8_t reg, uint8_t value) {
  if (log.file && reg <= 0x3F) record(log, frames_pending, sound_log_code::OPLL + reg, value);
}
