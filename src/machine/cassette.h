// The cassette image behind the tape traps: the bytes the BIOS reads from or writes to tape,
// each block preceded by cas_header at a file offset that is a multiple of 8.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

struct Machine;
struct CpuState;

inline constexpr uint8_t cas_header[8] = {0x1F, 0xA6, 0xDE, 0xBA, 0xCC, 0x13, 0x7D, 0x74};

struct TapeState {
  std::string name;           // the image in use; empty: no tape
  std::FILE* file = nullptr;  // the tape position is the file position
  bool at_end = false;        // a read has met the end of the tape since it last moved
  bool writing = false;       // the last transfer was a write (stdio needs a seek between)
};

// Start-up: the tape named by Settings.tape; it has no name when it does not open.
void open_tape(Machine& m);

bool tape_open(Machine& m, const char* name);  // for update, created empty when missing
void tape_close(Machine& m);
void tape_rewind(Machine& m);  // F6 held: to the start
void tape_wind(Machine& m);    // F7 held: to the end

// The BIOS cassette routines, by their entry point; false when the address is none of them.
bool tape_trap(Machine& m, CpuState& state, uint16_t entry);
