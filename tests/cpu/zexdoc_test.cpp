// The whole zexdoc instruction exerciser on the CPU: every group must end in "OK".
// A separate program with the label `slow`: it executes billions of instructions.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "cpm_harness.h"

namespace {

TEST(Zexdoc, EveryGroupPasses) {
  CpmHarness h;
  h.echo = true;  // progress while it runs
  ASSERT_TRUE(h.load(KIVO_TESTDATA "/z80/zexdoc.com"));
  size_t groups = zexdoc_groups(h).size();
  ASSERT_GT(groups, 0u);
  h.run();
  ASSERT_TRUE(h.finished);

  size_t ok = 0;
  std::istringstream lines(h.output);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;
    if (line.find("OK") != std::string::npos) ++ok;
  }
  EXPECT_EQ(ok, groups);
  EXPECT_NE(h.output.find("Tests complete"), std::string::npos);
}

}  // namespace
