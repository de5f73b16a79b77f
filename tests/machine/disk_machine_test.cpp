// The disk traps in the kivo program: C-BIOS with its disk ROM, a fixture cartridge that calls
// the disk ROM's driver entries through its slot, images named on the command line, headless
// runs of a fixed number of frames.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "disk_test_support.h"

namespace {

using namespace disk_test;

// Runs a shell command; its exit status and everything it printed.
int run(const std::string& command, std::string& output) {
  std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  return pclose(pipe);
}

// kivo with a fixture cartridge and drive A's image, the disk traces on.
int run_kivo(const TempDir& dir, const char* cartridge, const std::string& image, std::string& output) {
  return run("cd '" + dir.path.string() + "' && " + KIVO_BINARY + " -headless -frames 600 -verbose 4" +
                 " -diska '" + image + "' -diskb '" + dir.file("b.dsk") + "' -tape '" +
                 dir.file("t.cas") + "' " + KIVO_FIXTURES + "/" + cartridge,
             output);
}

bool mtools(const std::string& command) {
  return std::system(("MTOOLS_SKIP_CHECK=1 " + command + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(DiskMachine, CartridgeFormatsAndMovesSectorsThroughTheDiskRom) {
  TempDir dir;
  const std::string image = dir.file("a.dsk");
  std::string output;
  ASSERT_EQ(run_kivo(dir, "disk_format_cart.bin", image, output), 0) << output;
  EXPECT_NE(output.find("Using " + image + " as drive A\n"), std::string::npos) << output;
  EXPECT_NE(output.find("Using " + dir.file("t.cas") + " as cassette tape\n"), std::string::npos);
  EXPECT_NE(output.find("DSKFMT A - format=2\n"
                        "WRITE DISK A: 2 sectors starting from 00C8h [buffer at C000h]\n"
                        "READ DISK A: 2 sectors starting from 00C8h [buffer at C400h]\n"
                        "CHECK DISK A\n"
                        "GETDPB A\n"
                        "WRITE DISK A: 1 sectors starting from 012Ch [buffer at CA00h]\n"),
            std::string::npos)
      << output;

  const std::vector<uint8_t> disk = read_file(image);
  ASSERT_EQ(disk.size(), 737280u);
  const uint8_t* report = disk.data() + 300 * 512;
  ASSERT_EQ(std::string(report, report + 8), "KIVODISK");
  EXPECT_EQ(report[8] & 0x01, 0) << "DSKFMT succeeded";
  EXPECT_EQ(report[10] & 0x01, 0) << "the write succeeded";
  EXPECT_EQ(report[12], 2);
  EXPECT_EQ(report[13] & 0x01, 0) << "the read succeeded";
  EXPECT_EQ(report[15], 2);
  EXPECT_EQ(report[16], 'P') << "the data came back";
  EXPECT_EQ(report[17] & 0x01, 0);
  EXPECT_EQ(report[19], 0xF9) << "a new disk: the block is rebuilt";
  const std::vector<uint8_t> block(report + 20, report + 38);
  const std::vector<uint8_t> expected = {0xF9, 0x00, 0x02, 0x0F, 0x04, 0x01, 0x02, 0x01, 0x00,
                                         0x02, 0x70, 0x0E, 0x00, 0xC9, 0x02, 0x03, 0x07, 0x00};
  EXPECT_EQ(block, expected);
  for (int i = 0; i < 1024; ++i) ASSERT_EQ(disk[200 * 512 + i], static_cast<uint8_t>(7 + 3 * i)) << i;
  EXPECT_TRUE(read_file(dir.file("b.dsk")).empty()) << "drive B untouched";

  // The formatted disk is FAT12 for other tools, and what they store reads back through DSKIO.
  ASSERT_TRUE(mtools("mdir -i '" + image + "' ::"));
  std::vector<uint8_t> content(1000);
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>(i * 13 + 5);
  const std::string file = dir.file("data.bin");
  write_file(file, content);
  ASSERT_TRUE(mtools("mcopy -i '" + image + "' '" + file + "' ::DATA.BIN"));
  output.clear();
  ASSERT_EQ(run_kivo(dir, "disk_copy_cart.bin", image, output), 0) << output;
  const std::vector<uint8_t> copied = read_file(image);
  const uint8_t* copy_report = copied.data() + 402 * 512;
  ASSERT_EQ(std::string(copy_report, copy_report + 8), "KIVOCOPY");
  EXPECT_EQ(copy_report[8] & 0x01, 0);
  EXPECT_EQ(copy_report[10], 2);
  EXPECT_TRUE(std::equal(content.begin(), content.end(), copied.begin() + 400 * 512));
  EXPECT_TRUE(mtools("mdir -i '" + image + "' ::DATA.BIN")) << "the file system is intact";
}

}  // namespace
