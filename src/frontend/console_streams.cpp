#include "frontend/console_streams.h"

#include <string_view>

#include "platform/platform.h"

ConsoleStreams::ConsoleStreams(Platform& platform) {
  std::fflush(stdout);
  std::fflush(stderr);
  // Standard output keeps a line's worth, as on a terminal; errors show at once.
  if (open(out_, stdout, platform, _IOLBF)) stdout = out_.stream;
  if (open(err_, stderr, platform, _IONBF)) stderr = err_.stream;
}

ConsoleStreams::~ConsoleStreams() {
  if (err_.stream) stderr = err_.terminal;
  if (out_.stream) stdout = out_.terminal;
  close(err_);
  close(out_);
}

bool ConsoleStreams::open(Tee& tee, std::FILE* terminal, Platform& platform, int buffering) {
  tee.terminal = terminal;
  tee.platform = &platform;
  cookie_io_functions_t functions{};
  functions.write = &ConsoleStreams::write;
  tee.stream = fopencookie(&tee, "w", functions);
  if (!tee.stream) return false;
  setvbuf(tee.stream, nullptr, buffering, BUFSIZ);
  return true;
}

void ConsoleStreams::close(Tee& tee) {
  if (!tee.stream) return;
  std::fclose(tee.stream);  // writes what is still buffered
  tee.stream = nullptr;
  std::fflush(tee.terminal);
}

ssize_t ConsoleStreams::write(void* cookie, const char* data, size_t size) {
  const Tee& tee = *static_cast<Tee*>(cookie);
  const size_t written = std::fwrite(data, 1, size, tee.terminal);
  std::fflush(tee.terminal);  // so that a flush of the stream still reaches the terminal
  tee.platform->console_echo(std::string_view(data, size));
  return written == 0 && size > 0 ? -1 : ssize_t(size);
}
