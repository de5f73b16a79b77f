// What every sound driver keeps besides its own state, and the rules they share.
#pragma once
#include <cstdint>

class Platform;
struct Machine;
struct ChannelOps;

struct DriverCommon {
  bool initialised = false;  // before init, and after a failed one, writes return at once
  bool sound_on = true;      // flipped by toggle (F8)
  bool playing = true;       // cleared by pause, set by resume
  volatile bool busy = false;  // a register write in progress: the envelope step waits
  int last_click = -1;
};

constexpr int MAX_VOLUME = 15;

// The envelope step from an interrupt runs only while no register write is in progress;
// it holds `busy` itself for its run.
class BusyGuard {
 public:
  explicit BusyGuard(DriverCommon& c) : c_(c) { c_.busy = true; }
  ~BusyGuard() { c_.busy = false; }
  BusyGuard(const BusyGuard&) = delete;
  BusyGuard& operator=(const BusyGuard&) = delete;

 private:
  DriverCommon& c_;
};

// The key click: only a change of level counts; when `audible`, port 0x61 bit 1 drives the
// speaker cone directly (bit 0, the timer gate, off).
void driver_key_click(DriverCommon& c, Platform* pc, int level, bool audible);

// A PSG write, decoded already, played through the driver's channel operations while the
// envelope step waits; registers 14 and 15 are no sound.
void driver_on_psg(Machine& m, DriverCommon& c, uint8_t reg, const ChannelOps& ops);
// An SCC write, decoded already, played through the channel operations when the driver
// plays the SCC at all.
void driver_on_scc(Machine& m, const DriverCommon& c, bool scc_on, uint8_t offset, const ChannelOps& ops);
// The envelope step from the timer, unless a register write holds the driver.
void driver_envelope_step(Machine& m, DriverCommon& c, const ChannelOps& ops);
// The sound switch (F8): off pauses, on resumes.
void driver_toggle(Machine& m, DriverCommon& c, void (*pause)(Machine& m), void (*resume)(Machine& m));
