#include "machine/disk_image.h"

#include <cstring>

#include "machine/image_file.h"
#include "machine/machine.h"
#include "machine/start_message.h"
#include "platform/platform.h"

namespace {

bool valid_drive(int d) { return d >= 0 && d < DISK_DRIVE_COUNT; }

// The transfer buffer and the DOS absolute disk entries, shared by both real drives.
bool set_up_real_drives(Machine& m) {
  DiskState& disks = m.disks;
  if (disks.real_drives_ready) return true;
  if (!m.platform) return false;
  disks.absolute_read_vector = m.platform->real_mode_vector(0x25);
  disks.absolute_write_vector = m.platform->real_mode_vector(0x26);
  disks.transfer_buffer = m.platform->dos_alloc(SECTOR_SIZE);
  if (!disks.transfer_buffer) return false;
  disks.real_drives_ready = true;
  return true;
}

void release_real_drives(Machine& m) {
  DiskState& disks = m.disks;
  if (!disks.real_drives_ready) return;
  if (m.platform) m.platform->dos_free(disks.transfer_buffer);
  disks.transfer_buffer = 0;
  disks.real_drives_ready = false;
}

// Floppy drives A: and B: through the BIOS disk service (function 2 read, 3 write).
bool bios_disk_transfer(Machine& m, int d, int function, int sector) {
  const SectorPlace place = sector_to_chs(m.disks, d, sector);
  const uint32_t buffer = m.disks.transfer_buffer;
  RealModeRegisters r;
  r.eax = static_cast<uint32_t>(function << 8 | 1);
  r.ecx = static_cast<uint32_t>((place.track & 0xFF) << 8 | (place.track >> 2 & 0xC0) |
                                (place.sector & 0x3F));
  r.edx = static_cast<uint32_t>(place.head << 8 | (m.disks.real_drive[d] - 1));
  r.es = static_cast<uint16_t>(buffer >> 4);
  r.ebx = buffer & 0x0F;
  if (!m.platform->real_mode_interrupt(0x13, r)) return false;
  return (r.eax >> 8 & 0xFF) == 0;
}

// Other drives through the DOS absolute disk read (0x25) or write (0x26) entry.
bool dos_disk_transfer(Machine& m, int d, uint32_t vector, int sector) {
  if (!vector) return false;
  const uint32_t buffer = m.disks.transfer_buffer;
  RealModeRegisters r;
  r.eax = static_cast<uint32_t>(m.disks.real_drive[d] - 1);
  r.ecx = 1;
  r.edx = static_cast<uint32_t>(sector);
  r.ds = static_cast<uint16_t>(buffer >> 4);
  r.ebx = buffer & 0x0F;
  if (!m.platform->call_real_mode(vector, r)) return false;
  return (r.flags & 0x01) == 0;
}

bool real_drive_read(Machine& m, int d, uint8_t* buffer, int sector) {
  const int letter = m.disks.real_drive[d];
  const bool ok = letter <= 2 ? bios_disk_transfer(m, d, 2, sector)
                              : dos_disk_transfer(m, d, m.disks.absolute_read_vector, sector);
  if (ok) m.platform->copy_from_linear(buffer, m.disks.transfer_buffer, SECTOR_SIZE);
  return ok;
}

bool real_drive_write(Machine& m, int d, const uint8_t* buffer, int sector) {
  m.platform->copy_to_linear(m.disks.transfer_buffer, buffer, SECTOR_SIZE);
  const int letter = m.disks.real_drive[d];
  return letter <= 2 ? bios_disk_transfer(m, d, 3, sector)
                     : dos_disk_transfer(m, d, m.disks.absolute_write_vector, sector);
}

bool seek_sector(DiskState& disks, int d, int sector) {
  const int64_t offset = disks.disk_offset[d] + int64_t{SECTOR_SIZE} * sector;
  return fseeko(disks.image_file[d], static_cast<off_t>(offset), SEEK_SET) == 0;
}

bool image_read(DiskState& disks, int d, uint8_t* buffer, int sector) {
  std::FILE* f = disks.image_file[d];
  if (!seek_sector(disks, d, sector)) return false;
  const bool whole = std::fread(buffer, 1, SECTOR_SIZE, f) == SECTOR_SIZE;
  std::clearerr(f);
  return whole;
}

// The sector is in the file, not in a stream buffer, before the caller hears of success.
bool image_write(DiskState& disks, int d, const uint8_t* buffer, int sector) {
  std::FILE* f = disks.image_file[d];
  if (!seek_sector(disks, d, sector)) return false;
  const bool whole = std::fwrite(buffer, 1, SECTOR_SIZE, f) == SECTOR_SIZE;
  const bool flushed = std::fflush(f) == 0;
  std::clearerr(f);
  return whole && flushed;
}

}  // namespace

int drive_letter(const char* name) {
  if (!name || std::strlen(name) != 2 || name[1] != ':') return 0;
  const char c = name[0];
  if (c >= 'A' && c <= 'Z') return c - 'A' + 1;
  if (c >= 'a' && c <= 'z') return c - 'a' + 1;
  return 0;
}

bool disk_open(Machine& m, int d, const char* name) {
  if (!valid_drive(d)) return false;
  DiskState& disks = m.disks;
  const std::string wanted = name;  // `name` may be the drive's own, which closing clears
  disk_close(m, d);
  disk_set_image(m, d, 0);
  disks.real_drive[d] = drive_letter(wanted.c_str());
  if (disks.real_drive[d]) {
    if (!set_up_real_drives(m)) {
      disks.real_drive[d] = 0;  // no transfer buffer: the drive has no disk
      return false;
    }
  } else {
    disks.image_file[d] = open_image_for_update(wanted.c_str(), true);
    disks.change_state[d] = -1;
    if (!disks.image_file[d]) return false;
  }
  disks.name[d] = wanted;
  return true;
}

void disk_close(Machine& m, int d) {
  if (!valid_drive(d)) return;
  DiskState& disks = m.disks;
  disks.name[d].clear();
  if (disks.real_drive[d]) {
    disks.real_drive[d] = 0;
    if (!disks.real_drive[1 - d]) release_real_drives(m);
    return;
  }
  if (disks.image_file[d]) std::fclose(disks.image_file[d]);
  disks.image_file[d] = nullptr;
}

bool disk_present(const Machine& m, int d) {
  if (!valid_drive(d)) return false;
  return m.disks.image_file[d] != nullptr || m.disks.real_drive[d] != 0;
}

bool disk_read_sector(Machine& m, int d, uint8_t* buffer, int sector) {
  if (!disk_present(m, d)) return false;
  DiskState& disks = m.disks;
  const bool ok = disks.real_drive[d] ? real_drive_read(m, d, buffer, sector)
                                      : image_read(disks, d, buffer, sector);
  if (ok && sector == 0) std::memcpy(disks.boot_sectors[d], buffer, SECTOR_SIZE);
  return ok;
}

bool disk_write_sector(Machine& m, int d, const uint8_t* buffer, int sector) {
  if (!disk_present(m, d)) return false;
  DiskState& disks = m.disks;
  const bool ok = disks.real_drive[d] ? real_drive_write(m, d, buffer, sector)
                                      : image_write(disks, d, buffer, sector);
  if (ok && sector == 0) std::memcpy(disks.boot_sectors[d], buffer, SECTOR_SIZE);
  return ok;
}

int disk_changed(Machine& m, int d) {
  if (!valid_drive(d)) return 0;
  DiskState& disks = m.disks;
  if (disks.real_drive[d]) return 0;
  const int state = disks.change_state[d];
  disks.change_state[d] = 1;
  return state;
}

void disk_set_image(Machine& m, int d, int n) {
  if (!valid_drive(d) || n < 0) return;
  m.disks.disk_offset[d] = int64_t{n} * DISK_IMAGE_SIZE;
  m.disks.change_state[d] = -1;
}

SectorPlace sector_to_chs(const DiskState& disks, int d, int sector) {
  const uint8_t* boot = disks.boot_sectors[d];
  const int total = boot[0x13] | boot[0x14] << 8;
  const int media = boot[0x15];
  int per_track = boot[0x18];
  int heads = boot[0x1A];
  if (total == 0 || per_track == 0 || heads == 0) {
    if (media > 0xF7) {
      per_track = media & 0x02 ? 8 : 9;
      heads = media & 0x01 ? 2 : 1;
    } else {
      per_track = 9;
      heads = 2;
    }
  }
  return {sector % per_track + 1, sector / per_track % heads, sector / heads / per_track};
}

void open_disk_drives(Machine& m) {
  const std::string* names[DISK_DRIVE_COUNT] = {&m.settings.diska, &m.settings.diskb};
  for (int d = 0; d < DISK_DRIVE_COUNT; ++d)
    if (disk_open(m, d, names[d]->c_str())) start_message(m, "Using %s as drive %c\n", names[d]->c_str(), 'A' + d);
}

void close_disk_drives(Machine& m) {
  for (int d = 0; d < DISK_DRIVE_COUNT; ++d) disk_close(m, d);
}
