// What the program writes to standard output and error goes to the terminal as before and,
// while the PC's display is in text mode, onto its screen as well, as DOS shows it there.
#pragma once
#include <sys/types.h>

#include <cstdio>

class Platform;

class ConsoleStreams {
 public:
  explicit ConsoleStreams(Platform& platform);
  ~ConsoleStreams();  // the terminal streams alone again
  ConsoleStreams(const ConsoleStreams&) = delete;
  ConsoleStreams& operator=(const ConsoleStreams&) = delete;

 private:
  struct Tee {
    std::FILE* terminal = nullptr;
    Platform* platform = nullptr;
    std::FILE* stream = nullptr;  // the stream standing in for `terminal`
  };
  static ssize_t write(void* cookie, const char* data, size_t size);
  static bool open(Tee& tee, std::FILE* terminal, Platform& platform, int buffering);
  static void close(Tee& tee);

  Tee out_, err_;
};
