#include "pc/bios_disk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr uint32_t kMemorySize = 1u << 20;
constexpr uint32_t kSectorSize = 512;
constexpr uint32_t kHeads = 2, kTracks = 80;

// A floppy's sectors per track from its size: 9 for 720 KB, 18 for 1.44 MB.
uint32_t sectors_per_track(int fd) {
  const off_t size = lseek(fd, 0, SEEK_END);
  if (size == off_t{kTracks * kHeads * 18 * kSectorSize}) return 18;
  return 9;
}

uint8_t finish(BiosDisk& disk, RealModeRegisters& r, uint8_t status, uint8_t done) {
  disk.last_status = status;
  set_ah(r, status);
  set_al(r, done);
  set_carry(r, status != kDiskOk);
  return status;
}

uint8_t transfer(BiosDisk& disk, uint8_t* memory, RealModeRegisters& r, bool write) {
  const uint8_t drive = uint8_t(r.edx);
  const uint8_t count = reg_al(r);
  const uint32_t track = (r.ecx >> 8 & 0xFF) | (r.ecx & 0xC0) << 2;
  const uint32_t sector = r.ecx & 0x3F;
  const uint32_t head = r.edx >> 8 & 0xFF;
  const uint32_t buffer = uint32_t(r.es) * 16 + (r.ebx & 0xFFFF);
  if (drive > 1 || count == 0) return finish(disk, r, kDiskBadCommand, 0);
  if (buffer + uint32_t(count) * kSectorSize > kMemorySize) return finish(disk, r, kDiskBadCommand, 0);
  const int fd = open(disk.device[drive].c_str(), (write ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) {
    const bool protect = write && (errno == EROFS || errno == EACCES);
    return finish(disk, r, protect ? kDiskWriteProtected : kDiskNotReady, 0);
  }
  const uint32_t spt = sectors_per_track(fd);
  uint8_t status = kDiskOk;
  uint8_t done = 0;
  if (sector < 1 || sector + count - 1 > spt || head >= kHeads || track >= kTracks) status = kDiskSectorNotFound;
  for (; status == kDiskOk && done < count; ++done) {
    const off_t at = off_t(((track * kHeads + head) * spt + sector - 1 + done) * kSectorSize);
    uint8_t* data = memory + buffer + uint32_t(done) * kSectorSize;
    const ssize_t n = write ? pwrite(fd, data, kSectorSize, at) : pread(fd, data, kSectorSize, at);
    if (n != ssize_t{kSectorSize}) status = kDiskSectorNotFound;
    if (status != kDiskOk) break;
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
      finish(disk, r, present ? kDiskOk : kDiskNotReady, reg_al(r));
      return;
    }
    case 0x01: finish(disk, r, disk.last_status, reg_al(r)); return;
    case 0x02: transfer(disk, memory, r, false); return;
    case 0x03: transfer(disk, memory, r, true); return;
    default: finish(disk, r, kDiskBadCommand, 0); return;
  }
}
