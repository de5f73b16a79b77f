// Synthetic ROM images and the temporary folders the machine tests load them from.
#pragma once
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace rom_files {

// A fresh folder that is removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kivo-machine-XXXXXX").string();
    path_ = mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Every byte of block n holds n, so a read shows which block is mapped.
inline std::vector<uint8_t> numbered_blocks(int blocks, int block_size) {
  std::vector<uint8_t> image(static_cast<size_t>(blocks) * block_size);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i / block_size);
  return image;
}

// A cartridge of 8 KB numbered blocks with the "AB" header and its start address.
inline std::vector<uint8_t> cartridge_image(int blocks, uint16_t start = 0x4010) {
  std::vector<uint8_t> image = numbered_blocks(blocks, 8192);
  if (image.size() < 4) image.resize(4);
  image[0] = 'A';
  image[1] = 'B';
  image[2] = static_cast<uint8_t>(start);
  image[3] = static_cast<uint8_t>(start >> 8);
  return image;
}

inline void write_gzip(const std::string& path, const std::vector<uint8_t>& bytes) {
  gzFile out = gzopen(path.c_str(), "wb9");
  if (!out) return;
  gzwrite(out, bytes.data(), static_cast<unsigned>(bytes.size()));
  gzclose(out);
}

}  // namespace rom_files
