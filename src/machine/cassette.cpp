#include "machine/cassette.h"

#include <cstring>

#include "machine/image_file.h"
#include "machine/machine.h"
#include "machine/start_message.h"

namespace {

enum : uint16_t {
  TAPION = 0x00E1,
  TAPIN = 0x00E4,
  TAPOF = 0x00E7,
  TAPOON = 0x00EA,
  TAPOUT = 0x00ED,
  TAPOOF = 0x00F0,
  STMOTR = 0x00F3,
};

void set_carry(CpuState& s) { s.af.b.l |= 0x01; }
void clear_carry(CpuState& s) { s.af.b.l &= static_cast<uint8_t>(~0x01); }

void trace(const Machine& m, const char* text) {
  if (m.settings.verbose & 4) std::fputs(text, stdout);
}

// Every reposition forgets the end of the tape, as the stream's own end flag would.
bool tape_seek(TapeState& t, off_t offset, int whence) {
  t.at_end = false;
  t.writing = false;
  return fseeko(t.file, offset, whence) == 0;
}

// stdio wants a seek between reading and writing the same stream.
void turn_to(TapeState& t, bool writing) {
  if (t.writing == writing) return;
  const bool at_end = t.at_end;
  tape_seek(t, 0, SEEK_CUR);
  t.at_end = at_end;
  t.writing = writing;
}

// Blocks start at multiples of 8: skip forward to the next one.
bool align(TapeState& t) {
  const off_t p = ftello(t.file);
  if (p < 0) return false;
  if (p % 8 == 0) return true;
  return tape_seek(t, 8 - p % 8, SEEK_CUR);
}

// The bytes reach the file before the trap returns, so that a failure can be reported.
bool tape_write(TapeState& t, const uint8_t* bytes, size_t count) {
  turn_to(t, true);
  t.at_end = false;
  const bool whole = std::fwrite(bytes, 1, count, t.file) == count;
  const bool flushed = std::fflush(t.file) == 0;
  std::clearerr(t.file);
  return whole && flushed;
}

bool find_header(TapeState& t) {
  if (!align(t)) return false;
  turn_to(t, false);
  uint8_t block[8];
  for (;;) {
    if (std::fread(block, 1, 8, t.file) < 8) {
      t.at_end = true;
      std::clearerr(t.file);
      return false;
    }
    if (std::memcmp(block, cas_header, 8) == 0) return true;
  }
}

void read_byte(TapeState& t, CpuState& s) {
  turn_to(t, false);
  const int c = std::fgetc(t.file);
  if (c == EOF) {
    t.at_end = true;
    std::clearerr(t.file);
    s.af.b.h = 0xFF;
    return;
  }
  s.af.b.h = static_cast<uint8_t>(c);
}

void result(CpuState& s, bool ok) { ok ? clear_carry(s) : set_carry(s); }

}  // namespace

void open_tape(Machine& m) {
  const std::string& name = m.settings.tape;
  if (name.empty()) return;
  if (tape_open(m, name.c_str())) start_message(m, "Using %s as cassette tape\n", name.c_str());
}

bool tape_open(Machine& m, const char* name) {
  const std::string wanted = name;  // `name` may be the tape's own, which closing clears
  tape_close(m);
  m.tape.file = open_image_for_update(wanted.c_str(), false);
  if (!m.tape.file) return false;
  m.tape.name = wanted;
  tape_rewind(m);
  return true;
}

void tape_close(Machine& m) {
  if (m.tape.file) std::fclose(m.tape.file);
  m.tape = TapeState{};
}

void tape_rewind(Machine& m) {
  if (m.tape.file) tape_seek(m.tape, 0, SEEK_SET);
}

void tape_wind(Machine& m) {
  if (m.tape.file) tape_seek(m.tape, 0, SEEK_END);
}

bool tape_trap(Machine& m, CpuState& s, uint16_t entry) {
  TapeState& t = m.tape;
  switch (entry) {
    case TAPION:
      trace(m, "TAPION\n");
      result(s, t.file && find_header(t));
      return true;
    case TAPIN:
      trace(m, "TAPIN\n");
      if (!t.file || t.at_end) {
        set_carry(s);
        return true;
      }
      read_byte(t, s);
      clear_carry(s);
      return true;
    case TAPOF:
      trace(m, "TAPOF\n");
      clear_carry(s);
      return true;
    case TAPOON:
      trace(m, "TAPOON\n");
      result(s, t.file && align(t) && tape_write(t, cas_header, sizeof cas_header));
      return true;
    case TAPOUT: {
      trace(m, "TAPOUT\n");
      const uint8_t byte = s.af.b.h;
      result(s, t.file && tape_write(t, &byte, 1));
      return true;
    }
    case TAPOOF:
      trace(m, "TAPOOF\n");
      clear_carry(s);
      return true;
    case STMOTR:
      trace(m, "STMOTR\n");
      clear_carry(s);
      return true;
  }
  return false;
}
