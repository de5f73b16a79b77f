#include "frontend/wav_writer.h"

namespace {

constexpr uint64_t MAX_DATA = 0xFFFFFFFFull - 36;  // RIFF sizes are 32 bits

void put16(uint8_t* p, uint32_t v) { p[0] = uint8_t(v), p[1] = uint8_t(v >> 8); }
void put32(uint8_t* p, uint32_t v) { put16(p, v & 0xFFFF), put16(p + 2, v >> 16); }

}  // namespace

bool WavWriter::open(const std::string& path, uint32_t rate, int channels) {
  close();
  if (!output_open(out_, path)) return false;
  data_bytes_ = 0;
  failed_ = false;
  uint8_t header[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
  put32(header + 16, 16);
  put16(header + 20, 1);  // PCM
  put16(header + 22, uint32_t(channels));
  put32(header + 24, rate);
  put32(header + 28, rate * uint32_t(channels) * 2);
  put16(header + 32, uint32_t(channels) * 2);
  put16(header + 34, 16);
  header[36] = 'd', header[37] = 'a', header[38] = 't', header[39] = 'a';
  if (std::fwrite(header, 1, sizeof header, out_.stream) != sizeof header) failed_ = true;
  return true;
}

void WavWriter::write(const int16_t* samples, size_t count) {
  if (!out_.stream || count == 0) return;
  if (data_bytes_ + count * 2 > MAX_DATA) return;  // a full file keeps what it has
  uint8_t buffer[4096];
  size_t done = 0;
  while (done < count) {
    size_t n = 0;
    for (; n < sizeof buffer / 2 && done < count; ++n, ++done) put16(buffer + n * 2, uint16_t(samples[done]));
    if (std::fwrite(buffer, 1, n * 2, out_.stream) != n * 2) failed_ = true;
  }
  data_bytes_ += count * 2;
}

bool WavWriter::close() {
  std::FILE* file = out_.stream;
  if (!file) return !failed_;
  uint8_t size[4];
  put32(size, uint32_t(36 + data_bytes_));
  if (std::fseek(file, 4, SEEK_SET) != 0 || std::fwrite(size, 1, 4, file) != 4) failed_ = true;
  put32(size, uint32_t(data_bytes_));
  if (std::fseek(file, 40, SEEK_SET) != 0 || std::fwrite(size, 1, 4, file) != 4) failed_ = true;
  if (failed_)
    output_discard(out_);
  else if (!output_commit(out_))
    failed_ = true;
  return !failed_;
}
