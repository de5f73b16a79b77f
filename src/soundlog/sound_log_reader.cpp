#include "soundlog/sound_log_reader.h"

#include <cstring>

#include "soundlog/sound_log.h"

SoundLogCheck read_sound_log_header(const uint8_t* data, size_t size, SoundLogInfo& info) {
  info = {};
  // Only the three letters identify the file; the 0x1A after them is not checked.
  if (size < SOUND_LOG_HEADER_SIZE || std::memcmp(data, "PSG", 3) != 0)
    return SoundLogCheck::NOT_SOUND_LOG;
  info.version = data[4];
  if (info.version > SOUND_LOG_VERSION) return SoundLogCheck::VERSION_NOT_SUPPORTED;
  if (info.version >= 0x10) info.frame_rate = data[5];
  return SoundLogCheck::OK;
}

SoundLogCursor sound_log_records(const uint8_t* data, size_t size) {
  if (size < SOUND_LOG_HEADER_SIZE) return {data + size, data + size};
  return {data + SOUND_LOG_HEADER_SIZE, data + size};
}

bool next_sound_log_record(SoundLogCursor& cursor, SoundLogRecord& record) {
  if (cursor.next == cursor.end) return false;
  record.code = *cursor.next++;
  record.value = 0;
  record.frames = 0;
  if (record.code == sound_log_code::FRAME) {
    record.frames = 1;
    return true;
  }
  if (cursor.next == cursor.end) {  // the value byte is missing
    cursor.next = cursor.end;
    return false;
  }
  record.value = *cursor.next++;
  if (record.code == sound_log_code::FRAMES) record.frames = record.value;
  return true;
}
