// The cassette traps in the kivo program: a fixture cartridge saves a block through the BIOS
// cassette routines, and on the next run loads it and saves it back inverted.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "disk_test_support.h"
#include "machine/cassette.h"

namespace {

using namespace disk_test;

int run(const std::string& command, std::string& output) {
  std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  return pclose(pipe);
}

TEST(CassetteMachine, BlockSavedInOneRunLoadsInTheNext) {
  TempDir dir;
  const std::string tape = dir.file("game.cas");
  const std::string kivo = "cd '" + dir.path.string() + "' && " + KIVO_BINARY +
                           " -headless -frames 300 -verbose 4 -diska '" + dir.file("a.dsk") +
                           "' -diskb '" + dir.file("b.dsk") + "' -tape '" + tape + "' " +
                           KIVO_FIXTURES + "/tape_cart.bin";
  std::string output;
  ASSERT_EQ(run(kivo, output), 0) << output;
  EXPECT_NE(output.find("STMOTR\nTAPION\nTAPOON\nTAPOUT\n"), std::string::npos) << output;
  const std::vector<uint8_t> first = {0x4B, 0x49, 0x56, 0x4F, 0x54, 0x41, 0x50, 0x45,
                                      0, 1, 2, 3, 4, 5, 6, 7};
  std::vector<uint8_t> expected(std::begin(cas_header), std::end(cas_header));
  expected.insert(expected.end(), first.begin(), first.end());
  ASSERT_EQ(read_file(tape), expected);

  output.clear();
  ASSERT_EQ(run(kivo, output), 0) << output;
  EXPECT_NE(output.find("STMOTR\nTAPION\nTAPIN\n"), std::string::npos) << output;
  expected.insert(expected.end(), std::begin(cas_header), std::end(cas_header));
  for (uint8_t v : first) expected.push_back(static_cast<uint8_t>(~v));
  EXPECT_EQ(read_file(tape), expected);
}

}  // namespace
