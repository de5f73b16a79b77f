#include "merrow/command_line.h"

int main(int argc, char** argv) { return run_merrow(argc, argv); }
