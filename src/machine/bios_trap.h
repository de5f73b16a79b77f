// The services behind the trap instruction ED FE: disk and cassette BIOS entries.
#pragma once
#include <array>
#include <cstdint>

struct Machine;
struct CpuState;

void bios_trap(Machine& m, CpuState& state);  // the entry point called is state.pc - 2

// The disk driver entries of the disk ROM; false when the address is none of them.
bool disk_trap(Machine& m, CpuState& state, uint16_t entry);

// Geometry of the standard disks, by media descriptor 0xF8..0xFF.
struct DiskFormat {
  uint16_t total_sectors;
  uint8_t sides;
  uint8_t root_entries;
  uint8_t sectors_per_track;
  uint8_t sectors_per_fat;
  uint8_t sectors_per_cluster;
};

extern const DiskFormat disk_formats[8];
const DiskFormat* disk_format(int media);  // nullptr outside 0xF8..0xFF

// The boot sector formatting starts from; geometry of a double-sided 720 KB disk.
extern const std::array<uint8_t, 512> boot_sector_template;
