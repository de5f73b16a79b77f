// Shared by the disk and cassette tests: a machine with RAM in slot 3-2, temporary files,
// and calling a trap entry with registers.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "../files/child_process.h"
#include "machine/bios_trap.h"
#include "machine/machine.h"

namespace disk_test {

// A machine with 64 KB of mapped RAM (segments 3, 2, 1, 0 in pages 0..3) that every page
// shows, and trace output off.
struct TrapMachine {
  std::unique_ptr<Machine> m = std::make_unique<Machine>();
  std::vector<uint8_t> empty = std::vector<uint8_t>(MEMORY_PAGE_SIZE);
  std::vector<uint8_t> ram = std::vector<uint8_t>(4 * SEGMENT_SIZE);

  TrapMachine() {
    MemoryMap& memory = m->memory;
    memory_clear_tables(memory, empty.data());
    for (int i = 0; i < 4; ++i) memory.ram_segments[i] = ram.data() + i * SEGMENT_SIZE;
    memory.ram_count = 4;
    memory.mapper_mask = 3;
    memory_power_on(memory);
    select_slots(memory, 0xFF);
    write_secondary_slot(memory, 0xAA);
    m->settings.verbose = 0;
  }
  ~TrapMachine() {
    for (int d = 0; d < DISK_DRIVE_COUNT; ++d) disk_close(*m, d);
    tape_close(*m);
  }

  // The RAM byte that address a of slot 3-2 holds at power-on mapping.
  uint8_t& ram_at(uint16_t a) { return ram[(3 - (a >> 14)) * SEGMENT_SIZE + (a & 0x3FFF)]; }

  // Runs the trap at `entry` on a copy of `s` and returns the registers afterwards.
  CpuState call(uint16_t entry, CpuState s) {
    s.pc = static_cast<uint16_t>(entry + 2);
    bios_trap(*m, s);
    return s;
  }
};

// A fresh directory, removed with everything in it.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kivo-disk-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~TempDir() { std::filesystem::remove_all(path); }
  std::string file(const char* name) const { return (path / name).string(); }
};

inline std::vector<uint8_t> read_file(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A recognisable byte for every position of a sector.
inline uint8_t pattern(int sector, int i) { return static_cast<uint8_t>(sector * 7 + i * 3 + 1); }

// An image of `sectors` sectors, each filled with its pattern.
inline std::vector<uint8_t> patterned_image(int sectors) {
  std::vector<uint8_t> bytes(static_cast<size_t>(sectors) * 512);
  for (int s = 0; s < sectors; ++s)
    for (int i = 0; i < 512; ++i) bytes[s * 512 + i] = pattern(s, i);
  return bytes;
}

}  // namespace disk_test
