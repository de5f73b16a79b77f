// Reading a sound log from memory: the header check and the record stream.
#pragma once
#include <cstddef>
#include <cstdint>

enum class SoundLogCheck {
  OK,
  NOT_SOUND_LOG,          // no "PSG" magic, or shorter than the header
  VERSION_NOT_SUPPORTED,  // written by a newer version of the format
};

struct SoundLogInfo {
  uint8_t version = 0;
  uint8_t frame_rate = 0;  // 0 when the version predates the field
};

SoundLogCheck read_sound_log_header(const uint8_t* data, size_t size, SoundLogInfo& info);

// One record: a register write (code, value) or a time mark (code 0xFE or 0xFF, frames).
struct SoundLogRecord {
  uint8_t code = 0;
  uint8_t value = 0;
  uint32_t frames = 0;
};

// Walks the records after the header. A record cut short by the end of the data ends the
// stream; it is not returned.
struct SoundLogCursor {
  const uint8_t* next;
  const uint8_t* end;
};

SoundLogCursor sound_log_records(const uint8_t* data, size_t size);
bool next_sound_log_record(SoundLogCursor& cursor, SoundLogRecord& record);
