// The BIOS disk service (int 0x13) for the floppy drives: drive 0 (A:) and 1 (B:) are the
// host's /dev/fd0 and /dev/fd1 when present. Reset, and read or write sectors by head, track
// and sector into conventional memory; errors come back in AH with the carry set.
#pragma once
#include <cstdint>
#include <string>

#include "pc/real_mode.h"

struct BiosDisk {
  std::string device[2] = {"/dev/fd0", "/dev/fd1"};
  uint8_t last_status = 0;
};

enum : uint8_t {
  DISK_OK = 0x00,
  DISK_BAD_COMMAND = 0x01,
  DISK_WRITE_PROTECTED = 0x03,
  DISK_SECTOR_NOT_FOUND = 0x04,
  DISK_NOT_READY = 0x80,
};

void bios_disk_call(BiosDisk& disk, uint8_t* memory, RealModeRegisters& r);
