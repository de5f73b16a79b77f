// The whole zexdoc instruction exerciser on the CPU: every group must end in "OK".
// A separate program with the label `slow`: it executes billions of instructions.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "cpm_harness.h"

namespace {

TEST(Zexdoc, EveryGroupPasses) {
  const std::string zexdoc = zexdoc_file();
  if (zexdoc.empty()) GTEST_SKIP() << ZEXDOC_MISSING;
  CpmHarness h;
  h.echo = true;  // progress while it runs
  ASSERT_TRUE(h.load(zexdoc));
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
