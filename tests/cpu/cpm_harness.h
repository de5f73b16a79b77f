// A bare CP/M machine for running CP/M test programs such as the zexdoc exerciser on the
// CPU: 64 KB of RAM, the BDOS console calls 2 and 9 at address 5, and the end at a jump to 0.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "cpu/cpu.h"

struct CpmHarness {
  std::vector<uint8_t> ram = std::vector<uint8_t>(65536, 0);
  MemoryMap memory;
  Cpu cpu;
  std::string output;       // everything the program printed
  bool echo = false;        // also copy the output to standard output as it comes
  bool finished = false;    // the program jumped to 0
  // A CP/M machine has no scanline timing: by default a tick is long, so the loop hands over
  // to the (empty) machine rarely. Set it to 76 to run with the MSX tick.
  int32_t cycles_per_tick = 1 << 20;

  CpmHarness();
  CpmHarness(const CpmHarness&) = delete;
  CpmHarness& operator=(const CpmHarness&) = delete;

  bool load(const std::string& path);  // a .com file at 0x0100; false when unreadable
  void run();                          // from 0x0100 until the jump to 0
};

// The zexdoc exerciser lies in the shared test data outside the project: its path there, or
// empty when it is not there (the tests that need it then skip with ZEXDOC_MISSING).
std::string zexdoc_file();
inline constexpr const char* ZEXDOC_MISSING =
    "zexdoc.com is not there: put it at shared/testdata/z80/zexdoc.com beside the checkout "
    "(or configure with -DKIVO_TESTDATA=<folder holding z80/zexdoc.com>)";

// The zexdoc exerciser's table of test groups: the address of each group's descriptor.
// Empty when the program does not have the table where zexdoc keeps it.
std::vector<uint16_t> zexdoc_groups(const CpmHarness& h);
// Keeps only the groups [first, first + count) of the table, so a run does just those.
bool zexdoc_select_groups(CpmHarness& h, size_t first, size_t count);
