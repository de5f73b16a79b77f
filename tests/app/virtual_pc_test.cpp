#include "app/virtual_pc.h"

#include <gtest/gtest.h>

namespace {

TEST(VirtualPc, EnvironmentFromTheUsersVariablesOrTheDefaults) {
  struct Case {
    const char* blaster;
    const char* ultrasnd;
    int sound;
    std::string expect_blaster;
    std::optional<std::string> expect_ultrasnd;
  } cases[] = {
      {nullptr, nullptr, 255, "A220 I5 D1 H5 P330 T6", std::nullopt},
      {nullptr, nullptr, 4, "A220 I5 D1 H5 P330 T6", "240,1,1,11,5"},
      {nullptr, nullptr, 5, "A220 I5 D1 H5 P330 T6 E620", std::nullopt},
      {"A240 I7 D3 T4", nullptr, 5, "A240 I7 D3 T4", std::nullopt},  // the user's own stays as it is
      {nullptr, "250,3,3,7,7", 4, "A220 I5 D1 H5 P330 T6", "250,3,3,7,7"},
      {"A220 I5 D1 H5 T6 E640", "240,1,1,11,5", 255, "A220 I5 D1 H5 T6 E640", "240,1,1,11,5"},
  };
  for (const Case& c : cases) {
    const PcEnvironment env = pc_environment(c.blaster, c.ultrasnd, c.sound);
    EXPECT_EQ(env.blaster, c.expect_blaster) << c.sound;
    EXPECT_EQ(env.ultrasnd, c.expect_ultrasnd) << c.sound;
  }
}

}  // namespace
