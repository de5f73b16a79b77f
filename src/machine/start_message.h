// Start-up progress on standard output, printed only when start-up messages are on.
#pragma once
#include <string>

struct Machine;

void start_message(const Machine& m, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool start_messages_on(const Machine& m);

// File names in Settings, as C strings.
inline const char* c_name(const char* s) { return s ? s : ""; }
inline const char* c_name(const std::string& s) { return s.c_str(); }
