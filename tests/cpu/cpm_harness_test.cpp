// The CP/M test machine itself: console output through BDOS 2 and 9, the end at a jump to 0,
// and the selection of zexdoc groups.
#include "cpm_harness.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

TEST(CpmHarness, PrintsThroughBdosAndEndsAtJumpToZero) {
  const std::string path = testing::TempDir() + "/kivo_cpm_hello.com";
  {
    const unsigned char program[] = {
        0x0E, 0x09, 0x11, 0x20, 0x01, 0xCD, 0x05, 0x00,  // LD C,9; LD DE,0x0120; CALL 5
        0x0E, 0x02, 0x1E, 0x21, 0xCD, 0x05, 0x00,        // LD C,2; LD E,'!'; CALL 5
        0xC3, 0x00, 0x00};                               // JP 0
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(program), sizeof program);
    out.seekp(0x20);
    out << "hello$";
  }
  CpmHarness h;
  ASSERT_TRUE(h.load(path));
  h.run();
  EXPECT_TRUE(h.finished);
  EXPECT_EQ(h.output, "hello!");
}

TEST(CpmHarness, RefusesAMissingProgram) {
  CpmHarness h;
  EXPECT_FALSE(h.load(testing::TempDir() + "/no_such_program.com"));
}

TEST(CpmHarness, SelectsZexdocGroups) {
  const std::string zexdoc = zexdoc_file();
  if (zexdoc.empty()) GTEST_SKIP() << ZEXDOC_MISSING;
  CpmHarness h;
  ASSERT_TRUE(h.load(zexdoc));
  std::vector<uint16_t> all = zexdoc_groups(h);
  ASSERT_GT(all.size(), 4u);
  ASSERT_TRUE(zexdoc_select_groups(h, 2, 3));
  std::vector<uint16_t> kept = zexdoc_groups(h);
  EXPECT_EQ(kept, std::vector<uint16_t>(all.begin() + 2, all.begin() + 5));
  EXPECT_FALSE(zexdoc_select_groups(h, 2, all.size()));
}

}  // namespace
