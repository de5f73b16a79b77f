// Whole-program pictures: `kivo` run headless on virtual time for a number of frames, and the
// screenshot it leaves read back as RGB pixels.
#pragma once
#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;

  uint32_t at(int x, int y) const {
    const uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
    return uint32_t(p[0]) << 16 | p[1] << 8 | p[2];
  }
  bool row_is(int y, uint32_t colour) const {
    for (int x = 0; x < width; ++x)
      if (at(x, y) != colour) return false;
    return true;
  }
  bool column_is(int x, uint32_t colour) const {
    for (int y = 0; y < height; ++y)
      if (at(x, y) != colour) return false;
    return true;
  }
  int count(uint32_t colour) const { return count_in(0, 0, width, height, colour); }
  int count_in(int left, int top, int w, int h, uint32_t colour) const {
    int n = 0;
    for (int y = top; y < top + h; ++y)
      for (int x = left; x < left + w; ++x) n += at(x, y) == colour;
    return n;
  }
  uint64_t hash() const {
    uint64_t h = 14695981039346656037ull;
    for (uint8_t b : rgb) h = (h ^ b) * 1099511628211ull;
    return h;
  }
};

inline Picture read_png(const std::string& path) {
  Picture picture;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return picture;
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return picture;
  picture.width = int(image.width);
  picture.height = int(image.height);
  picture.rgb = std::move(pixels);
  return picture;
}

// A temporary directory to run `kivo` in.
class HeadlessRun : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kivo_picture_XXXXXX";
    dir_ = mkdtemp(pattern);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // `frames` frames, then the last frame shown. KIVO_PICTURE_DIR, when set, keeps a copy
  // named `keep` there for a person to look at.
  Picture run(const std::string& options, int frames = 300, const std::string& keep = "") {
    std::string shot = dir_ + "/shot.png";
    std::string command = "cd " + dir_ + " && timeout 60 " + KIVO_BINARY + " -headless -frames " +
                          std::to_string(frames) + " -verbose 0 -screenshot " + shot + " " + options +
                          " </dev/null >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    const char* keep_dir = std::getenv("KIVO_PICTURE_DIR");
    if (keep_dir && !keep.empty())
      std::filesystem::copy_file(shot, std::string(keep_dir) + "/" + keep + ".png",
                                 std::filesystem::copy_options::overwrite_existing);
    return read_png(shot);
  }

 private:
  std::string dir_;
};
