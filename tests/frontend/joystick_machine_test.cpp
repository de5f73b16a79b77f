// A game controller moves the MSX joystick: SDL virtual joysticks stand for the devices, the
// front end puts them on the game port, and a cartridge reads port 1 through the PSG. The
// window needs a display: an Xvfb of the test's own.
#ifdef KIVO_HAVE_XTEST
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/configure.h"
#include "frontend/frontend.h"
#include "machine/machine.h"
#include "pc/pc.h"
#include "x_session.h"

namespace {

constexpr uint8_t RELEASED = 0x3F, UP = 0x01, DOWN = 0x02, LEFT = 0x04, RIGHT = 0x08, TRIGGER_A = 0x10,
                  TRIGGER_B = 0x20;

struct Script {
  Machine* m = nullptr;
  int index = -1;
  SDL_Joystick* stick = nullptr;
  uint32_t last_frame = 0;
  uint32_t running_since = 0;  // the frame the cartridge was first seen running
  GamePort* port = nullptr;
  int next = 1;                // the step to come
  uint32_t ready_since = 0;    // the frame the game port showed the last step's effect
  std::vector<uint8_t> seen;  // port 1's direction and trigger bits at each step
};
Script* script = nullptr;

uint8_t port_one(const Machine& m) { return mem_read(m.memory, 0xE000) & 0x3F; }

void plug(Script& s, SDL_JoystickType type) {
  s.index = SDL_JoystickAttachVirtual(type, 2, 2, 0);
  s.stick = SDL_JoystickOpen(s.index);
}

void unplug(Script& s) {
  SDL_JoystickClose(s.stick);
  SDL_JoystickDetachVirtual(s.index);
  s.stick = nullptr;
}

// The last step has reached the game port (the front end polls SDL a few times a frame).
bool port_ready(const Script& s) {
  switch (s.next) {
    case 2: return s.port->present && s.port->axis_reads[0] < GAME_PORT_CENTRE - GAME_PORT_SPAN / 2;
    case 3: return !s.port->present;
    case 4: return s.port->present && s.port->axis_reads[0] > GAME_PORT_CENTRE + GAME_PORT_SPAN / 2;
    default: return true;
  }
}

// A few frames after the port shows the last step: note what the cartridge read, then the
// next step.
void step(Script& s, int n) {
  s.seen.push_back(port_one(*s.m));
  switch (n) {
    case 1:
      SDL_JoystickSetVirtualAxis(s.stick, 0, -32768);
      SDL_JoystickSetVirtualButton(s.stick, 0, 1);
      break;
    case 2: unplug(s); break;
    case 3:
      plug(s, SDL_JOYSTICK_TYPE_UNKNOWN);  // another kind of device plugged in while running
      SDL_JoystickSetVirtualAxis(s.stick, 0, 32767);
      SDL_JoystickSetVirtualAxis(s.stick, 1, -32768);
      SDL_JoystickSetVirtualButton(s.stick, 1, 1);
      break;
    default: s.m->cpu.cpu_running = 0; break;
  }
}

int scripted_tick(void* context) {
  Machine& m = *static_cast<Machine*>(context);
  Script& s = *script;
  const uint32_t frame = m.host.frame_events;
  if (frame != s.last_frame) {
    if (!s.running_since && mem_read(m.memory, 0xE001) == 0xA5) s.running_since = frame;
    if (s.running_since && !s.ready_since && port_ready(s)) s.ready_since = frame;
    if (s.ready_since && frame >= s.ready_since + 3) {
      step(s, s.next++);
      s.ready_since = 0;
    }
  }
  s.last_frame = frame;
  return scanline_tick(m);
}

// The whole run, in a child process of its own: SDL and the X libraries live and die there
// (their last allocations are not the leak check's business), and the child hands back what
// the cartridge saw, then whether the stick was detected.
std::vector<uint8_t> run_machine(const std::string& display, const std::filesystem::path& dir) {
  int result[2];
  if (pipe(result) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(result[0]);
    setenv("DISPLAY", display.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    const std::string program = dir.string() + "/", rom = std::string(KIVO_FIXTURES) + "/joystick_probe.bin";
    std::vector<uint8_t> out;
    Script s;
    auto m = std::make_unique<Machine>();
    const ArgumentList args = {{"kivo", {}}, {rom, {}}, {"-frames", {}}, {"200000", {}}, {"-sync", {}}, {"0", {}},
                               {"-verbose", {}}, {"0", {}}, {"-diska", {}}, {program + "a.dsk", {}},
                               {"-diskb", {}}, {program + "b.dsk", {}}, {"-tape", {}}, {program + "t.cas", {}}};
    if (SDL_Init(SDL_INIT_JOYSTICK) == 0 && configure(m->settings, args, program, false)) {
      plug(s, SDL_JOYSTICK_TYPE_GAMECONTROLLER);
      clamp_settings(m->settings);
      s.m = m.get();
      script = &s;
      Frontend frontend(FrontendOptions{});
      m->platform = &frontend.platform();
      s.port = &m->platform->pc().game_port;
      m->cpu.hooks.scanline_tick = scripted_tick;
      if (!m->platform->headless()) machine_start(*m);
      machine_stop(*m);
      frontend.finish();
      out = s.seen;
      out.push_back(m->host.joystick.present);
    }
    (void)!write(result[1], out.data(), out.size());
    _exit(0);
  }
  close(result[1]);
  std::vector<uint8_t> seen;
  uint8_t buffer[64];
  for (ssize_t n; (n = read(result[0], buffer, sizeof buffer)) > 0;) seen.insert(seen.end(), buffer, buffer + n);
  close(result[0]);
  waitpid(child, nullptr, 0);
  return seen;
}

TEST(JoystickMachine, ControllersPluggedInAndOutMoveTheMsxJoystick) {
  XSession x;
  if (!x.ok()) GTEST_SKIP() << "Xvfb could not be started";
  char pattern[] = "/tmp/kivo_joystick_XXXXXX";
  const std::filesystem::path dir = mkdtemp(pattern);
  const std::vector<uint8_t> seen = run_machine(x.name(), dir);
  std::filesystem::remove_all(dir);

  const std::vector<uint8_t> expected = {
      RELEASED,                                       // centred at start-up
      uint8_t(RELEASED & ~LEFT & ~TRIGGER_A),         // left, button 1
      RELEASED,                                       // unplugged: the reading times out
      uint8_t(RELEASED & ~RIGHT & ~UP & ~TRIGGER_B),  // the new device, up right, button 2
      1,                                              // and it was detected at start-up
  };
  EXPECT_EQ(seen, expected);
}

}  // namespace
#endif
