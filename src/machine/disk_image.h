// Disk images and real drives behind the disk traps: drives A (0) and B (1), 512-byte sectors.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

struct Machine;

constexpr int DISK_DRIVE_COUNT = 2;
constexpr int SECTOR_SIZE = 512;
constexpr int64_t DISK_IMAGE_SIZE = 737280;  // one 720 KB disk of a multi-disk image file

struct DiskState {
  std::string name[DISK_DRIVE_COUNT];  // the image or drive in use; empty: no disk
  std::FILE* image_file[DISK_DRIVE_COUNT] = {};
  int real_drive[DISK_DRIVE_COUNT] = {};  // 0: image; 1..26: the PC drive letter A:..Z:
  int64_t disk_offset[DISK_DRIVE_COUNT] = {};
  int change_state[DISK_DRIVE_COUNT] = {-1, -1};  // -1 changed, 1 unchanged once reported
  uint8_t boot_sectors[DISK_DRIVE_COUNT][SECTOR_SIZE] = {};  // the last sector 0 moved

  // Shared by the real drives, set up when the first one opens.
  bool real_drives_ready = false;
  uint32_t transfer_buffer = 0;  // 512 bytes of conventional memory (linear address)
  uint32_t absolute_read_vector = 0;   // real-mode entry of DOS interrupt 0x25
  uint32_t absolute_write_vector = 0;  // and 0x26
};

// Where a logical sector lies for the BIOS disk service.
struct SectorPlace {
  int sector;  // from 1
  int head;
  int track;
};

bool disk_open(Machine& m, int d, const char* name);  // true when the drive now has a disk
void disk_close(Machine& m, int d);
bool disk_present(const Machine& m, int d);
bool disk_read_sector(Machine& m, int d, uint8_t* buffer, int sector);
bool disk_write_sector(Machine& m, int d, const uint8_t* buffer, int sector);
int disk_changed(Machine& m, int d);  // -1 changed, 0 unknown, 1 unchanged
void disk_set_image(Machine& m, int d, int n);  // disk n of a multi-disk image file
int drive_letter(const char* name);  // 1..26 for "A:".."Z:" (either case), else 0
SectorPlace sector_to_chs(const DiskState& disks, int d, int sector);

// Start-up: both drives from Settings.diska and diskb; a drive that gets no disk has no
// name (it shows as empty). At stop: both drives closed.
void open_disk_drives(Machine& m);
void close_disk_drives(Machine& m);
