#include "machine/sound_log_hook.h"

#include <cstdio>
#include <string>

#include "machine/machine.h"
#include "machine/start_message.h"
#include "platform/dos_files.h"
#include "soundlog/sound_log.h"

void open_sound_log(Machine& m) {
  const std::string& name = m.settings.logsnd;
  if (name.empty()) return;
  start_message(m, "Logging soundtrack to %s...", name.c_str());
  const uint8_t frame_rate = static_cast<uint8_t>(m.timing.frame_rate & 0xFF);
  const bool opened = sound_log_open(m.sound_log, dos_open_path(name).c_str(), frame_rate);
  start_message(m, opened ? "OK\n" : "FAILED\n");
}

// A log that lost records is reported as the other outputs are.
void close_sound_log(Machine& m) {
  if (!sound_log_close(m.sound_log)) std::fprintf(stderr, "Cannot write %s\n", m.settings.logsnd.c_str());
}

// The count belongs to the video processor; the log takes the frames it writes out of it.
template <typename Log>
static void with_frames(Machine& m, Log log) {
  if (!m.sound_log.file) return;
  uint32_t pending = static_cast<uint32_t>(m.frame.frames_pending);
  log(pending);
  m.frame.frames_pending = static_cast<int>(pending);
}

void log_psg_write(Machine& m, uint8_t reg, uint8_t value) {
  with_frames(m, [&](uint32_t& pending) { sound_log_psg(m.sound_log, pending, reg, value); });
}

void log_scc_write(Machine& m, uint8_t offset, uint8_t value) {
  with_frames(m, [&](uint32_t& pending) { sound_log_scc(m.sound_log, pending, offset, value); });
}

void log_opll_write(Machine& m, uint8_t reg, uint8_t value) {
  with_frames(m, [&](uint32_t& pending) { sound_log_opll(m.sound_log, pending, reg, value); });
}
