#include "machine/cassette.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "disk_test_support.h"

namespace {

using namespace disk_test;

enum : uint16_t { TAPION = 0x00E1, TAPIN = 0x00E4, TAPOF = 0x00E7, TAPOON = 0x00EA,
                  TAPOUT = 0x00ED, TAPOOF = 0x00F0, STMOTR = 0x00F3 };

std::vector<uint8_t> header() { return {std::begin(cas_header), std::end(cas_header)}; }

std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<uint8_t> bytes_from(uint8_t first, int count) {
  std::vector<uint8_t> v;
  for (int i = 0; i < count; ++i) v.push_back(static_cast<uint8_t>(first + i));
  return v;
}

struct TapeMachine : TrapMachine {
  TempDir dir;
  std::string name = dir.file("tape.cas");
  explicit TapeMachine(const std::vector<uint8_t>& contents) {
    write_file(name, contents);
    EXPECT_TRUE(tape_open(*m, name.c_str()));
  }
  TapeMachine() { EXPECT_TRUE(tape_open(*m, name.c_str())); }

  CpuState trap(uint16_t entry, uint8_t a = 0, uint8_t f = 0) {
    CpuState s{};
    s.af.b.h = a;
    s.af.b.l = f;
    return call(entry, s);
  }
  bool carry(uint16_t entry, uint8_t a = 0) { return trap(entry, a).af.b.l & 0x01; }
  void seek(long offset) { fseek(m->tape.file, offset, SEEK_SET); }
};

TEST(Cassette, ReadsABlockThenMeetsTheEnd) {
  TapeMachine t(header() + bytes_from(0x40, 16));
  EXPECT_FALSE(t.carry(TAPION));
  for (int i = 0; i < 16; ++i) {
    CpuState s = t.trap(TAPIN, 0, 0x44);
    EXPECT_EQ(s.af.b.h, 0x40 + i);
    EXPECT_EQ(s.af.b.l, 0x44) << "carry clear, the other flags kept";
  }
  CpuState end = t.trap(TAPIN, 0, 0x01);
  EXPECT_EQ(end.af.b.h, 0xFF);
  EXPECT_EQ(end.af.b.l & 0x01, 0) << "the read that meets the end still succeeds";
  EXPECT_TRUE(t.carry(TAPIN));
  EXPECT_TRUE(t.carry(TAPIN));
}

TEST(Cassette, HeadersAreOnlyFoundOnMultiplesOfEight) {
  TapeMachine t(std::vector<uint8_t>(4, 0) + header() + std::vector<uint8_t>(4, 0));
  t.seek(5);
  EXPECT_TRUE(t.carry(TAPION));

  TapeMachine u(std::vector<uint8_t>(8, 0) + header() + bytes_from(1, 3));
  u.seek(5);  // moves to 8 first
  EXPECT_FALSE(u.carry(TAPION));
  EXPECT_EQ(u.trap(TAPIN).af.b.h, 1);
}

TEST(Cassette, NextBlockAfterFillerBytes) {
  TapeMachine t(header() + bytes_from(0x10, 28) + std::vector<uint8_t>(4, 0xEE) + header() +
                bytes_from(0x80, 2));
  EXPECT_FALSE(t.carry(TAPION));
  for (int i = 0; i < 28; ++i) EXPECT_EQ(t.trap(TAPIN).af.b.h, 0x10 + i);
  EXPECT_EQ(ftell(t.m->tape.file), 36);
  EXPECT_FALSE(t.carry(TAPION));
  EXPECT_EQ(ftell(t.m->tape.file), 48);
  EXPECT_EQ(t.trap(TAPIN).af.b.h, 0x80);
  EXPECT_EQ(t.trap(TAPIN).af.b.h, 0x81);
  EXPECT_TRUE(t.carry(TAPION)) << "no further header";
}

TEST(Cassette, SaveThenLoadBack) {
  TapeMachine t;
  EXPECT_FALSE(t.carry(TAPOON, 0x7F));
  for (uint8_t v : {0xD3, 0xD3, 0x00, 0xFF}) EXPECT_FALSE(t.carry(TAPOUT, v));
  EXPECT_FALSE(t.carry(TAPOOF));
  const std::vector<uint8_t> expected = header() + std::vector<uint8_t>{0xD3, 0xD3, 0x00, 0xFF};
  EXPECT_EQ(read_file(t.name), expected) << "every byte is in the file when the trap returns";

  EXPECT_FALSE(t.carry(TAPOON));  // the next block starts at 16, after 4 filler bytes
  EXPECT_FALSE(t.carry(TAPOUT, 0x22));
  EXPECT_EQ(read_file(t.name).size(), 25u);

  tape_rewind(*t.m);
  EXPECT_FALSE(t.carry(TAPION));
  EXPECT_EQ(t.trap(TAPIN).af.b.h, 0xD3);
  EXPECT_EQ(t.trap(TAPIN).af.b.h, 0xD3);
  EXPECT_FALSE(t.carry(TAPION));
  EXPECT_EQ(t.trap(TAPIN).af.b.h, 0x22);
}

TEST(Cassette, RecordingAfterReadingOverwritesWhatFollows) {
  TapeMachine t(header() + bytes_from(0x30, 8) + header() + bytes_from(0x50, 8));
  EXPECT_FALSE(t.carry(TAPION));
  EXPECT_EQ(t.trap(TAPIN).af.b.h, 0x30);
  EXPECT_FALSE(t.carry(TAPOON));  // from 9 to 16, then the header over the second one
  EXPECT_FALSE(t.carry(TAPOUT, 0xAB));
  const std::vector<uint8_t> file = read_file(t.name);
  ASSERT_EQ(file.size(), 32u);
  EXPECT_EQ(file[24], 0xAB);
  EXPECT_EQ(file[25], 0x51);
  EXPECT_EQ(t.trap(TAPIN).af.b.h, 0x51) << "reading goes on after the written byte";
}

TEST(Cassette, WindingKeys) {
  TapeMachine t(header() + bytes_from(0x60, 4));
  tape_wind(*t.m);
  CpuState s = t.trap(TAPIN);
  EXPECT_EQ(s.af.b.h, 0xFF);
  EXPECT_EQ(s.af.b.l & 0x01, 0);
  EXPECT_TRUE(t.carry(TAPIN));
  tape_rewind(*t.m);
  EXPECT_FALSE(t.carry(TAPION));
  EXPECT_EQ(t.trap(TAPIN).af.b.h, 0x60);
  tape_wind(*t.m);
  EXPECT_FALSE(t.carry(TAPOUT, 0x77));
  EXPECT_EQ(read_file(t.name).back(), 0x77) << "writing at the end extends the tape";
}

TEST(Cassette, WithoutATapeOnlyTheStopRoutinesSucceed) {
  TrapMachine f;
  TempDir dir;
  EXPECT_FALSE(tape_open(*f.m, dir.path.c_str()));
  const struct {
    uint16_t entry;
    bool carry;
  } cases[] = {{TAPION, true},  {TAPIN, true},  {TAPOON, true}, {TAPOUT, true},
               {TAPOF, false},  {TAPOOF, false}, {STMOTR, false}};
  for (const auto& c : cases) {
    for (uint8_t flags : {0x00, 0xFF}) {
      CpuState s{};
      s.af.b.l = flags;
      s.af.b.h = 0x12;
      s = f.call(c.entry, s);
      EXPECT_EQ(s.af.b.l & 0x01, c.carry ? 1 : 0) << std::hex << c.entry;
      EXPECT_EQ(s.af.b.l & 0xFE, flags & 0xFE) << "only carry changes";
    }
  }
  tape_rewind(*f.m);
  tape_wind(*f.m);
}

TEST(Cassette, FailedWriteSetsCarry) {
  TrapMachine f;
  TempDir dir;
  ASSERT_TRUE(tape_open(*f.m, dir.file("t.cas").c_str()));
  EXPECT_TRUE(on_full_disk([&] {
    CpuState s{};
    s.af.b.h = 0x41;
    return (f.call(TAPOUT, s).af.b.l & 0x01) && (f.call(TAPOON, s).af.b.l & 0x01);
  }));
}

TEST(Cassette, OpenRewindsAndCreates) {
  TrapMachine f;
  TempDir dir;
  const std::string name = dir.file("new.cas");
  ASSERT_TRUE(tape_open(*f.m, name.c_str()));
  EXPECT_TRUE(std::filesystem::exists(name));
  tape_close(*f.m);
  EXPECT_EQ(f.m->tape.file, nullptr);
  write_file(name, header() + bytes_from(9, 1));
  ASSERT_TRUE(tape_open(*f.m, name.c_str()));
  CpuState s{};
  EXPECT_EQ(f.call(TAPION, s).af.b.l & 0x01, 0);
}

TEST(Cassette, StartUpOpensTheNamedTape) {
  TrapMachine f;
  TempDir dir;
  f.m->settings.verbose = 1;
  f.m->settings.tape = dir.file("MSX.CAS");
  testing::internal::CaptureStdout();
  open_tape(*f.m);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Using " + dir.file("MSX.CAS") + " as cassette tape\n");
  EXPECT_NE(f.m->tape.file, nullptr);

  TrapMachine g;
  g.m->settings.tape = dir.path.string();
  open_tape(*g.m);
  EXPECT_EQ(g.m->tape.file, nullptr);
  EXPECT_EQ(g.m->tape.name, "");
}

TEST(Cassette, TraceUnderTheDiskBit) {
  TapeMachine t;
  t.m->settings.verbose = 4;
  testing::internal::CaptureStdout();
  for (uint16_t entry : {TAPION, TAPIN, TAPOF, TAPOON, TAPOUT, TAPOOF, STMOTR}) t.trap(entry);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "TAPION\nTAPIN\nTAPOF\nTAPOON\nTAPOUT\nTAPOOF\nSTMOTR\n");
  t.m->settings.verbose = 3;
  testing::internal::CaptureStdout();
  t.trap(TAPOF);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
