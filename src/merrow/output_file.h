// Writing the MIDI file so that it never looks complete unless it is.
//
// A regular file is written under a temporary name beside it and renamed over the target only
// once every byte is out, so a failed write leaves any earlier file of that name untouched.
// A device or pipe (/dev/stdout, a FIFO) is written directly.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct OutputFile {
  std::string target;     // the file that finally holds the data
  std::string temporary;  // empty when writing directly to the target
  int fd = -1;
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();  // discards what was not committed
};

bool output_create(OutputFile& out, const std::string& name);
// Writes everything and puts the file in place; false if any of it failed.
bool output_commit(OutputFile& out, const std::vector<uint8_t>& data);
void output_discard(OutputFile& out);
