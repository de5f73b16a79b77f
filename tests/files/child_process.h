// Running part of a test in a child process: for a full disk (no file may grow, so every
// write to a file fails), or for a signal that ends the program.
#pragma once
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

// Runs `body` in a child whose files may not grow past `file_size_limit` bytes; the child
// exits 0 when `body` answers true. Returns the child's wait status.
template <typename Body>
int in_child(Body body, rlim_t file_size_limit = RLIM_INFINITY) {
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit = {file_size_limit, file_size_limit};
    setrlimit(RLIMIT_FSIZE, &limit);
    _exit(body() ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// Whether `body` answers true on a full disk.
template <typename Body>
bool on_full_disk(Body body) {
  const int status = in_child(body, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
