#include "frontend/frontend.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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
  // The picture is the last graphics frame (mode 0x13, default palette), not the text mode
  // set at the end.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, (dir / "a.png").c_str()));
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
  EXPECT_EQ(image.width, 320u);
  EXPECT_EQ(image.height, 200u);
  const uint8_t* pixel5 = &rgb[5 * 3];  // index 5: magenta
  EXPECT_EQ(pixel5[0], 0xAA);
  EXPECT_EQ(pixel5[1], 0x00);
  EXPECT_EQ(pixel5[2], 0xAA);
  EXPECT_EQ(wav, read_file(dir / "b.wav"));
  std::filesystem::remove_all(dir);
}

// WAV samples (left channel) after the 44-byte header.
std::vector<int16_t> wav_left(const std::string& wav) {
  std::vector<int16_t> left;
  for (size_t at = 44; at + 4 <= wav.size(); at += 4)
    left.push_back(int16_t(uint8_t(wav[at]) | uint8_t(wav[at + 1]) << 8));
  return left;
}

// Key clicks: port 0x61 bit 1 toggled every 100 ms, as the speaker driver's key_click does.
TEST(Frontend, KeyClicksAreInTheWavOutput) {
  const auto path = std::filesystem::temp_directory_path() / ("kivo_clicks_" + std::to_string(::getpid()) + ".wav");
  {
    FrontendOptions options;
    options.headless = true;
    options.wav = path.string();
    Frontend frontend(options);
    Platform& p = frontend.platform();
    for (int click = 0; click < 10; ++click) {
      p.outb(0x61, uint8_t((p.inb(0x61) & 0xFC) | (click & 1 ? 0 : 2)));
      for (int line = 0; line < 314 * 5; ++line) p.scanline(50);
    }
    frontend.finish();
  }
  const auto left = wav_left(read_file(path));
  std::filesystem::remove(path);
  ASSERT_NEAR(double(left.size()), 44100.0, 50.0);
  const size_t per_click = left.size() / 10;
  for (size_t click = 0; click < 10; ++click) {
    int loudest = 0;
    for (size_t i = click * per_click; i < click * per_click + 100; ++i)
      loudest = std::max(loudest, std::abs(int(left[i])));
    EXPECT_GT(loudest, 8000) << "click " << click;
    EXPECT_LT(std::abs(int(left[click * per_click + per_click - 1])), 100) << "quiet again before click " << click + 1;
  }
}

TEST(Frontend, WithoutADisplayItRunsHeadlessAndSaysSo) {
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const std::string saved_display = display ? display : "", saved_wayland = wayland ? wayland : "";
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  testing::internal::CaptureStderr();
  {
    Frontend frontend(FrontendOptions{});
    EXPECT_TRUE(frontend.platform().headless());
    EXPECT_FALSE(frontend.platform().pc().clock.real_time) << "headless runs on virtual time";
    frontend.finish();
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "No display: running headless\n");
  if (display) setenv("DISPLAY", saved_display.c_str(), 1);
  if (wayland) setenv("WAYLAND_DISPLAY", saved_wayland.c_str(), 1);
}

}  // namespace
