// The sound log: a record of every sound-chip register write, with frame marks.
//
// File: a 16-byte header, then records up to the end of the file.
//   0x00-0x0D reg, value     PSG register write
//   0x10-0x9F value          SCC register (code - 0x10) write, the offset in 0x9800-0x988F
//   0xA0-0xDF value          OPLL register (code - 0xA0) write
//   0xFE n                   n frame interrupts have passed (2..255)
//   0xFF                     one frame interrupt has passed
// Shared by kivo (the writer) and merrow (the reader); knows nothing of the emulator.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>

inline constexpr uint8_t SOUND_LOG_VERSION = 0x10;
inline constexpr size_t SOUND_LOG_HEADER_SIZE = 16;

struct SoundLogHeader {
  uint8_t magic[4];    // "PSG", 0x1A
  uint8_t version;     // SOUND_LOG_VERSION
  uint8_t frame_rate;  // frame interrupts per second when the log was opened, low 8 bits
  uint8_t reserved[10];
};
static_assert(sizeof(SoundLogHeader) == SOUND_LOG_HEADER_SIZE);

namespace sound_log_code {
inline constexpr uint8_t PSG = 0x00;   // + register 0..13
inline constexpr uint8_t SCC = 0x10;   // + offset 0x00..0x8F
inline constexpr uint8_t OPLL = 0xA0;  // + register 0x00..0x3F
inline constexpr uint8_t FRAMES = 0xFE;
inline constexpr uint8_t FRAME = 0xFF;
}  // namespace sound_log_code

SoundLogHeader make_sound_log_header(uint8_t frame_rate);

struct SoundLogFileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// Writer state. The frame count lives with the video processor, which counts frame
// interrupts whether or not a log is open; the writer takes it by reference.
struct SoundLog {
  std::unique_ptr<std::FILE, SoundLogFileCloser> file;  // the open log, or none
};

// Creates the log (replacing any file of that name) and writes its header. A log that cannot
// be created is simply not written.
bool sound_log_open(SoundLog& log, const char* path, uint8_t frame_rate);
// False when anything written to the log did not reach its file (a full disk).
bool sound_log_close(SoundLog& log);

// Writes the pending frame marks and clears the count.
void log_frames(SoundLog& log, uint32_t& frames_pending);

// Each offers one register write to the log; registers outside the logged range and writes
// while no log is open are left out. Write errors do not stop the emulation: the close
// reports them.
void sound_log_psg(SoundLog& log, uint32_t& frames_pending, uint8_t reg, uint8_t value);
void sound_log_scc(SoundLog& log, uint32_t& frames_pending, uint8_t offset, uint8_t value);
void sound_log_opll(SoundLog& log, uint32_t& frames_pending, uint8_t reg, uint8_t value);
