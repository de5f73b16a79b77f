// Standard input from a text, and standard output or error into a string, for the length of
// a test: the console as the emulator's menu and messages use it.
#pragma once
#include <stdio_ext.h>
#include <unistd.h>

#include <cstdio>
#include <string>

class StdinFrom {
 public:
  explicit StdinFrom(const std::string& text) {
    int p[2];
    if (pipe(p) != 0) return;
    if (write(p[1], text.data(), text.size()) != ssize_t(text.size())) return;
    close(p[1]);
    __fpurge(stdin);
    saved_ = dup(STDIN_FILENO);
    dup2(p[0], STDIN_FILENO);
    close(p[0]);
    clearerr(stdin);
  }
  ~StdinFrom() {
    if (saved_ < 0) return;
    __fpurge(stdin);
    dup2(saved_, STDIN_FILENO);
    close(saved_);
    clearerr(stdin);
  }
  StdinFrom(const StdinFrom&) = delete;
  StdinFrom& operator=(const StdinFrom&) = delete;

 private:
  int saved_ = -1;
};

// What the stream's descriptor receives (it goes to an unnamed temporary file meanwhile).
class Captured {
 public:
  explicit Captured(std::FILE*& stream) : stream_(stream), fd_(fileno(stream)) {
    std::fflush(stream_);
    file_ = std::tmpfile();
    saved_ = dup(fd_);
    if (file_) dup2(fileno(file_), fd_);
  }
  ~Captured() { restore(); }
  std::string text() {
    restore();
    std::string s;
    if (!file_) return s;
    std::rewind(file_);
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file_)) > 0;) s.append(buffer, n);
    return s;
  }
  Captured(const Captured&) = delete;
  Captured& operator=(const Captured&) = delete;

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stream_);
    dup2(saved_, fd_);
    close(saved_);
    saved_ = -1;
  }
  std::FILE*& stream_;
  int fd_;
  int saved_ = -1;
  std::FILE* file_ = nullptr;
};
