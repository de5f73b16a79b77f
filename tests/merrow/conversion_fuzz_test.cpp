// Random sound logs, a million of them: every one converts to a well-formed MIDI file.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "merrow/conversion.h"

namespace {

// Walks a track event by event, as a MIDI file reader would; an empty string means well formed.
std::string midi_fault(const std::vector<uint8_t>& m) {
  if (m.size() < 22) return "too short";
  const uint8_t head[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 120, 'M', 'T', 'r', 'k'};
  if (!std::equal(std::begin(head), std::end(head), m.begin())) return "headers";
  const uint32_t length = uint32_t(m[18]) << 24 | m[19] << 16 | m[20] << 8 | m[21];
  if (length != m.size() - 22) return "track length";
  size_t p = 22;
  uint8_t running = 0;
  bool tempo_seen = false;
  while (p < m.size()) {
    int delta_bytes = 0;
    while (p < m.size() && (m[p] & 0x80)) ++p, ++delta_bytes;
    if (p >= m.size() || ++delta_bytes > 4) return "delta";
    ++p;
    if (p >= m.size()) return "event cut off";
    uint8_t status = m[p];
    if (status & 0x80) {
      ++p;
    } else if (running == 0) {
      return "data byte without status at " + std::to_string(p);
    } else {
      status = running;
    }
    if (status == 0xFF) {
      if (p + 1 >= m.size()) return "meta cut off";
      const uint8_t type = m[p], size = m[p + 1];
      p += 2 + size;
      if (p > m.size()) return "meta cut off";
      if (type == 0x51) tempo_seen = true;
      if (type == 0x2F) return p == m.size() && tempo_seen ? "" : "end of track not last";
      running = 0;
      continue;
    }
    if (status >= 0xF0) return "system event";
    const int kind = status >> 4;
    const size_t data = (kind == 0xC || kind == 0xD) ? 1 : 2;
    if (p + data > m.size()) return "data cut off";
    for (size_t i = 0; i < data; ++i)
      if (m[p + i] & 0x80) return "data byte above 0x7F at " + std::to_string(p + i);
    p += data;
    running = (kind == 0xC || kind == 0xD) ? 0 : status;
  }
  return "no end of track";
}

// Logs mostly of well-formed records, with some of any bytes at all, under every option set.
TEST(MerrowFuzz, RandomLogsConvertToWellFormedFiles) {
  std::mt19937 random(20260415);
  auto below = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
  const uint8_t codes[] = {0x00, 0x10, 0x80, 0xA0, 0xAE, 0xFE, 0xFF};
  std::vector<uint8_t> log;
  std::vector<uint8_t> midi;
  int converted = 0;
  for (int run = 0; run < 1000000; ++run) {
    log = {'P', 'S', 'G', 0x1A, uint8_t(below(4) ? 0x10 : below(0x12)), uint8_t(random())};
    log.resize(16 + below(3) * (below(4) == 0));  // now and then a header cut short
    if (below(16) == 0) log.resize(below(17));
    const uint32_t records = below(12);
    for (uint32_t i = 0; i < records && log.size() >= 16; ++i) {
      if (below(8) == 0) {
        log.push_back(uint8_t(random()));
        continue;
      }
      const uint8_t base = codes[below(sizeof codes)];
      uint8_t code = base;
      if (base == 0x00) code = below(16);
      if (base == 0x10) code = 0x10 + below(0x80);
      if (base == 0x80) code = 0x90 + below(0x10);
      if (base == 0xA0) code = 0xA0 + below(0x40);
      log.push_back(code);
      if (code != 0xFF) log.push_back(code == 0xFE ? uint8_t(below(8)) : uint8_t(random()));
    }
    if (below(8) == 0 && log.size() > 16) log.pop_back();  // a record cut off at the end

    MerrowOptions o;
    const uint32_t pick = random();
    o.use_psg = pick & 1;
    o.use_wheel = pick & 2;
    o.use_scc = (pick & 12) == 4;
    o.use_opll = (pick & 12) == 8;
    o.interrupt_rate = (pick & 0x30) == 0 ? 2 + below(3000) : 0;

    const ConvertResult result = convert_sound_log(log.data(), log.size(), o, midi);
    if (result != ConvertResult::OK) continue;
    ++converted;
    const std::string fault = midi_fault(midi);
    if (!fault.empty()) FAIL() << "run " << run << ": " << fault;
  }
  EXPECT_GT(converted, 500000);
}

}  // namespace
