// merrow's command line: options, usage, messages and exit statuses.
#pragma once
#include <string>

#include "merrow/conversion.h"

enum MerrowStatus {
  merrow_ok = 0,
  merrow_usage = 1,
  merrow_cannot_open_input = 2,  // also when the input cannot be read
  merrow_cannot_open_output = 3,
  merrow_not_sound_log = 4,
  merrow_version_not_supported = 5,
  merrow_cannot_write_output = 6,  // the MIDI file could not be written in full
};

struct MerrowArguments {
  MerrowOptions options;
  std::string input;
  std::string output;
};

// False on an unknown option, a missing or bad "-ifreq" value, a third file name, a missing
// file name, or SCC and OPLL both on.
bool parse_merrow_arguments(int argc, const char* const* argv, MerrowArguments& args);
void print_merrow_usage(const char* program);

// The whole program: banner, arguments, conversion, messages; returns the exit status.
int run_merrow(int argc, const char* const* argv);
