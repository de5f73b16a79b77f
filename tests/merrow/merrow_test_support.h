// Helpers of the merrow tests: sound logs built by hand, MIDI files read back with mido.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "merrow/conversion.h"

namespace merrow_test {

inline std::vector<uint8_t> sound_log(const std::vector<uint8_t>& records, uint8_t version = 0x10,
                                      uint8_t frame_rate = 50) {
  std::vector<uint8_t> log(16 + records.size(), 0);
  const uint8_t head[] = {'P', 'S', 'G', 0x1A, version, frame_rate};
  std::copy(std::begin(head), std::end(head), log.begin());
  std::copy(records.begin(), records.end(), log.begin() + 16);
  return log;
}

// A file in the temporary directory, removed when the object goes.
struct TempFile {
  std::string path;
  explicit TempFile(const char* suffix = "") {
    std::string pattern = testing::TempDir() + "merrow_test_XXXXXX" + suffix;
    const int fd = mkstemps(pattern.data(), static_cast<int>(std::string(suffix).size()));
    EXPECT_GE(fd, 0);
    if (fd >= 0) close(fd);
    path = pattern;
  }
  ~TempFile() { std::remove(path.c_str()); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
};

inline void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Output lines of a command, and its exit status.
struct CommandResult {
  std::vector<std::string> lines;
  int status = -1;
};

inline CommandResult run_command(const std::string& command) {
  CommandResult result;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return result;
  std::string line;
  for (int ch; (ch = std::fgetc(pipe)) != EOF;) {
    if (ch != '\n') {
      line += static_cast<char>(ch);
      continue;
    }
    result.lines.push_back(line);
    line.clear();
  }
  if (!line.empty()) result.lines.push_back(line);
  const int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// The events of a MIDI file file as mido reads them (see midi_events.py); the first line is
// the file's format, track count, division and whether the track length is right.
inline std::vector<std::string> midi_file_events(const std::string& path) {
  std::string script = __FILE__;  // the script stands beside this header
  script = script.substr(0, script.rfind('/') + 1) + "midi_events.py";
  CommandResult r = run_command("/usr/bin/python3 " + script + " " + path + " 2>&1");
  EXPECT_EQ(r.status, 0) << (r.lines.empty() ? "" : r.lines.back());
  return r.lines;
}

inline std::vector<std::string> midi_events(const std::vector<uint8_t>& midi) {
  TempFile file(".mid");
  write_file(file.path, midi);
  return midi_file_events(file.path);
}

inline std::vector<std::string> convert(const std::vector<uint8_t>& log, const MerrowOptions& options) {
  std::vector<uint8_t> midi;
  EXPECT_EQ(convert_sound_log(log.data(), log.size(), options, midi), ConvertResult::OK);
  return midi_events(midi);
}

inline const char* file_line = "format 0 tracks 1 ticks 120 length ok";

// What every conversion begins with: the tempo and the start events for these options.
inline std::vector<std::string> start_events(const MerrowOptions& o, int tempo = 600000) {
  std::vector<std::string> lines = {file_line, "0 set_tempo tempo=" + std::to_string(tempo)};
  auto add = [&](const std::string& s) { lines.push_back("0 " + s); };
  auto ch = [](int c) { return "channel=" + std::to_string(c); };
  if (o.use_psg) {
    for (int c = 10; c <= 15; ++c) add("control_change " + ch(c) + " control=0 value=1");
    for (int c = 10; c <= 15; ++c) add("program_change " + ch(c) + (c < 13 ? " program=80" : " program=81"));
  }
  if (o.use_scc)
    for (int c = 0; c <= 4; ++c) add("program_change " + ch(c) + " program=87");
  if (o.use_opll)
    for (int c = 0; c <= 8; ++c) add("program_change " + ch(c) + " program=90");
  for (int c = 10; c <= 15; ++c) add("control_change " + ch(c) + " control=7 value=0");
  if (o.use_scc)
    for (int c = 0; c <= 4; ++c) add("control_change " + ch(c) + " control=7 value=0");
  if (o.use_opll) {
    for (int c = 0; c <= 8; ++c) add("control_change " + ch(c) + " control=7 value=0");
    add("control_change channel=9 control=7 value=127");
  }
  return lines;
}

// The events after the start events and before End of Track (checked to be there, last).
inline std::vector<std::string> body_events(const std::vector<std::string>& all, const MerrowOptions& o) {
  const std::vector<std::string> start = start_events(o);
  if (all.size() < start.size() + 1) {
    ADD_FAILURE() << "too few events: " << all.size();
    return {};
  }
  // The tempo depends on the rate; it has tests of its own.
  for (size_t i = 0; i < start.size(); ++i) {
    if (i == 1) continue;
    EXPECT_EQ(all[i], start[i]) << "start event " << i;
  }
  const std::string& last = all.back();
  EXPECT_EQ(last.substr(last.find(' ') + 1), "end_of_track");
  return {all.begin() + static_cast<long>(start.size()), all.end() - 1};
}

}  // namespace merrow_test
