// The whole program as a user runs it, headless on virtual time: C-BIOS boots and its start-up
// screen is what the screenshot shows, in every model and every host video layout. (That the
// same run gives the same files is tested with the front end.)
#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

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
  int count(uint32_t colour) const {
    int n = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) n += at(x, y) == colour;
    return n;
  }
  uint64_t hash() const {
    uint64_t h = 14695981039346656037ull;
    for (uint8_t b : rgb) h = (h ^ b) * 1099511628211ull;
    return h;
  }
};

Picture read_png(const std::string& path) {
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

constexpr uint32_t BLACK = 0x000000;
constexpr uint32_t CBIOS_BLUE = 0x2020E3;  // MSX colour 4 as the 6-bit DAC shows it
constexpr uint32_t TEXT_WHITE = 0xE3E3E3;  // MSX colour 15

class HeadlessPicture : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kivo_picture_XXXXXX";
    dir_ = mkdtemp(pattern);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // 300 frames, as a user would wait for the start-up screen; then the last frame shown.
  Picture run(const std::string& options) {
    std::string shot = dir_ + "/shot.png";
    std::string command = "cd " + dir_ + " && timeout 60 " + KIVO_BINARY +
                          " -headless -frames 300 -verbose 0 -screenshot " + shot + " " + options +
                          " </dev/null >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return read_png(shot);
  }

 private:
  std::string dir_;
};

// The C-BIOS message screen: white text on the blue backdrop inside black borders.
void expect_cbios_screen(const Picture& p, int left, int top, int width, int height) {
  ASSERT_GT(p.width, 0) << "no screenshot";
  int blue = 0, white = 0;
  for (int y = top; y < top + height; ++y)
    for (int x = left; x < left + width; ++x) {
      blue += p.at(x, y) == CBIOS_BLUE;
      white += p.at(x, y) == TEXT_WHITE;
    }
  EXPECT_GT(blue, width * height * 8 / 10) << "the backdrop fills the picture";
  EXPECT_GT(white, 500) << "the messages are there";
  EXPECT_EQ(p.count(CBIOS_BLUE) + p.count(TEXT_WHITE) + p.count(BLACK), p.width * p.height)
      << "nothing but backdrop, text and border";
}

TEST_F(HeadlessPicture, EveryModelBootsToTheCbiosScreen) {
  struct Case {
    const char* option;
    uint64_t hash;  // of the pictures as looked at: "No cartridge found.", alike in every model
  } cases[] = {
      {"-msx1", 0xf8fd6d1ad988f1f9ull},
      {"-msx2", 0xf8fd6d1ad988f1f9ull},
      {"-msx2+", 0xf8fd6d1ad988f1f9ull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    Picture p = run(c.option);
    ASSERT_EQ(p.width, 320);
    ASSERT_EQ(p.height, 200);
    EXPECT_TRUE(p.column_is(0, BLACK) && p.column_is(31, BLACK) && p.column_is(288, BLACK));
    expect_cbios_screen(p, 32, 4, 256, 192);
    EXPECT_EQ(p.hash(), c.hash) << std::hex << p.hash();
  }
}

TEST_F(HeadlessPicture, EveryVideoLayoutHasItsGeometry) {
  {
    Picture p = run("-video 1");  // 320 x 240: 24 black rows above and below
    ASSERT_EQ(p.width, 320);
    ASSERT_EQ(p.height, 240);
    EXPECT_TRUE(p.row_is(23, BLACK) && p.row_is(216, BLACK));
    EXPECT_FALSE(p.row_is(24, BLACK));
    expect_cbios_screen(p, 32, 24, 256, 192);
  }
  {
    Picture p = run("-video 2");  // 640 x 480: every row twice, every pixel twice
    ASSERT_EQ(p.width, 640);
    ASSERT_EQ(p.height, 480);
    EXPECT_TRUE(p.row_is(47, BLACK) && p.row_is(432, BLACK) && p.column_is(63, BLACK));
    expect_cbios_screen(p, 64, 48, 512, 384);
    for (int y = 48; y < 432; y += 2)
      for (int x = 64; x < 576; x += 2) {
        ASSERT_EQ(p.at(x, y), p.at(x, y + 1)) << x << "," << y;
        ASSERT_EQ(p.at(x, y), p.at(x + 1, y)) << x << "," << y;
      }
  }
  {
    Picture p = run("-video 3");  // 256 x 212: a 192-line picture between 10 black rows
    ASSERT_EQ(p.width, 256);
    ASSERT_EQ(p.height, 212);
    EXPECT_TRUE(p.row_is(9, BLACK) && p.row_is(202, BLACK));
    expect_cbios_screen(p, 0, 10, 256, 192);
  }
}

}  // namespace
