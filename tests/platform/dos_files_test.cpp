#include "platform/dos_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// A fresh directory that is also the current directory while the test runs.
class InTempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kivo_dos_XXXXXX";
    dir_ = mkdtemp(pattern);
    old_ = fs::current_path();
    fs::current_path(dir_);
    dir_ = fs::current_path().string();
  }
  void TearDown() override {
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  void touch(const std::string& name, const std::string& text = "x") { std::ofstream(dir_ + "/" + name) << text; }
  std::string dir_;
  fs::path old_;
};

TEST_F(InTempDir, AbsolutePaths) {
  struct Case {
    const char* name;
    std::string expected;
  };
  const Case cases[] = {
      {"game.rom", dir_ + "/game.rom"},
      {"sub\\Game.ROM", dir_ + "/sub/Game.ROM"},
      {"C:\\games\\x.rom", "/games/x.rom"},
      {"c:x.rom", dir_ + "/x.rom"},
      {"/a/./b//c/../d", "/a/b/d"},
      {"/../..", "/"},
      {"./x/", dir_ + "/x"},
      {"A:", "A:"},
      {"b:", "b:"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(dos_absolute_path(c.name), c.expected) << c.name;
}

TEST(RealDrive, OnlyDrivesAOrBAlone) {
  EXPECT_TRUE(is_real_drive("A:"));
  EXPECT_TRUE(is_real_drive("b:"));
  EXPECT_FALSE(is_real_drive("C:"));
  EXPECT_FALSE(is_real_drive("A:x"));
  EXPECT_FALSE(is_real_drive("A"));
}

TEST_F(InTempDir, ExistingFileMatchesCaseInsensitively) {
  touch("Game.ROM");
  EXPECT_EQ(find_existing_file(dir_ + "/game.rom"), dir_ + "/Game.ROM");
  EXPECT_EQ(find_existing_file(dir_ + "/Game.ROM"), dir_ + "/Game.ROM");
  EXPECT_EQ(find_existing_file(dir_ + "/new.rom"), dir_ + "/new.rom");
  EXPECT_EQ(find_existing_file(dir_ + "/nodir/x"), dir_ + "/nodir/x");
  touch("GAME.rom");  // two candidates: an exact name wins, else the first in byte order
  EXPECT_EQ(find_existing_file(dir_ + "/game.rom"), dir_ + "/GAME.rom");
  EXPECT_EQ(find_existing_file(dir_ + "/Game.ROM"), dir_ + "/Game.ROM");
}

TEST_F(InTempDir, FopenFindsAndCreates) {
  touch("Data.Bin", "abc");
  FILE* f = dos_fopen("DATA.BIN", "rb");
  ASSERT_NE(f, nullptr);
  char buffer[4] = {};
  EXPECT_EQ(std::fread(buffer, 1, 3, f), 3u);
  std::fclose(f);
  EXPECT_STREQ(buffer, "abc");

  f = dos_fopen("Out.Txt", "wb");  // a new file keeps the name as written
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_TRUE(fs::exists(dir_ + "/Out.Txt"));

  EXPECT_EQ(dos_fopen("A:", "wb"), nullptr);  // a drive, never a file named "A:"
  EXPECT_FALSE(fs::exists(dir_ + "/A:"));
}

TEST(PathInside, LexicalPrefixOnComponents) {
  EXPECT_TRUE(path_inside("/g/x.dsk", "/g/"));
  EXPECT_TRUE(path_inside("/g/sub/x.dsk", "/g"));
  EXPECT_FALSE(path_inside("/games/x.dsk", "/g"));
  EXPECT_FALSE(path_inside("/g", "/g/"));
  EXPECT_FALSE(path_inside("/h/x", "/g/"));
  EXPECT_FALSE(path_inside("A:", "/g/"));
}

// Where a path really leads, links followed as far as the components exist.
TEST_F(InTempDir, RealPathFollowsEveryLink) {
  fs::create_directories(dir_ + "/a/b");
  touch("a/b/file");
  fs::create_symlink(dir_ + "/a/b", dir_ + "/abs");          // absolute, to a folder
  fs::create_symlink("a/b/file", dir_ + "/rel");             // relative, to a file
  fs::create_symlink("../b/file", dir_ + "/a/up");           // relative with ".."
  fs::create_symlink(dir_ + "/a/none/new", dir_ + "/dangling");  // to what does not exist
  fs::create_symlink("rel", dir_ + "/chain");                // a link to a link
  fs::create_symlink("loop", dir_ + "/loop");                // a loop: taken as it stands
  struct Case {
    std::string path, real;
  };
  const Case cases[] = {
      {dir_ + "/a/b/file", dir_ + "/a/b/file"},
      {dir_ + "/abs/file", dir_ + "/a/b/file"},
      {dir_ + "/rel", dir_ + "/a/b/file"},
      {dir_ + "/a/up", dir_ + "/b/file"},
      {dir_ + "/dangling", dir_ + "/a/none/new"},
      {dir_ + "/chain", dir_ + "/a/b/file"},
      {dir_ + "/abs/new/deeper", dir_ + "/a/b/new/deeper"},
      {dir_ + "/loop", dir_ + "/loop"},
      {"/", "/"},
  };
  for (const Case& c : cases) EXPECT_EQ(real_path(c.path), c.real) << c.path;
}

TEST(ExecutableDirectory, IsAbsoluteWithTrailingSlash) {
  std::string dir = executable_directory();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.front(), '/');
  EXPECT_EQ(dir.back(), '/');
  EXPECT_TRUE(fs::exists(dir + "kivo_tests"));
}

}  // namespace
