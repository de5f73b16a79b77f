// The disk driver entries of the disk ROM, served on the disk images.
#include <cstdio>
#include <cstring>

#include "boot_program.h"  // generated: the assembled boot_sector.asm
#include "machine/bios_trap.h"
#include "machine/machine.h"

const DiskFormat disk_formats[8] = {
    // total, sides, root entries, sectors per track, per FAT, per cluster
    {720, 1, 112, 9, 2, 2},   // 0xF8
    {1440, 2, 112, 9, 3, 2},  // 0xF9
    {640, 1, 112, 8, 1, 2},   // 0xFA
    {1280, 2, 112, 8, 2, 2},  // 0xFB
    {360, 1, 64, 9, 2, 1},    // 0xFC
    {720, 2, 112, 9, 2, 2},   // 0xFD
    {320, 1, 64, 8, 1, 1},    // 0xFE
    {640, 2, 112, 8, 1, 2},   // 0xFF
};

const DiskFormat* disk_format(int media) {
  if (media < 0xF8 || media > 0xFF) return nullptr;
  return &disk_formats[media - 0xF8];
}

namespace {

constexpr int BOOT_PROGRAM_OFFSET = 0x1E;
constexpr int BOOT_PROGRAM_ROOM = 240;
static_assert(sizeof boot_program <= BOOT_PROGRAM_ROOM, "the boot program outgrew its 240 bytes");

constexpr std::array<uint8_t, 512> make_boot_sector_template() {
  std::array<uint8_t, 512> s{};
  constexpr uint8_t head[BOOT_PROGRAM_OFFSET] = {
      0xEB, 0xFE, 0x90,                         // jump
      'R', 'a', 'v', 'i', 'z', 'o', 'd', 'o',   // OEM name
      0x00, 0x02,                               // bytes per sector
      2,                                        // sectors per cluster
      1, 0,                                     // reserved sectors
      2,                                        // FATs
      112, 0,                                   // root directory entries
      0xA0, 0x05,                               // total sectors: 1440
      0xF9,                                     // media
      3, 0,                                     // sectors per FAT
      9, 0,                                     // sectors per track
      2, 0,                                     // heads
      0, 0,                                     // hidden sectors
  };
  for (int i = 0; i < BOOT_PROGRAM_OFFSET; ++i) s[i] = head[i];
  for (size_t i = 0; i < sizeof boot_program; ++i) s[BOOT_PROGRAM_OFFSET + i] = boot_program[i];
  return s;
}

}  // namespace

const std::array<uint8_t, 512> boot_sector_template = make_boot_sector_template();

namespace {

enum : uint16_t {
  DSKIO = 0x4010,
  DSKCHG = 0x4013,
  GETDPB = 0x4016,
  CHOICE = 0x4019,
  DSKFMT = 0x401C,
  MOTOR_OFF = 0x401F,
};

// Error numbers of the disk driver interface.
enum : uint8_t {
  WRITE_PROTECTED = 0,
  NOT_READY = 2,
  DATA_ERROR = 4,
  RECORD_NOT_FOUND = 8,
  WRITE_FAULT = 10,
  OTHER_ERROR = 12,
};

void raise_error(CpuState& s, uint8_t error) {
  s.af.b.h = error;
  s.af.b.l = 0x01;
}

void succeed(CpuState& s) { s.af.b.l &= static_cast<uint8_t>(~0x01); }

bool tracing(const Machine& m) { return m.settings.verbose & 4; }

char drive_name(uint8_t drive) { return static_cast<char>('A' + drive); }

// The choice text sits in the disk ROM's slot at 0x8000 when the disk ROM was loaded.
bool has_choice_page(const Machine& m) { return m.roms.choice_page != nullptr; }

uint16_t word_at(const uint8_t* bytes, int offset) {
  return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

void put_word(uint8_t* bytes, int offset, unsigned value) {
  bytes[offset] = static_cast<uint8_t>(value);
  bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

int low_ones(unsigned mask) {
  int n = 0;
  while (n < 8 && (mask >> n & 1)) ++n;
  return n;
}

// Moves the sectors between the image and the RAM of slot 3-2, whatever the program's
// pages show; the program's slots are back before the caller hears the result.
uint8_t transfer_sectors(Machine& m, CpuState& s, int count, bool write) {
  MemoryMap& memory = m.memory;
  const uint8_t saved_primary = memory.slot_select;
  const uint8_t saved_secondary = memory.secondary_slot_register;
  select_slots(memory, 0xFF);
  write_secondary_slot(memory, 0xAA);

  const int drive = s.af.b.h;
  uint16_t address = s.hl.w;
  uint8_t error = 0;
  uint8_t buffer[SECTOR_SIZE];
  for (int i = 0; i < count; ++i, address = static_cast<uint16_t>(address + SECTOR_SIZE)) {
    const int sector = s.de.w + i;
    if (write) {
      for (int j = 0; j < SECTOR_SIZE; ++j)
        buffer[j] = mem_read(memory, static_cast<uint16_t>(address + j));
      if (!disk_write_sector(m, drive, buffer, sector)) {
        error = WRITE_FAULT;
        break;
      }
      ++s.bc.b.h;
    } else {
      if (!disk_read_sector(m, drive, buffer, sector)) {
        error = DATA_ERROR;
        break;
      }
      ++s.bc.b.h;
      for (int j = 0; j < SECTOR_SIZE; ++j)
        mem_write(memory, static_cast<uint16_t>(address + j), buffer[j]);
    }
  }

  write_secondary_slot(memory, saved_secondary);
  select_slots(memory, saved_primary);
  return error;
}

// A = drive, B = sectors, C = media, DE = first sector, HL = address, carry = write.
void dskio(Machine& m, CpuState& s) {
  const bool write = s.af.b.l & 0x01;
  const uint8_t drive = s.af.b.h;
  if (tracing(m))
    std::printf("%s DISK %c: %d sectors starting from %04Xh [buffer at %04Xh]\n",
                write ? "WRITE" : "READ", drive_name(drive), s.bc.b.h, s.de.w, s.hl.w);
  s.iff |= IFF_1;
  int count = s.bc.b.h;
  s.bc.b.h = 0;
  if (!disk_present(m, drive)) return raise_error(s, NOT_READY);
  const DiskFormat* format = disk_format(s.bc.b.l);
  if (!format) return raise_error(s, OTHER_ERROR);  // no geometry to check the range against
  if (s.de.w + count > format->total_sectors) return raise_error(s, RECORD_NOT_FOUND);
  if (s.hl.w + SECTOR_SIZE * count > 0x10000) count = (0x10000 - s.hl.w) / SECTOR_SIZE;
  const uint8_t error = transfer_sectors(m, s, count, write);
  if (error) return raise_error(s, error);
  succeed(s);
}

// A = drive, HL = parameter block. Returns B = C = media and the block from the boot sector.
void getdpb(Machine& m, CpuState& s) {
  const uint8_t drive = s.af.b.h;
  if (tracing(m)) std::printf("GETDPB %c\n", drive_name(drive));
  if (!disk_present(m, drive)) return raise_error(s, NOT_READY);
  uint8_t boot[SECTOR_SIZE];
  if (!disk_read_sector(m, drive, boot, 0)) return raise_error(s, OTHER_ERROR);
  const unsigned bytes_per_sector = word_at(boot, 0x0B);
  const unsigned per_cluster = boot[0x0D];
  // An unformatted image: no geometry to divide by.
  if (bytes_per_sector == 0 || per_cluster == 0) return raise_error(s, OTHER_ERROR);
  const unsigned reserved = word_at(boot, 0x0E);
  const unsigned fats = boot[0x10];
  const unsigned root_entries = boot[0x11];
  const int total = word_at(boot, 0x13);
  const uint8_t media = boot[0x15];
  const unsigned per_fat = word_at(boot, 0x16);
  s.bc.b.h = s.bc.b.l = media;

  const unsigned directory_mask = (bytes_per_sector / 32 - 1) & 0xFF;
  const unsigned first_directory = reserved + fats * per_fat;
  const unsigned first_data = first_directory + root_entries * 32 / bytes_per_sector;
  const int clusters = (total - static_cast<int>(first_data)) / static_cast<int>(per_cluster);
  uint8_t block[18];
  block[0] = media;
  put_word(block, 1, bytes_per_sector);
  block[3] = static_cast<uint8_t>(directory_mask);
  block[4] = static_cast<uint8_t>(low_ones(directory_mask));
  block[5] = static_cast<uint8_t>(per_cluster - 1);
  block[6] = static_cast<uint8_t>(low_ones(per_cluster - 1) + 1);
  put_word(block, 7, reserved);
  block[9] = static_cast<uint8_t>(fats);
  block[10] = static_cast<uint8_t>(root_entries);
  put_word(block, 11, first_data);
  put_word(block, 13, static_cast<unsigned>(clusters));
  block[15] = static_cast<uint8_t>(per_fat);
  put_word(block, 16, first_directory);
  for (int i = 0; i < 18; ++i) mem_write(m.memory, static_cast<uint16_t>(s.hl.w + 1 + i), block[i]);
  succeed(s);
}

// A = drive, HL = parameter block. B = 1: unchanged; otherwise the block is rebuilt.
void dskchg(Machine& m, CpuState& s) {
  const uint8_t drive = s.af.b.h;
  if (tracing(m)) std::printf("CHECK DISK %c\n", drive_name(drive));
  s.iff |= IFF_1;
  if (!disk_present(m, drive)) return raise_error(s, NOT_READY);
  s.bc.b.h = static_cast<uint8_t>(disk_changed(m, drive));
  if (s.bc.b.h == 1) return succeed(s);
  getdpb(m, s);
}

void choice(Machine& m, CpuState& s) { s.hl.w = has_choice_page(m) ? 0x8000 : 0; }

// Writes `count` copies of `sector` from sector `next` on; false at the first failure.
bool write_run(Machine& m, int drive, const uint8_t* sector, int count, int& next) {
  for (int i = 0; i < count; ++i)
    if (!disk_write_sector(m, drive, sector, next++)) return false;
  return true;
}

bool write_file_system(Machine& m, int drive, const DiskFormat& format, uint8_t media) {
  uint8_t sector[SECTOR_SIZE] = {};
  int next = 1;
  for (int fat = 0; fat < 2; ++fat) {
    sector[0] = media;
    sector[1] = sector[2] = 0xFF;
    if (!write_run(m, drive, sector, 1, next)) return false;
    std::memset(sector, 0, 3);
    if (!write_run(m, drive, sector, format.sectors_per_fat - 1, next)) return false;
  }
  const int directory_sectors = format.root_entries / 16;
  if (!write_run(m, drive, sector, directory_sectors, next)) return false;
  std::memset(sector, 0xFF, sizeof sector);
  const int data_sectors = format.total_sectors - 1 - 2 * format.sectors_per_fat - directory_sectors;
  return write_run(m, drive, sector, data_sectors, next);
}

// A = format choice (1 single sided, 2 double sided), D = drive.
void dskfmt(Machine& m, CpuState& s) {
  s.iff |= IFF_1;
  const uint8_t choice_number = s.af.b.h;
  const uint8_t drive = s.de.b.h;
  if (tracing(m)) std::printf("DSKFMT %c - format=%u\n", drive_name(drive), choice_number);
  const bool choosing = has_choice_page(m);
  if (choosing && (choice_number == 0 || choice_number > 2)) return raise_error(s, OTHER_ERROR);
  if (!disk_present(m, drive)) return raise_error(s, NOT_READY);
  const uint8_t media = static_cast<uint8_t>(0xF8 + (choosing ? choice_number - 1 : 1));
  const DiskFormat& format = *disk_format(media);

  std::array<uint8_t, 512> boot = boot_sector_template;
  std::memcpy(&boot[0x03], "Ravizodo", 8);
  boot[0x0D] = format.sectors_per_cluster;
  put_word(boot.data(), 0x11, format.root_entries);
  put_word(boot.data(), 0x13, format.total_sectors);
  boot[0x15] = media;
  put_word(boot.data(), 0x16, format.sectors_per_fat);
  put_word(boot.data(), 0x18, format.sectors_per_track);
  put_word(boot.data(), 0x1A, format.sides);
  if (!disk_write_sector(m, drive, boot.data(), 0)) return raise_error(s, WRITE_PROTECTED);
  if (!write_file_system(m, drive, format, media)) return raise_error(s, WRITE_FAULT);
  succeed(s);
}

}  // namespace

bool disk_trap(Machine& m, CpuState& s, uint16_t entry) {
  switch (entry) {
    case DSKIO: dskio(m, s); return true;
    case DSKCHG: dskchg(m, s); return true;
    case GETDPB: getdpb(m, s); return true;
    case CHOICE: choice(m, s); return true;
    case DSKFMT: dskfmt(m, s); return true;
    case MOTOR_OFF: return true;
  }
  return false;
}
