#include "machine/start_message.h"

#include <cstdarg>
#include <cstdio>

#include "machine/machine.h"

bool start_messages_on(const Machine& m) { return m.settings.verbose != 0; }

void start_message(const Machine& m, const char* format, ...) {
  if (!start_messages_on(m)) return;
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::fflush(stdout);
}
