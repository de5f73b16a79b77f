#include "frontend/frontend.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "pc/pc.h"

namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A short headless run: mode 0x13 with a pattern, a speaker tone, then text mode again
// (as at shutdown), then the outputs.
void run_once(const std::filesystem::path& png, const std::filesystem::path& wav) {
  FrontendOptions options;
  options.headless = true;
  options.screenshot = png.string();
  options.wav = wav.string();
  Frontend frontend(options);
  Platform& p = frontend.platform();
  RealModeRegisters r;
  r.eax = 0x0013;
  p.real_mode_interrupt(0x10, r);
  for (int i = 0; i < 64000; ++i) {
    const uint8_t v = uint8_t(i % 320);
    p.copy_to_linear(0xA0000 + uint32_t(i), &v, 1);
  }
  p.outb(0x43, 0xB6);
  p.outb(0x42, 0x54);
  p.outb(0x42, 0x0A);  // ~440 Hz
  p.outb(0x61, p.inb(0x61) | 3);
  for (int line = 0; line < 314 * 10; ++line) p.scanline(50);
  p.outb(0x61, p.inb(0x61) & 0xFC);
  for (int line = 0; line < 314 * 2; ++line) p.scanline(50);
  r.eax = 0x0003;
  p.real_mode_interrupt(0x10, r);
  frontend.finish();
}

TEST(Frontend, HeadlessRunsAreRepeatable) {
  const auto dir = std::filesystem::temp_directory_path() / ("kivo_frontend_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  run_once(dir / "a.png", dir / "a.wav");
  run_once(dir / "b.png", dir / "b.wav");
  const std::string png = read_file(dir / "a.png"), wav = read_file(dir / "a.wav");
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  // 12 frames at 50 Hz: 0.24 s of 44100 Hz stereo 16-bit after the 44-byte header.
  EXPECT_NEAR(double(wav.size() - 44), 0.24 * 44100 * 4, 44100 * 4 * 0.02);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(png, read_file(dir / "b.png"));
  EXPECT_EQ(wav, read_file(dir / "b.wav"));
  std::filesystem::remove_all(dir);
}

}  // namespace
