/*
 * Calls the disk ROM's trap entries the way a Z80 program would, with register values in and
 * register values out, and compares registers, RAM, slot state and the image file.
 * TrapMachine::call() places PC behind the entry and runs bios_trap() on a copy of the registers.
 * DiskMachine supplies a patterned image in drive A, while FormatMachine supplies a new empty one
 * and a choice page. Several tests rewrite the image by name after it was opened, relying on the
 * trap to read the current file. Errors share one form, checked by expect_error(): the code in A
 * and F equal to 01h.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "disk_test_support.h"

namespace {

using namespace disk_test;

// The entries are three bytes apart. call() adds 2, so DSKIO is recognised with PC = 4012h.
enum : uint16_t { DSKIO = 0x4010, DSKCHG = 0x4013, GETDPB = 0x4016, CHOICE = 0x4019,
                  DSKFMT = 0x401C, MOTOR_OFF = 0x401F };

// The remaining fields are zero, interrupt flags included, so a later check for IFF_1 shows that
// the trap itself enabled interrupts. Bit 0 of f is carry, which makes DSKIO write when set and
// read when clear.
CpuState regs(uint8_t a, uint8_t f, uint16_t bc, uint16_t de, uint16_t hl) {
  CpuState s{};
  s.af.b.h = a;
  s.af.b.l = f;
  s.bc.w = bc;
  s.de.w = de;
  s.hl.w = hl;
  return s;
}

// Drive A holds a patterned image of 1440 sectors.
struct DiskMachine : TrapMachine {
  // dir must stay before image, whose initialiser uses it.
  TempDir dir;
  std::string image = dir.file("drivea.dsk");
  explicit DiskMachine(int sectors = 1440) {
    write_file(image, patterned_image(sectors));
    // ASSERT_TRUE does not compile in a constructor, so a failed open is recorded here and the
    // test carries on.
    EXPECT_TRUE(disk_open(*m, 0, image.c_str()));
  }
};

void expect_error(const CpuState& s, uint8_t error) {
  EXPECT_EQ(s.af.b.h, error);
  EXPECT_EQ(s.af.b.l, 0x01) << "an error sets carry and clears every other flag";
}

TEST(DiskIo, ReadsSectorsIntoRam) {
  DiskMachine f;
  // BC = 03F9h asks for three sectors with media byte F9h, DE is the first sector and HL the RAM
  // address.
  CpuState s = f.call(DSKIO, regs(0, 0xC4, 0x03F9, 10, 0x9000));
  EXPECT_EQ(s.af.b.l, 0xC4) << "success clears carry only";
  EXPECT_EQ(s.bc.b.h, 3);
  EXPECT_TRUE(s.iff & IFF_1);
  // These offsets are the first and last byte of sector 10, the first of sector 11 and the last of
  // sector 12.
  for (int i : {0, 511, 512, 1535}) EXPECT_EQ(f.ram_at(0x9000 + i), pattern(10 + i / 512, i % 512));
  EXPECT_EQ(f.ram_at(0x9000 + 1536), 0) << "nothing beyond the sectors asked for";
}

// error is an int so that -1 can mean success, because 0 is itself an error code (see
// UnwritableDiskIsWriteProtected).
struct RangeCase {
  const char* name;
  uint8_t count;
  uint8_t media;
  uint16_t first;
  uint16_t address;
  int error;  // -1: success
  uint8_t transferred;
};

TEST(DiskIo, RangeAndTransferLimits) {
  // A transfer is cut at FFFFh without an error: FC00h leaves 1024 bytes, so 2 of 3 sectors move,
  // and FF01h leaves 255 bytes, so none do. Running off the disk refuses the whole request
  // instead: 1439 + 2 exceeds 1440 and nothing moves. The limit comes from the media byte, since
  // sector 720 does exist in this 1440-sector file but F8h allows 720 sectors.
  const RangeCase cases[] = {
      {"cut at the top of memory", 3, 0xF9, 0, 0xFC00, -1, 2},
      {"last sector of a single-sided disk", 1, 0xF8, 719, 0x9000, -1, 1},
      {"beyond a single-sided disk", 1, 0xF8, 720, 0x9000, 8, 0},
      {"run that ends beyond the disk", 2, 0xF9, 1439, 0x9000, 8, 0},
      {"not a standard media byte", 1, 0x12, 0, 0x9000, 12, 0},
      {"less than a sector of room", 1, 0xF9, 0, 0xFF01, -1, 0},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    DiskMachine f;
    CpuState s = f.call(DSKIO, regs(0, 0x00, static_cast<uint16_t>(c.count << 8 | c.media), c.first, c.address));
    if (c.error < 0)
      EXPECT_EQ(s.af.b.l & 0x01, 0);
    else
      expect_error(s, static_cast<uint8_t>(c.error));
    EXPECT_EQ(s.bc.b.h, c.transferred);
  }
}

// The request is valid in itself, so error 2 comes from the drive alone. Interrupts end up enabled
// on failure as well.
TEST(DiskIo, NoImageIsNotReady) {
  TrapMachine f;
  for (uint8_t drive : {0, 1, 2}) {
    CpuState s = f.call(DSKIO, regs(drive, 0x00, 0x01F9, 0, 0x9000));
    expect_error(s, 2);
    EXPECT_EQ(s.bc.b.h, 0);
    EXPECT_TRUE(s.iff & IFF_1);
  }
}

TEST(DiskIo, ShortImageFailsPartWayWithDataError) {
  // Sectors 2 to 4 are within the range of media F9h, so the request passes the range check and
  // fails at sector 4, which the four-sector file lacks.
  DiskMachine f(4);
  CpuState s = f.call(DSKIO, regs(0, 0x00, 0x03F9, 2, 0x9000));
  expect_error(s, 4);
  EXPECT_EQ(s.bc.b.h, 2) << "the sectors before the failure count";
  EXPECT_EQ(f.ram_at(0x9000 + 1023), pattern(3, 511));
}

TEST(DiskIo, ReadIntoCartridgePageLandsInRamAndRestoresSlots) {
  DiskMachine f;
  std::vector<uint8_t> cartridge(SEGMENT_SIZE, 0x5A);
  // Slot 1 gets a 16 KB cartridge at 8000h to BFFFh, as two memory pages with indexes 4 and 5.
  f.m->memory.slot_pages[1][0][4] = cartridge.data();
  f.m->memory.slot_pages[1][0][5] = cartridge.data() + MEMORY_PAGE_SIZE;
  // DFh is 11 01 11 11 in binary, two bits per page from page 3 down: page 2 in slot 1, the others
  // in slot 3.
  select_slots(f.m->memory, 0xDF);  // page 2 shows slot 1
  ASSERT_EQ(mem_read(f.m->memory, 0x8000), 0x5A);
  CpuState s = f.call(DSKIO, regs(0, 0x00, 0x02F9, 4, 0x8000));
  EXPECT_EQ(s.af.b.l & 0x01, 0);
  EXPECT_EQ(f.ram_at(0x8000), pattern(4, 0));
  EXPECT_EQ(f.ram_at(0x83FF), pattern(5, 511));
  // The transfer has to switch page 2 to the RAM of slot 3-2 and then put both slot registers
  // back, or the calling program would lose its own cartridge.
  EXPECT_EQ(cartridge[0], 0x5A);
  EXPECT_EQ(f.m->memory.slot_select, 0xDF);
  EXPECT_EQ(f.m->memory.secondary_slot_register, 0xAA);
  EXPECT_EQ(mem_read(f.m->memory, 0x8000), 0x5A) << "page 2 shows the cartridge again";
}

TEST(DiskIo, LastByteAtFFFFGoesToTheSecondarySlotRegister) {
  DiskMachine f;
  select_slots(f.m->memory, 0x3F);  // page 3 in slot 0: the program sees no register there
  write_secondary_slot(f.m->memory, 0x6A);
  // FE00h + 512 ends exactly at the top of memory, so byte 511 of the sector falls on FFFFh. The
  // trap brings in slot 3 for the transfer, where that address is the secondary slot register, and
  // must restore 6Ah afterwards.
  CpuState s = f.call(DSKIO, regs(0, 0x00, 0x01F9, 0, 0xFE00));
  EXPECT_EQ(s.bc.b.h, 1);
  EXPECT_EQ(f.ram_at(0xFFFE), pattern(0, 510));
  EXPECT_NE(f.ram_at(0xFFFF), pattern(0, 511)) << "the register, not RAM, takes the last byte";
  EXPECT_EQ(f.m->memory.secondary_slot_register, 0x6A);
  EXPECT_EQ(f.m->memory.slot_select, 0x3F);
}

TEST(DiskIo, WriteReachesTheFileBeforeTheTrapReturns) {
  DiskMachine f;
  for (int i = 0; i < 1024; ++i) f.ram_at(static_cast<uint16_t>(0xA000 + i)) = static_cast<uint8_t>(i ^ 0x55);
  // Carry set selects writing: sectors 100 and 101 come from A000h to A3FFh.
  CpuState s = f.call(DSKIO, regs(0, 0x01, 0x02F9, 100, 0xA000));
  EXPECT_EQ(s.af.b.l & 0x01, 0);
  EXPECT_EQ(s.bc.b.h, 2);
  const std::vector<uint8_t> file = read_file(f.image);  // the image is still open
  ASSERT_EQ(file.size(), 1440u * 512);
  for (int i = 0; i < 1024; ++i) ASSERT_EQ(file[100 * 512 + i], static_cast<uint8_t>(i ^ 0x55));
  // The sector after the last one written still has its pattern.
  EXPECT_EQ(file[102 * 512], pattern(102, 0));
}

TEST(DiskIo, FailedWriteIsAWriteFault) {
  TrapMachine f;
  TempDir dir;
  ASSERT_TRUE(disk_open(*f.m, 1, dir.file("b.dsk").c_str()));
  // The image is empty, so the write has to grow the file, which a full disk refuses. The callback
  // gives a single bool, so all conditions are joined in it.
  EXPECT_TRUE(on_full_disk([&] {
    CpuState s = f.call(DSKIO, regs(1, 0x01, 0x02F9, 0, 0xA000));
    return s.af.b.h == 10 && s.af.b.l == 0x01 && s.bc.b.h == 0 && f.m->memory.slot_select == 0xFF;
  })) << "error 10 (carry, every other flag clear), no sector done, the slots as they were";
}

TEST(DiskIo, TraceNamesTheTransfer) {
  DiskMachine f;
  f.m->settings.verbose = 4;
  testing::internal::CaptureStdout();
  f.call(DSKIO, regs(0, 0x01, 0x02F9, 0x12, 0xA000));
  f.call(DSKIO, regs(0, 0x00, 0x01F9, 0x12, 0xA000));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "WRITE DISK A: 2 sectors starting from 0012h [buffer at A000h]\n"
            "READ DISK A: 1 sectors starting from 0012h [buffer at A000h]\n");
  // Reading the captured output ends the capture, so it is started again for the quiet level.
  f.m->settings.verbose = 1;
  testing::internal::CaptureStdout();
  f.call(DSKIO, regs(0, 0x00, 0x01F9, 0x12, 0xA000));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// The standard boot sector of a disk with the given geometry fields.
std::vector<uint8_t> boot_sector(int per_cluster, int fats, int entries, int total, int media,
                                 int per_fat) {
  std::vector<uint8_t> b(512, 0);
  // Words are stored low byte first: 00h, 02h is 512 bytes per sector. For entries and per_fat
  // just the low byte is stored, so both must stay below 256.
  b[0x0B] = 0x00, b[0x0C] = 0x02;
  b[0x0D] = static_cast<uint8_t>(per_cluster);
  b[0x0E] = 1;
  b[0x10] = static_cast<uint8_t>(fats);
  b[0x11] = static_cast<uint8_t>(entries);
  b[0x13] = static_cast<uint8_t>(total), b[0x14] = static_cast<uint8_t>(total >> 8);
  b[0x15] = static_cast<uint8_t>(media);
  b[0x16] = static_cast<uint8_t>(per_fat);
  return b;
}

// The block starts at HL + 1, because the byte at HL holds the drive number. Index i of the result
// is therefore address HL + 1 + i.
std::vector<uint8_t> block_at(TrapMachine& f, uint16_t hl) {
  std::vector<uint8_t> block;
  for (int i = 1; i <= 18; ++i) block.push_back(f.ram_at(static_cast<uint16_t>(hl + i)));
  return block;
}

TEST(GetDpb, DoubleSidedParameterBlock) {
  DiskMachine f;
  // Replaces the contents of the file that drive A already has open; the trap must read this boot
  // sector, not the patterned one.
  write_file(f.image, boot_sector(2, 2, 112, 1440, 0xF9, 3));
  f.ram_at(0xE000) = 0x77;
  CpuState s = f.call(GETDPB, regs(0, 0x40, 0, 0, 0xE000));
  EXPECT_EQ(s.af.b.l, 0x40);
  EXPECT_EQ(s.bc.b.h, 0xF9);
  EXPECT_EQ(s.bc.b.l, 0xF9);
  // Derived from the boot sector: one reserved sector and 2 FATs of 3 put the directory at sector
  // 7. Its 112 entries of 32 bytes take 7 sectors, so data starts at 14 (0Eh), and (1440 - 14) / 2
  // = 713 (2C9h) clusters remain. 0Fh and 04h are the mask and shift for 16 directory entries per
  // sector.
  const std::vector<uint8_t> expected = {0xF9, 0x00, 0x02, 0x0F, 0x04, 0x01, 0x02, 0x01, 0x00,
                                         0x02, 0x70, 0x0E, 0x00, 0xC9, 0x02, 0x03, 0x07, 0x00};
  EXPECT_EQ(block_at(f, 0xE000), expected);
  EXPECT_EQ(f.ram_at(0xE000), 0x77) << "the drive number stays";
}

TEST(GetDpb, SingleSidedDisk) {
  DiskMachine f;
  write_file(f.image, boot_sector(2, 2, 112, 720, 0xF8, 2));
  CpuState s = f.call(GETDPB, regs(0, 0, 0, 0, 0xE000));
  EXPECT_EQ(s.bc.b.h, 0xF8);
  const std::vector<uint8_t> b = block_at(f, 0xE000);
  // 1 + 2 * 2 + 7 = 12, and (720 - 12) / 2 = 354.
  EXPECT_EQ(b[11] | b[12] << 8, 12) << "first data sector";
  EXPECT_EQ(b[13] | b[14] << 8, 354) << "cluster count";
  EXPECT_EQ(b[16] | b[17] << 8, 5) << "first directory sector";
}

TEST(GetDpb, UnreadableOrUnformattedBootSector) {
  struct Case {
    const char* name;
    std::vector<uint8_t> image;
  };
  // With a zero sector or cluster size no block can be derived, so these count as the same error
  // 12 as a boot sector that cannot be read. A drive without an image gives 2 instead.
  const Case cases[] = {
      {"empty image", {}},
      {"zero bytes per sector", std::vector<uint8_t>(512, 0)},
      {"zero sectors per cluster", boot_sector(0, 2, 112, 1440, 0xF9, 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiskMachine f;
    write_file(f.image, c.image);
    expect_error(f.call(GETDPB, regs(0, 0, 0, 0, 0xE000)), 12);
    EXPECT_EQ(f.ram_at(0xE001), 0) << "no block written";
  }
  TrapMachine none;
  expect_error(none.call(GETDPB, regs(0, 0, 0, 0, 0xE000)), 2);
}

TEST(DiskChange, ReportsTheNewDiskOnceAndRebuildsTheBlock) {
  DiskMachine f;
  write_file(f.image, boot_sector(2, 2, 112, 720, 0xF8, 2));
  CpuState s = f.call(DSKCHG, regs(0, 0, 0x1234, 0, 0xE000));
  EXPECT_EQ(s.af.b.l & 0x01, 0);
  EXPECT_EQ(s.bc.b.h, 0xF8) << "B ends as the media byte";
  EXPECT_EQ(f.ram_at(0xE001), 0xF8);
  EXPECT_TRUE(s.iff & IFF_1);

  // Clearing the media byte makes a second rebuild visible; B = 1 means unchanged.
  f.ram_at(0xE001) = 0;
  s = f.call(DSKCHG, regs(0, 0, 0x1234, 0, 0xE000));
  EXPECT_EQ(s.af.b.l & 0x01, 0);
  EXPECT_EQ(s.bc.b.h, 1);
  EXPECT_EQ(f.ram_at(0xE001), 0) << "an unchanged disk leaves the block alone";

  // Selecting an image counts as a change even when the index stays the same.
  disk_set_image(*f.m, 0, 0);
  EXPECT_EQ(f.call(DSKCHG, regs(0, 0, 0, 0, 0xE000)).bc.b.h, 0xF8);
  expect_error(f.call(DSKCHG, regs(1, 0, 0, 0, 0xE000)), 2);
}

TEST(DiskChange, TraceShowsTheCheckAndTheRebuild) {
  DiskMachine f;
  write_file(f.image, boot_sector(2, 2, 112, 720, 0xF8, 2));
  f.m->settings.verbose = 4;
  testing::internal::CaptureStdout();
  f.call(DSKCHG, regs(0, 0, 0, 0, 0xE000));
  f.call(DSKCHG, regs(0, 0, 0, 0, 0xE000));
  // The rebuild goes through GETDPB's own trace line, which appears after the first check alone
  // because the second finds the disk unchanged.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "CHECK DISK A\nGETDPB A\nCHECK DISK A\n");
}

// Just the pointer is stored, so page must outlive its use by the machine and must not be resized.
void give_choice_page(TrapMachine& f, std::vector<uint8_t>& page) {
  f.m->roms.choice_page = page.data();
}

TEST(Choice, PointsAtTheChoiceTextWhenThereIsOne) {
  TrapMachine f;
  // HL = 0 tells the caller that there is no choice to offer. With a page, HL is its address 8000h
  // and the other registers keep their values, carry included.
  EXPECT_EQ(f.call(CHOICE, regs(0, 0x01, 0, 0, 0x1234)).hl.w, 0);
  std::vector<uint8_t> page(MEMORY_PAGE_SIZE, 0xFF);
  give_choice_page(f, page);
  CpuState s = f.call(CHOICE, regs(0x33, 0x01, 0x4455, 0x6677, 0x1234));
  EXPECT_EQ(s.hl.w, 0x8000);
  EXPECT_EQ(s.af.w, 0x3301);
  EXPECT_EQ(s.bc.w, 0x4455);
  EXPECT_EQ(s.de.w, 0x6677);
}

struct FormatMachine : TrapMachine {
  TempDir dir;
  std::string image = dir.file("new.dsk");
  // Kept as a member so that the pointer handed to the ROM table stays valid during the test.
  std::vector<uint8_t> choice = std::vector<uint8_t>(MEMORY_PAGE_SIZE, 0xFF);
  explicit FormatMachine(int drive = 0) {
    give_choice_page(*this, choice);
    EXPECT_TRUE(disk_open(*m, drive, image.c_str()));
  }
};

uint16_t word(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

TEST(DiskFormat, BadChoices) {
  // With a choice page, 1 and 2 are the valid answers. Others are refused before anything is
  // written, so the new image stays empty.
  for (uint8_t choice : {0, 3, 0xFF}) {
    FormatMachine f;
    expect_error(f.call(DSKFMT, regs(choice, 0, 0, 0x0000, 0)), 12);
    EXPECT_TRUE(read_file(f.image).empty());
  }
  TrapMachine none;
  std::vector<uint8_t> page(MEMORY_PAGE_SIZE, 0xFF);
  give_choice_page(none, page);
  // Here the choice is valid but drive A has no image, hence error 2.
  expect_error(none.call(DSKFMT, regs(2, 0, 0, 0x0000, 0)), 2);
}

struct LayoutCase {
  uint8_t choice;
  int drive;
  bool choice_page;
  uint8_t media;
  int total, heads, per_fat, per_cluster;
};

TEST(DiskFormat, WritesBootSectorFatsDirectoryAndData) {
  const LayoutCase cases[] = {
      {1, 1, true, 0xF8, 720, 1, 2, 2},
      {2, 0, true, 0xF9, 1440, 2, 3, 2},
      {7, 0, false, 0xF9, 1440, 2, 3, 2},  // no choice to make: double sided
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "choice " << int(c.choice));
    FormatMachine f(c.drive);
    // Undoes what the constructor set, so that choice 7 is accepted and ignored.
    if (!c.choice_page) f.m->roms.choice_page = nullptr;
    // D carries the drive number, so drive B is 0100h in DE. F = 80h must come back unchanged.
    CpuState s = f.call(DSKFMT, regs(c.choice, 0x80, 0, static_cast<uint16_t>(c.drive << 8), 0));
    EXPECT_EQ(s.af.b.l, 0x80);
    EXPECT_TRUE(s.iff & IFF_1);
    const std::vector<uint8_t> b = read_file(f.image);
    ASSERT_EQ(b.size(), static_cast<size_t>(c.total) * 512);
    EXPECT_EQ(std::string(b.begin() + 3, b.begin() + 11), "Ravizodo");
    EXPECT_EQ(word(b, 0x0B), 512);
    EXPECT_EQ(b[0x0D], c.per_cluster);
    EXPECT_EQ(word(b, 0x0E), 1);
    EXPECT_EQ(b[0x10], 2);
    EXPECT_EQ(word(b, 0x11), 112);
    EXPECT_EQ(word(b, 0x13), c.total);
    EXPECT_EQ(b[0x15], c.media);
    EXPECT_EQ(word(b, 0x16), c.per_fat);
    EXPECT_EQ(word(b, 0x18), 9);
    EXPECT_EQ(word(b, 0x1A), c.heads);
    EXPECT_TRUE(std::equal(b.begin() + 0x1E, b.begin() + 0x10E, boot_sector_template.begin() + 0x1E));
    for (int fat = 0; fat < 2; ++fat) {
      // The second FAT follows the first directly: with 3 sectors each they start at sectors 1 and
      // 4. The first three bytes hold the two reserved 12-bit entries, and zeros after them mark
      // every cluster free.
      const size_t at = static_cast<size_t>(1 + fat * c.per_fat) * 512;
      EXPECT_EQ(b[at], c.media);
      EXPECT_EQ(b[at + 1], 0xFF);
      EXPECT_EQ(b[at + 2], 0xFF);
      EXPECT_TRUE(std::all_of(b.begin() + at + 3, b.begin() + at + c.per_fat * 512,
                              [](uint8_t v) { return v == 0; }));
    }
    // The directory takes 112 * 32 / 512 = 7 sectors. Double sided it starts at sector 7 and data
    // at 14; single sided these are 5 and 12.
    const size_t directory = static_cast<size_t>(1 + 2 * c.per_fat) * 512;
    const size_t data = directory + 7 * 512;
    EXPECT_TRUE(std::all_of(b.begin() + directory, b.begin() + data, [](uint8_t v) { return v == 0; }));
    EXPECT_TRUE(std::all_of(b.begin() + data, b.end(), [](uint8_t v) { return v == 0xFF; }));
  }
}

TEST(DiskFormat, SameChoiceWritesTheSameBootSector) {
  FormatMachine f;
  f.call(DSKFMT, regs(1, 0, 0, 0, 0));
  const std::vector<uint8_t> single = read_file(f.image);
  // Formatting with the other choice in between shows that its geometry fields do not carry over
  // into the next boot sector.
  f.call(DSKFMT, regs(2, 0, 0, 0, 0));
  f.call(DSKFMT, regs(1, 0, 0, 0, 0));
  const std::vector<uint8_t> again = read_file(f.image);
  EXPECT_TRUE(std::equal(single.begin(), single.begin() + 512, again.begin()));
}

TEST(DiskFormat, UnwritableDiskIsWriteProtected) {
  FormatMachine f(1);
  EXPECT_TRUE(on_full_disk([&] {
    const CpuState s = f.call(DSKFMT, regs(2, 0, 0, 0x0100, 0));
    // Since A = 0 is the error code here, carry is what tells this failure from success.
    return s.af.b.h == 0 && s.af.b.l == 0x01;
  })) << "error 0: the boot sector was not written";
}

TEST(DiskFormat, TraceNamesDriveAndChoice) {
  FormatMachine f(1);
  f.m->settings.verbose = 4;
  testing::internal::CaptureStdout();
  // Choice 3 is refused with error 12, yet the call is still traced.
  f.call(DSKFMT, regs(3, 0, 0, 0x0100, 0));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "DSKFMT B - format=3\n");
}

// What formatting writes is a FAT12 file system other tools read and write.
TEST(DiskFormat, ImageIsAFatFileSystemForMtools) {
  FormatMachine f;
  f.call(DSKFMT, regs(2, 0, 0, 0, 0));
  const std::string text = f.dir.file("hello.txt");
  std::vector<uint8_t> content(700);
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>('a' + i % 26);
  write_file(text, content);
  const std::string image = f.image;
  ASSERT_EQ(std::system(("MTOOLS_SKIP_CHECK=1 mcopy -i '" + image + "' '" + text + "' ::HELLO.TXT").c_str()), 0);
  // The exit status of the pipeline is that of grep, so the listing must really contain the name.
  ASSERT_EQ(std::system(("MTOOLS_SKIP_CHECK=1 mdir -i '" + image + "' :: | grep -q HELLO").c_str()), 0);

  // The first file lands in cluster 2, the first data sector (14) of this format.
  CpuState s = f.call(DSKIO, regs(0, 0, 0x02F9, 14, 0xA000));
  // mcopy changed the file from another process while drive A had it open, and the trap must see
  // the new data. The 700 bytes fit in one cluster of two sectors, so a single read of sectors 14
  // and 15 covers them.
  EXPECT_EQ(s.af.b.l & 0x01, 0);
  for (size_t i = 0; i < content.size(); ++i)
    ASSERT_EQ(f.ram_at(static_cast<uint16_t>(0xA000 + i)), content[i]) << i;
}

// Unlike the disk transfers, this entry leaves the interrupt flags as they were, along with the
// carry set in F = 55h.
TEST(MotorOff, ChangesNothing) {
  TrapMachine f;
  CpuState before = regs(1, 0x55, 0x1234, 0x5678, 0x9ABC);
  CpuState after = f.call(MOTOR_OFF, before);
  EXPECT_EQ(after.af.w, before.af.w);
  EXPECT_EQ(after.bc.w, before.bc.w);
  EXPECT_EQ(after.de.w, before.de.w);
  EXPECT_EQ(after.hl.w, before.hl.w);
  EXPECT_EQ(after.iff, before.iff);
}

TEST(BiosTrap, UnknownAddressIsReportedAtAnyVerbosity) {
  TrapMachine f;
  f.m->settings.verbose = 0;
  CpuState before = regs(1, 0x55, 0x1234, 0x5678, 0x9ABC);
  testing::internal::CaptureStdout();
  CpuState after = f.call(0x1234, before);
  // The message names the entry, which is PC - 2, while the PC returned stays at 1236h.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Unknown BIOS trap called at PC=1234h\n");
  EXPECT_EQ(after.af.w, before.af.w);
  EXPECT_EQ(after.bc.w, before.bc.w);
  EXPECT_EQ(after.de.w, before.de.w);
  EXPECT_EQ(after.hl.w, before.hl.w);
  EXPECT_EQ(after.pc, 0x1236);
}

TEST(BootSector, TemplateHoldsTheBootProgram) {
  const auto& t = boot_sector_template;
  // EBh FEh is an x86 short jump to itself and 90h a NOP.
  EXPECT_EQ(t[0], 0xEB);
  EXPECT_EQ(t[1], 0xFE);
  EXPECT_EQ(t[2], 0x90);
  EXPECT_EQ(t[0x1E], 0xD0) << "RET NC: the first call only asks";
  const std::string program(t.begin() + 0x1E, t.begin() + 0x10E);
  EXPECT_NE(program.find("Boot error\r\nPress any key for retry\r\n$"), std::string::npos);
  // The explicit length of 12 is needed because the text begins with a zero byte, at which a plain
  // literal would end and match anywhere.
  EXPECT_NE(program.find(std::string("\0MSXDOS  SYS", 12)), std::string::npos);
  EXPECT_TRUE(std::all_of(t.begin() + 0x10E, t.end(), [](uint8_t v) { return v == 0; }));
}

}  // namespace
