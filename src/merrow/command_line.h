// merrow's command line: options, usage, messages and exit statuses.
#pragma once
#include <string>

#include "merrow/conversion.h"

enum MerrowStatus {
  MERROW_OK = 0,
  MERROW_USAGE = 1,
  MERROW_CANNOT_OPEN_INPUT = 2,  // also when the input cannot be read
  MERROW_CANNOT_OPEN_OUTPUT = 3,
  MERROW_NOT_SOUND_LOG = 4,
  MERROW_VERSION_NOT_SUPPORTED = 5,
  MERROW_CANNOT_WRITE_OUTPUT = 6,  // the MIDI file could not be written in full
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
