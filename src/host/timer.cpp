// The interval timer at divisor 4096: the emulator's clock, the sound drivers' periodic
// work, and the pacing of frames to real time. The BIOS clock still gets its 18.2 Hz.
#include "machine/machine.h"

namespace {

constexpr uint8_t CHANNEL0_SQUARE_WAVE = 0x36;  // channel 0, low then high byte, mode 3
constexpr int CHAIN_EVERY = 16;                  // 65536 / 4096
constexpr int LATE_FRAMES_BEFORE_RESTART = 10;

void program_channel0(Platform& pc, uint16_t divisor) {
  pc.interrupts_off();
  pc.outb(0x43, CHANNEL0_SQUARE_WAVE);
  pc.io_delay();
  pc.outb(0x40, uint8_t(divisor & 0xFF));
  pc.io_delay();
  pc.outb(0x40, uint8_t(divisor >> 8));
  pc.interrupts_on();
}

}  // namespace

bool timer_chain_due(HostState& h) {
  if (--h.chain_countdown > 0) return false;
  h.chain_countdown = CHAIN_EVERY;
  return true;
}

int timer_interrupt(void* machine) {
  Machine& m = *static_cast<Machine*>(machine);
  HostState& h = m.host;
  if (timer_chain_due(h)) m.platform->call_vector(h.old_timer_vector);
  h.timer_ticks = h.timer_ticks + TIMER_DIVISOR;
  m.platform->end_of_interrupt(0);
  sound_call(m, &SoundDriver::tick);
  return 0;
}

void timer_install(Machine& m) {
  HostState& h = m.host;
  h.chain_countdown = CHAIN_EVERY;
  if (!m.platform) return;
  Platform& pc = *m.platform;
  h.old_timer_vector = pc.get_vector(8);
  pc.set_vector(8, InterruptVector{timer_interrupt, &m});
  program_channel0(pc, TIMER_DIVISOR);
  h.timer_installed = true;
}

void timer_remove(Machine& m) {
  HostState& h = m.host;
  if (!h.timer_installed) return;
  Platform& pc = *m.platform;
  program_channel0(pc, 0);  // 65536: the BIOS rate
  pc.set_vector(8, h.old_timer_vector);
  h.timer_installed = false;
}

uint32_t timer_now(Machine& m) { return m.host.timer_ticks; }

int frame_deadline_step(HostState& h, uint32_t now, int frame_rate) {
  if (frame_rate <= 0) frame_rate = 50;
  uint32_t period = TIMER_CLOCKS_PER_SECOND / uint32_t(frame_rate);
  h.sync_deadline += period;
  if (int32_t(h.sync_deadline - now) > 0) {
    h.late_frames = 0;
    return 1;
  }
  // A machine slower than real time draws every eleventh frame and restarts the schedule
  // from the present, so it never tries to catch up a backlog.
  if (++h.late_frames > LATE_FRAMES_BEFORE_RESTART) {
    h.sync_deadline = now;
    h.late_frames = 0;
    return 1;
  }
  return 0;
}

int wait_frame_time(Machine& m) {
  HostState& h = m.host;
  // Without a PC there is no clock to wait for.
  while (int32_t(timer_now(m) - h.sync_deadline) < 0 && m.platform) {
    if (m.platform->quit_requested()) break;
    m.platform->yield();
  }
  return frame_deadline_step(h, timer_now(m), m.timing.frame_rate);
}
