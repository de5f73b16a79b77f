// Output files replaced only by a complete file; devices written in place and never removed.
#include "files/output_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>

#include "child_process.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;

class OutputFileTest : public ::testing::Test, protected TempFolder {};

TEST_F(OutputFileTest, RegularFileIsReplacedOnlyWhenComplete) {
  const std::string target = file("picture.png");
  put(target, "old picture");
  chmod(target.c_str(), 0640);
  OutputFile out;
  ASSERT_TRUE(output_open(out, target));
  std::fputs("new picture", out.stream);
  std::fflush(out.stream);
  EXPECT_EQ(get(target), "old picture") << "the old file stays until the new one is complete";
  ASSERT_EQ(entries().size(), 2u);
  EXPECT_EQ(fs::path(out.temporary).parent_path(), dir) << "the temporary is in the same directory";
  EXPECT_LE(fs::path(out.temporary).filename().string().size(), 14u) << "with a short name";
  ASSERT_TRUE(output_commit(out));
  EXPECT_EQ(get(target), "new picture");
  EXPECT_EQ(entries(), std::set<std::string>{"picture.png"});
  EXPECT_EQ(fs::status(target).permissions(), fs::perms(0640)) << "the file keeps its permissions";
}

TEST_F(OutputFileTest, DiscardedFileLeavesTheOldOneAndNoTemporary) {
  const std::string target = file("CMOS.ROM");
  put(target, "old memory");
  {
    OutputFile out;
    ASSERT_TRUE(output_open(out, target));
    std::fputs("half", out.stream);
  }  // never committed
  EXPECT_EQ(get(target), "old memory");
  EXPECT_EQ(entries(), std::set<std::string>{"CMOS.ROM"});
  OutputFile missing;
  EXPECT_FALSE(output_open(missing, file("no/such/dir/x")));
  EXPECT_EQ(missing.stream, nullptr);
}

// The longest name a directory holds still works: the temporary's own name is short.
TEST_F(OutputFileTest, LongestNameFits) {
  const std::string target = file(std::string(255, 'n'));
  OutputFile out;
  ASSERT_TRUE(output_open(out, target));
  std::fputs("x", out.stream);
  ASSERT_TRUE(output_commit(out));
  EXPECT_EQ(get(target), "x");
}

// A device is written in place: /dev/null takes everything, /dev/full fails, and neither is
// ever replaced or removed.
TEST_F(OutputFileTest, DevicesAreWrittenInPlace) {
  const struct {
    const char* device;
    bool written;
  } cases[] = {{"/dev/null", true}, {"/dev/full", false}};
  for (const auto& c : cases) {
    ASSERT_TRUE(is_character_device(c.device));
    OutputFile out;
    ASSERT_TRUE(output_open(out, c.device)) << c.device;
    EXPECT_TRUE(out.temporary.empty());
    std::fputs("data", out.stream);
    EXPECT_EQ(output_commit(out), c.written) << c.device;
    EXPECT_TRUE(is_character_device(c.device)) << c.device;
  }
}

// /dev/stdout on a pipe is written in place too, though its link names no file.
TEST_F(OutputFileTest, StandardOutputOnAPipe) {
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  const int status = in_child([&] {
    dup2(pipe_ends[1], 1);
    OutputFile out;
    if (!output_open(out, "/dev/stdout")) return false;
    std::fputs("through the pipe", out.stream);
    return output_commit(out);
  });
  close(pipe_ends[1]);
  char text[64] = {};
  const ssize_t got = read(pipe_ends[0], text, sizeof text - 1);
  close(pipe_ends[0]);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(std::string(text, got > 0 ? size_t(got) : 0), "through the pipe");
  EXPECT_TRUE(entries().empty());
}

TEST_F(OutputFileTest, FailedWriteKeepsTheOldFile) {
  const std::string target = file("sound.wav");
  put(target, "old sound");
  EXPECT_TRUE(on_full_disk([&] {
    OutputFile out;
    if (!output_open(out, target)) return false;
    std::fputs("a new sound", out.stream);
    return !output_commit(out);
  })) << "the commit reports the failure";
  EXPECT_EQ(get(target), "old sound");
  EXPECT_EQ(entries(), std::set<std::string>{"sound.wav"});
}

TEST_F(OutputFileTest, SignalsRemoveTheTemporary) {
  for (int sig : {SIGINT, SIGTERM}) {
    const std::string target = file("song.mid");
    put(target, "old song");
    const int status = in_child([&] {
      remove_temporaries_on_signals();
      OutputFile out;
      if (!output_open(out, target)) return false;
      std::fputs("half a song", out.stream);
      raise(sig);
      return false;
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << sig;
    EXPECT_EQ(WTERMSIG(status), sig) << "the program ends as the signal says";
    EXPECT_EQ(get(target), "old song");
    EXPECT_EQ(entries(), std::set<std::string>{"song.mid"}) << sig;
  }
}

}  // namespace
