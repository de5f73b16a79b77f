/*
 * Checks the disk layer below the BIOS traps by opening images in a TrapMachine's drives, moving
 * 512-byte sectors and comparing the result with the file on the host. Images are filled by
 * pattern(), so a sector read from the wrong place shows up as wrong bytes. State is kept per
 * drive in m->disks: the image file, the byte offset of the selected disk, a copy of the boot
 * sector and the real-drive flag. A name such as "A:" takes a second path, where sectors go
 * through the BIOS disk service of a simulated PC and a transfer buffer shared by the real drives.
 */
#include "machine/disk_image.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "disk_test_support.h"
#include "pc/pc.h"
#include "platform/platform.h"

namespace {

using namespace disk_test;

// A missing file is created on open with length 0, so the drive counts as present although even
// sector 0 cannot be read yet.
TEST(DiskImage, NewNameIsCreatedEmpty) {
  TrapMachine f;
  TempDir dir;
  const std::string name = dir.file("fresh.dsk");
  ASSERT_TRUE(disk_open(*f.m, 0, name.c_str()));
  EXPECT_TRUE(disk_present(*f.m, 0));
  EXPECT_TRUE(std::filesystem::exists(name));
  EXPECT_EQ(std::filesystem::file_size(name), 0u);
  uint8_t sector[512];
  EXPECT_FALSE(disk_read_sector(*f.m, 0, sector, 0));
}

// Creation covers the file alone: a missing parent directory is not made, and a failed open leaves
// nothing present in the drive.
TEST(DiskImage, UnopenableNameLeavesTheDriveEmpty) {
  TrapMachine f;
  TempDir dir;
  EXPECT_FALSE(disk_open(*f.m, 0, dir.path.c_str()));  // a directory
  EXPECT_FALSE(disk_open(*f.m, 1, dir.file("missing/inner.dsk").c_str()));
  EXPECT_FALSE(disk_open(*f.m, 0, ""));
  EXPECT_FALSE(disk_present(*f.m, 0));
  EXPECT_FALSE(disk_present(*f.m, 1));
  EXPECT_FALSE(disk_present(*f.m, 2));
}

// Sector n starts at byte n * 512 for both directions, and a write must reach the file while the
// image is still open, since the test reads it back by name.
TEST(DiskImage, SectorsLieAtTheirOwnPlaceInTheFile) {
  TrapMachine f;
  TempDir dir;
  const std::string name = dir.file("disk.dsk");
  write_file(name, patterned_image(1440));
  ASSERT_TRUE(disk_open(*f.m, 0, name.c_str()));
  uint8_t sector[512];
  ASSERT_TRUE(disk_read_sector(*f.m, 0, sector, 7));
  EXPECT_EQ(sector[0], pattern(7, 0));
  EXPECT_EQ(sector[511], pattern(7, 511));

  std::fill(std::begin(sector), std::end(sector), 0xA5);
  ASSERT_TRUE(disk_write_sector(*f.m, 0, sector, 5));
  const std::vector<uint8_t> file = read_file(name);
  ASSERT_EQ(file.size(), 737280u);
  // Sector 5 covers bytes 5 * 512 = 2560 up to 3071. Checking the whole file also catches a write
  // that spills into sectors 4 or 6 or changes the length.
  for (int i = 0; i < 737280; i += 1) {
    const bool inside = i >= 2560 && i < 3072;
    if (inside)
      ASSERT_EQ(file[i], 0xA5) << i;
    else
      ASSERT_EQ(file[i], pattern(i / 512, i % 512)) << i;
  }
}

TEST(DiskImage, ShortImageReadsWholeSectorsOnly) {
  TrapMachine f;
  TempDir dir;
  const std::string name = dir.file("short.dsk");
  std::vector<uint8_t> bytes = patterned_image(2);
  // 1000 bytes hold sector 0 in full but just 488 bytes of sector 1, so sector 1 must fail rather
  // than return a partly filled buffer.
  bytes.resize(1000);
  write_file(name, bytes);
  ASSERT_TRUE(disk_open(*f.m, 0, name.c_str()));
  uint8_t sector[512];
  EXPECT_TRUE(disk_read_sector(*f.m, 0, sector, 0));
  EXPECT_FALSE(disk_read_sector(*f.m, 0, sector, 1)) << "a partial sector is no sector";
  EXPECT_FALSE(disk_read_sector(*f.m, 0, sector, 65535));
  EXPECT_EQ(read_file(name).size(), 1000u) << "reading never changes the file";
}

TEST(DiskImage, WritePastTheEndExtendsTheFile) {
  TrapMachine f;
  TempDir dir;
  const std::string name = dir.file("grow.dsk");
  ASSERT_TRUE(disk_open(*f.m, 1, name.c_str()));
  uint8_t sector[512];
  std::fill(std::begin(sector), std::end(sector), 0x3C);
  // Sector 3 starts at byte 1536 of an empty file, so the write leaves a gap of three sectors and
  // a length of 2048.
  ASSERT_TRUE(disk_write_sector(*f.m, 1, sector, 3));
  EXPECT_EQ(std::filesystem::file_size(name), 4u * 512);
  uint8_t back[512];
  ASSERT_TRUE(disk_read_sector(*f.m, 1, back, 3));
  EXPECT_EQ(back[0], 0x3C);
  ASSERT_TRUE(disk_read_sector(*f.m, 1, back, 0));
  EXPECT_EQ(back[0], 0) << "the hole before reads as zeros";
}

// One file can hold several disks of 737280 bytes (1440 sectors) each; the selected index times
// that size is added to every sector position.
TEST(DiskImage, MultiDiskFileSelectsByOffset) {
  TrapMachine f;
  TempDir dir;
  const std::string name = dir.file("two.dsk");
  std::vector<uint8_t> bytes = patterned_image(2880);  // two 720 KB disks
  write_file(name, bytes);
  ASSERT_TRUE(disk_open(*f.m, 0, name.c_str()));
  // The change state is consumed by asking: -1 (changed) once after an open, then 1 (unchanged)
  // until another image is selected.
  EXPECT_EQ(disk_changed(*f.m, 0), -1);
  EXPECT_EQ(disk_changed(*f.m, 0), 1);
  EXPECT_EQ(disk_changed(*f.m, 0), 1);

  disk_set_image(*f.m, 0, 1);
  EXPECT_EQ(f.m->disks.disk_offset[0], 737280);
  uint8_t sector[512];
  ASSERT_TRUE(disk_read_sector(*f.m, 0, sector, 0));
  // pattern(1440, 0) is 10081 mod 256 = 97, while sector 0 of the first disk starts with 1, so an
  // ignored offset would be noticed.
  EXPECT_EQ(sector[0], pattern(1440, 0)) << "sector 0 of disk 1 is at byte 737280";
  EXPECT_EQ(disk_changed(*f.m, 0), -1);
  EXPECT_EQ(disk_changed(*f.m, 0), 1);

  std::fill(std::begin(sector), std::end(sector), 0x99);
  ASSERT_TRUE(disk_write_sector(*f.m, 0, sector, 2));
  // Writes use the offset too: sector 2 of the second disk is 1024 bytes after 737280.
  EXPECT_EQ(read_file(name)[737280 + 1024], 0x99);

  disk_set_image(*f.m, 0, 9);  // beyond the file: no such disk to read
  EXPECT_FALSE(disk_read_sector(*f.m, 0, sector, 0));
}

// The drive keeps a copy of sector 0, refreshed by reads and writes alike, from which
// sector_to_chs() takes the geometry.
TEST(DiskImage, BootSectorIsKeptForTheGeometry) {
  TrapMachine f;
  TempDir dir;
  const std::string name = dir.file("boot.dsk");
  write_file(name, patterned_image(3));
  ASSERT_TRUE(disk_open(*f.m, 0, name.c_str()));
  uint8_t sector[512];
  ASSERT_TRUE(disk_read_sector(*f.m, 0, sector, 1));
  // Sector 1 starts with pattern(1, 0) = 8, so a 0 here shows that reading it left the copy alone.
  EXPECT_EQ(f.m->disks.boot_sectors[0][0], 0) << "only sector 0 is kept";
  ASSERT_TRUE(disk_read_sector(*f.m, 0, sector, 0));
  EXPECT_EQ(f.m->disks.boot_sectors[0][100], pattern(0, 100));
  sector[100] = 0x42;
  ASSERT_TRUE(disk_write_sector(*f.m, 0, sector, 0));
  EXPECT_EQ(f.m->disks.boot_sectors[0][100], 0x42);
}

// After a close both directions fail, and the second close must cope with a drive that has no
// file.
TEST(DiskImage, CloseEmptiesTheDrive) {
  TrapMachine f;
  TempDir dir;
  const std::string name = dir.file("close.dsk");
  write_file(name, patterned_image(1));
  ASSERT_TRUE(disk_open(*f.m, 0, name.c_str()));
  disk_close(*f.m, 0);
  EXPECT_FALSE(disk_present(*f.m, 0));
  uint8_t sector[512];
  EXPECT_FALSE(disk_read_sector(*f.m, 0, sector, 0));
  EXPECT_FALSE(disk_write_sector(*f.m, 0, sector, 0));
  disk_close(*f.m, 0);  // twice is harmless
}

// The result is 1 to 26 for A to Z in either case and 0 for anything else. "A:\" gives 0 because
// the name must end after the colon, and a null name is accepted.
TEST(DriveLetter, OnlyALetterAndAColon) {
  const struct {
    const char* name;
    int letter;
  } cases[] = {{"A:", 1}, {"b:", 2}, {"Z:", 26}, {"A:\\", 0}, {"AB", 0}, {"1:", 0},
               {"A", 0},  {"", 0},   {":A", 0}};
  for (const auto& c : cases) EXPECT_EQ(drive_letter(c.name), c.letter) << c.name;
  EXPECT_EQ(drive_letter(nullptr), 0);
}

TEST(SectorToChs, FromBootSectorOrMediaByte) {
  struct Case {
    int total, media, per_track, heads;
    int sector;
    SectorPlace place;
  };
  // With p sectors per track and h heads, sector s lies at sector s % p + 1, head s / p % h, track
  // s / p / h. For s = 26, p = 9, h = 2 that is sector 9, head 0, track 1. The first four rows
  // have zero geometry fields, so the media byte decides.
  const Case cases[] = {
      {0, 0xF9, 0, 0, 19, {2, 0, 1}},    // no geometry: 9 sectors, 2 heads from the media byte
      {0, 0xF8, 0, 0, 19, {2, 0, 2}},    // single sided
      {0, 0xFB, 0, 0, 17, {2, 0, 1}},    // 8 sectors, 2 heads
      {0, 0x00, 0, 0, 10, {2, 1, 0}},    // nothing known: 9 sectors, 2 heads
      {1440, 0xF9, 9, 2, 26, {9, 0, 1}},
      {2880, 0xF0, 18, 2, 40, {5, 0, 1}},
  };
  for (const Case& c : cases) {
    // A new state for each case keeps the geometry of one row from reaching the next.
    DiskState disks;
    uint8_t* boot = disks.boot_sectors[1];
    // The total is stored low byte first: 1440 = 05A0h becomes A0h, 05h.
    boot[0x13] = static_cast<uint8_t>(c.total);
    boot[0x14] = static_cast<uint8_t>(c.total >> 8);
    boot[0x15] = static_cast<uint8_t>(c.media);
    boot[0x18] = static_cast<uint8_t>(c.per_track);
    boot[0x1A] = static_cast<uint8_t>(c.heads);
    const SectorPlace p = sector_to_chs(disks, 1, c.sector);
    EXPECT_EQ(p.sector, c.place.sector) << c.media << "/" << c.sector;
    EXPECT_EQ(p.head, c.place.head) << c.media << "/" << c.sector;
    EXPECT_EQ(p.track, c.place.track) << c.media << "/" << c.sector;
  }
}

// Opening "game.dsk" must find "GAME.DSK"; creating a new empty file instead would make the sector
// read fail.
TEST(DiskImage, ExistingNameMatchesWhateverItsCase) {
  TrapMachine f;
  TempDir dir;
  write_file(dir.file("GAME.DSK"), patterned_image(2));
  ASSERT_TRUE(disk_open(*f.m, 0, dir.file("game.dsk").c_str()));
  uint8_t sector[512];
  ASSERT_TRUE(disk_read_sector(*f.m, 0, sector, 1));
  EXPECT_EQ(sector[9], pattern(1, 9));
  EXPECT_FALSE(std::filesystem::exists(dir.file("game.dsk"))) << "no second file";
}

TEST(DiskDrives, StartUpOpensBothAndForgetsWhatDidNotOpen) {
  TrapMachine f;
  TempDir dir;
  f.m->settings.verbose = 1;
  f.m->settings.diska = dir.file("a.dsk");
  f.m->settings.diskb = dir.path.string();  // a directory: no disk
  // The comparison is exact, so the drive that fails to open must print nothing to standard
  // output, and its configured name is cleared.
  testing::internal::CaptureStdout();
  open_disk_drives(*f.m);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Using " + dir.file("a.dsk") + " as drive A\n");
  EXPECT_TRUE(disk_present(*f.m, 0));
  EXPECT_FALSE(disk_present(*f.m, 1));
  EXPECT_EQ(f.m->disks.name[1], "");
  close_disk_drives(*f.m);
  EXPECT_FALSE(disk_present(*f.m, 0));
  EXPECT_EQ(f.m->disks.image_file[0], nullptr);
}

// Without a PC that offers conventional memory the real drives cannot be set up.
TEST(RealDiskDrive, WithoutPcServicesTheDriveHasNoDisk) {
  TrapMachine f;
  EXPECT_FALSE(disk_open(*f.m, 0, "A:"));
  EXPECT_FALSE(disk_present(*f.m, 0));
  EXPECT_EQ(f.m->disks.real_drive[0], 0);
  EXPECT_FALSE(f.m->disks.real_drives_ready);
}

// A real floppy in drive A: the virtual PC's BIOS disk service on a file standing in for it.
struct RealDriveMachine : TrapMachine {
  // Members are initialised in this order: platform needs pc, and floppy needs dir.
  TempDir dir;
  Pc pc;
  Platform platform{pc};
  std::string floppy = dir.file("fd0");
  RealDriveMachine() {
    m->platform = &platform;
    std::vector<uint8_t> bytes = patterned_image(1440);
    bytes[0x13] = 0xA0, bytes[0x14] = 0x05, bytes[0x15] = 0xF9;  // 1440 sectors, 9 a track, 2 heads
    bytes[0x18] = 9, bytes[0x19] = 0, bytes[0x1A] = 2, bytes[0x1B] = 0;
    write_file(floppy, bytes);
    pc.disk.device[0] = floppy;
    pc.disk.device[1] = dir.file("no-fd1");
  }
};

TEST(RealDiskDrive, FloppySectorsThroughTheBiosDiskService) {
  RealDriveMachine f;
  ASSERT_TRUE(disk_open(*f.m, 0, "a:"));
  EXPECT_TRUE(disk_present(*f.m, 0));
  EXPECT_EQ(f.m->disks.real_drive[0], 1);
  uint8_t sector[512];
  ASSERT_TRUE(disk_read_sector(*f.m, 0, sector, 0));
  EXPECT_EQ(f.m->disks.boot_sectors[0][0x15], 0xF9);
  // Together with sector 0 read before, these cross head and track limits: 19 is track 1, head 0,
  // sector 2, and 1439 is the last one, track 79, head 1, sector 9.
  for (int s : {1, 19, 1439}) {
    ASSERT_TRUE(disk_read_sector(*f.m, 0, sector, s)) << s;
    EXPECT_EQ(sector[0], pattern(s, 0)) << s;
    EXPECT_EQ(sector[511], pattern(s, 511)) << s;
  }
  std::fill(std::begin(sector), std::end(sector), 0x6B);
  ASSERT_TRUE(disk_write_sector(*f.m, 0, sector, 30));
  EXPECT_EQ(read_file(f.floppy)[30 * 512 + 17], 0x6B);
  EXPECT_EQ(disk_changed(*f.m, 0), 0) << "a real drive cannot tell";
  EXPECT_FALSE(disk_read_sector(*f.m, 0, sector, 1440)) << "beyond the diskette";

  // Drive B: names a drive without a diskette; C: and up go to DOS, which this PC lacks.
  ASSERT_TRUE(disk_open(*f.m, 1, "B:"));
  EXPECT_FALSE(disk_read_sector(*f.m, 1, sector, 0));
  // A one-sector read from drive B through the DSKIO trap, with PC two bytes past the entry 4010h.
  // The drive is open but unreadable, hence error 4 instead of the 2 that an empty drive gives.
  CpuState s{};
  s.af.b.h = 1;
  s.bc.w = 0x01F9;
  s.hl.w = 0xC000;
  s.pc = 0x4012;
  bios_trap(*f.m, s);
  EXPECT_EQ(s.af.w, 0x0401) << "data error";
  ASSERT_TRUE(disk_open(*f.m, 1, "C:"));
  EXPECT_FALSE(disk_read_sector(*f.m, 1, sector, 0));
  EXPECT_FALSE(disk_write_sector(*f.m, 1, sector, 0));
}

TEST(RealDiskDrive, TransferBufferLivesWhileARealDriveIsOpen) {
  RealDriveMachine f;
  const std::string image = f.dir.file("b.dsk");
  // Drive B holds a plain image, which does not need the transfer buffer, so closing A must
  // release it even though B stays open.
  ASSERT_TRUE(disk_open(*f.m, 1, image.c_str()));
  ASSERT_TRUE(disk_open(*f.m, 0, "A:"));
  const uint32_t buffer = f.m->disks.transfer_buffer;
  EXPECT_NE(buffer, 0u);
  disk_close(*f.m, 0);
  EXPECT_FALSE(f.m->disks.real_drives_ready);
  EXPECT_EQ(f.m->disks.transfer_buffer, 0u);
  EXPECT_TRUE(disk_present(*f.m, 1));
  EXPECT_NE(f.platform.dos_alloc(512), 0u) << "the memory went back to DOS";

  // Opening a real drive again after the release must set the service up anew.
  ASSERT_TRUE(disk_open(*f.m, 0, "A:"));
  EXPECT_TRUE(f.m->disks.real_drives_ready);
  uint8_t sector[512];
  EXPECT_TRUE(disk_read_sector(*f.m, 0, sector, 2));

  // With both drives real, closing one keeps the buffer for the other.
  ASSERT_TRUE(disk_open(*f.m, 1, "B:"));
  disk_close(*f.m, 1);
  EXPECT_TRUE(f.m->disks.real_drives_ready);
  EXPECT_TRUE(disk_read_sector(*f.m, 0, sector, 3));
}

}  // namespace
