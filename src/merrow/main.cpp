#include "files/output_file.h"
#include "files/standard_streams.h"
#include "merrow/command_line.h"

int main(int argc, char** argv) {
  open_missing_standard_streams();
  remove_temporaries_on_signals();  // an interrupted run leaves no temporary MIDI file behind
  return run_merrow(argc, argv);
}
