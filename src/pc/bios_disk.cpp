#include "pc/bios_disk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr uint32_t MEMORY_SIZE = 1u << 20;
constexpr uint32_t SECTOR_SIZE = 512;
constexpr uint32_t HEADS = 2, TRACKS = 80;

// A floppy's sectors per track from its size: 9 for 720 KB, 18 for 1.44 MB.
uint32_t sectors_per_track(int fd) {
  const off_t size = lseek(fd, 0, SEEK_END);
  if (size == off_t{TRACKS * HEADS * 18 * SECTOR_SIZE}) return 18;
  return 9;
}

uint8_t finish(BiosDisk& disk, RealModeRegisters& r, uint8_t status, uint8_t done) {
  disk.last_status = status;
  set_ah(r, status);
  set_al(r, done);
  set_carry(r, status != DISK_OK);
  return status;
}

uint8_t transfer(BiosDisk& disk, uint8_t* memory, RealModeRegisters& r, bool write) {
  const uint8_t drive = uint8_t(r.edx);
  const uint8_t count = reg_al(r);
  const uint32_t track = (r.ecx >> 8 & 0xFF) | (r.ecx & 0xC0) << 2;
  const uint32_t sector = r.ecx & 0x3F;
  const uint32_t head = r.edx >> 8 & 0xFF;
  const uint32_t buffer = uint32_t(r.es) * 16 + (r.ebx & 0xFFFF);
  if (drive > 1 || count == 0) return finish(disk, r, DISK_BAD_COMMAND, 0);
  if (buffer + uint32_t(count) * SECTOR_SIZE > MEMORY_SIZE) return finish(disk, r, DISK_BAD_COMMAND, 0);
  const int fd = open(disk.device[drive].c_str(), (write ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) {
    const bool protect = write && (errno == EROFS || errno == EACCES);
    return finish(disk, r, protect ? DISK_WRITE_PROTECTED : DISK_NOT_READY, 0);
  }
  const uint32_t spt = sectors_per_track(fd);
  uint8_t status = DISK_OK;
  uint8_t done = 0;
  if (sector < 1 || sector + count - 1 > spt || head >= HEADS || track >= TRACKS) status = DISK_SECTOR_NOT_FOUND;
  for (; status == DISK_OK && done < count; ++done) {
    const off_t at = off_t(((track * HEADS + head) * spt + sector - 1 + done) * SECTOR_SIZE);
    uint8_t* data = memory + buffer + uint32_t(done) * SECTOR_SIZE;
    const ssize_t n = write ? pwrite(fd, data, SECTOR_SIZE, at) : pread(fd, data, SECTOR_SIZE, at);
    if (n != ssize_t{SECTOR_SIZE}) status = DISK_SECTOR_NOT_FOUND;
    if (status != DISK_OK) break;
  }
  close(fd);
  return finish(disk, r, status, done);
}

}  // namespace

void bios_disk_call(BiosDisk& disk, uint8_t* memory, RealModeRegisters& r) {
  switch (reg_ah(r)) {
    case 0x00: {
      const uint8_t drive = uint8_t(r.edx);
      const bool present = drive <= 1 && access(disk.device[drive].c_str(), F_OK) == 0;
      finish(disk, r, present ? DISK_OK : DISK_NOT_READY, reg_al(r));
      return;
    }
    case 0x01: finish(disk, r, disk.last_status, reg_al(r)); return;
    case 0x02: transfer(disk, memory, r, false); return;
    case 0x03: transfer(disk, memory, r, true); return;
    default: finish(disk, r, DISK_BAD_COMMAND, 0); return;
  }
}
