#include "merrow/command_line.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "merrow/input_file.h"
#include "files/output_file.h"

// Rates outside this range give a tempo the file cannot hold (0 means: take it from the log).
static constexpr uint32_t LOWEST_RATE = 2;
static constexpr uint32_t HIGHEST_RATE = 30000000;

static bool parse_rate(const char* text, uint32_t& rate) {
  const size_t length = std::strlen(text);
  if (length == 0 || length > 9) return false;
  uint32_t value = 0;
  for (size_t i = 0; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  if (value != 0 && (value < LOWEST_RATE || value > HIGHEST_RATE)) return false;
  rate = value;
  return true;
}

struct SwitchOption {
  const char* name;
  bool MerrowOptions::*field;
  bool value;
};

static constexpr SwitchOption switch_options[] = {
    {"psg", &MerrowOptions::use_psg, true},      {"nopsg", &MerrowOptions::use_psg, false},
    {"scc", &MerrowOptions::use_scc, true},      {"noscc", &MerrowOptions::use_scc, false},
    {"opll", &MerrowOptions::use_opll, true},    {"noopll", &MerrowOptions::use_opll, false},
    {"nowheel", &MerrowOptions::use_wheel, false}, {"wheel", &MerrowOptions::use_wheel, true},
};

// The option named after the "-" of argv[i]; "-ifreq" takes the next argument too.
static bool parse_option(const char* name, int argc, const char* const* argv, int& i,
                         MerrowOptions& options) {
  if (!std::strcmp(name, "ifreq"))
    return i + 1 < argc && parse_rate(argv[++i], options.interrupt_rate);
  for (const SwitchOption& option : switch_options) {
    if (std::strcmp(name, option.name) != 0) continue;
    options.*option.field = option.value;
    return true;
  }
  return false;
}

bool parse_merrow_arguments(int argc, const char* const* argv, MerrowArguments& args) {
  int names = 0;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (arg[0] == '-') {
      if (!parse_option(arg + 1, argc, argv, i, args.options)) return false;
      continue;
    }
    if (names == 2) return false;
    (names++ == 0 ? args.input : args.output) = arg;
  }
  return names == 2 && !(args.options.use_scc && args.options.use_opll);
}

void print_merrow_usage(const char* program) {
  std::printf("Usage: %s [options] <PSG file> <midi file>\n", program);
  std::fputs(
      "Available options are:\n"
      "-psg            - Enable PSG (default)\n"
      "-nopsg          - Disable PSG\n"
      "-scc            - Enable SCC\n"
      "-noscc          - Disable SCC (default)\n"
      "-opll           - Enable OPLL\n"
      "-noopll         - Disable OPLL (default)\n"
      "-ifreq <value>  - Set interrupt frequency (default=50Hz)\n"
      "-nowheel        - Disable pitch wheel events\n"
      "-wheel          - Enable pitch wheel events (default)\n"
      "Enabling both SCC and OPLL is not possible\n",
      stdout);
}

// The input's own failures, with their messages.
static int input_failure(InputResult result, const char* input) {
  switch (result) {
    case InputResult::OK: break;
    case InputResult::CANNOT_OPEN:
      std::fprintf(stderr, "Cannot open %s\n", input);
      return MERROW_CANNOT_OPEN_INPUT;
    case InputResult::CANNOT_READ:
      std::fprintf(stderr, "Cannot read %s\n", input);
      return MERROW_CANNOT_OPEN_INPUT;
    case InputResult::NOT_SOUND_LOG:
      std::fprintf(stderr, "%s is not a PSG sound file\n", input);
      return MERROW_NOT_SOUND_LOG;
    case InputResult::VERSION_NOT_SUPPORTED:
      std::fputs("Sound file version not supported\n", stderr);
      return MERROW_VERSION_NOT_SUPPORTED;
  }
  return MERROW_OK;
}

// The header is checked before the output is created, and the records are read after it, so
// that a log still being written (a pipe) ends up in the MIDI file it was meant for.
static int convert_files(const MerrowArguments& args) {
  const char* input = args.input.c_str();
  const char* output = args.output.c_str();
  SoundLogInput in;
  if (int status = input_failure(open_sound_log_input(input, in), input)) return status;

  OutputFile out;
  if (!output_open(out, output)) {
    std::fprintf(stderr, "Cannot open %s\n", output);
    return MERROW_CANNOT_OPEN_OUTPUT;
  }
  if (int status = input_failure(read_sound_log_records(in), input)) return status;
  std::vector<uint8_t> midi;
  const ConvertResult converted = convert_sound_log(in.log.data(), in.log.size(), args.options, midi);
  const bool written = converted == ConvertResult::OK &&
                       std::fwrite(midi.data(), 1, midi.size(), out.stream) == midi.size();
  if (!written || !output_commit(out)) {
    output_discard(out);
    std::fprintf(stderr, "Cannot write %s\n", output);
    return MERROW_CANNOT_WRITE_OUTPUT;
  }
  return MERROW_OK;
}

int run_merrow(int argc, const char* const* argv) {
  std::fputs("Merrow 2.01: PSG to MIDI converter\n", stdout);
  MerrowArguments args;
  if (!parse_merrow_arguments(argc, argv, args)) {
    print_merrow_usage(argc > 0 ? argv[0] : "merrow");
    return MERROW_USAGE;
  }
  std::fflush(stdout);
  try {
    return convert_files(args);
  } catch (const std::bad_alloc&) {  // a log too large to convert in memory
    std::fprintf(stderr, "Cannot write %s\n", args.output.c_str());
    return MERROW_CANNOT_WRITE_OUTPUT;
  }
}
