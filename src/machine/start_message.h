// Start-up progress on standard output, printed only when start-up messages are on.
#pragma once

struct Machine;

void start_message(const Machine& m, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool start_messages_on(const Machine& m);
