// Output files that are replaced only by a complete new file.
//
// A regular file (or a name that does not exist yet) is written under a short temporary name
// in its own directory and renamed over the target only once every byte is out, so a failed
// write leaves any earlier file of that name as it was. A target that is not a regular file
// (a device such as /dev/full, a FIFO) is written directly and is never unlinked or replaced.
// A symbolic link is followed to the file it names, which need not exist yet.
#pragma once
#include <cstdio>
#include <string>

struct OutputFile {
  std::string target;     // where the data finally goes
  std::string temporary;  // empty when writing directly to the target
  std::FILE* stream = nullptr;
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();  // discards what was not committed
};

// Opens `stream` for writing; false (and nothing created) when that is not possible.
bool output_open(OutputFile& out, const std::string& name);
// Flushes and closes the stream and puts the file in place; false when any write, the
// flush or the close failed, and then the target is left as it was.
bool output_commit(OutputFile& out);
// Closes the stream; the temporary, if any, is removed.
void output_discard(OutputFile& out);

// From now on SIGINT and SIGTERM remove the temporaries of files not yet committed, then end
// the program as the signal would have.
void remove_temporaries_on_signals();
