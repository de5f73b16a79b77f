// The machine's side of the sound log: opened at start-up, fed by the sound-chip write paths
// with the frame interrupts the video processor has counted, closed at stop.
#pragma once
#include <cstdint>

struct Machine;

// "-logsnd": creates the log with the frame rate in its header; a failure leaves logging off.
void open_sound_log(Machine& m);
void close_sound_log(Machine& m);  // "Cannot write" when records were lost

// Each offers one write to the log, when one is open, before the sound driver gets it.
void log_psg_write(Machine& m, uint8_t reg, uint8_t value);
void log_scc_write(Machine& m, uint8_t offset, uint8_t value);
void log_opll_write(Machine& m, uint8_t reg, uint8_t value);
