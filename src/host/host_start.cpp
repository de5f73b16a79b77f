// Preparing the PC side after the machine is built, and undoing it in reverse at the end.
#include <cstdio>
#include <cstring>

#include "host/joystick.h"
#include "machine/machine.h"
#include "sound/select_driver.h"

namespace {

constexpr int STACK_COUNT = 16;
constexpr size_t STACK_SIZE = 8192;

void say(const Settings& s, const char* text) {
  if (!s.verbose) return;
  std::fputs(text, stdout);
  std::fflush(stdout);
}

void detect_video_card(Machine& m) {
  Settings& s = m.settings;
  if (s.video != 2 && !s.modeswitch) return;
  say(s, "Detecting SVGA...");
  int kind = detect_svga(m);
  if (kind == 0) {
    s.video = 0;
    s.modeswitch = 0;
    say(s, "Not found\n");
    return;
  }
  say(s, kind == 2 ? "S3" : "VESA");
  say(s, " compatible video card found\n");
}

void detect_joystick(Machine& m) {
  Settings& s = m.settings;
  if (s.joystick == 0) return;
  say(s, "Detecting joystick...");
  say(s, joystick_detect(m) ? "Found\n" : "Not found\n");
  s.joystick = s.joystick == 1 ? 0 : 1;  // from now on the port index
}

// The emulation starts paused until a key is pressed, so that the messages can be read.
void wait_for_start_key(Machine& m) {
  if (!m.settings.verbose) return;
  std::fputs("Press any key to run ROM code...\n", stderr);
  std::fflush(stderr);
  m.host.paused = true;
  wait_while_paused(m);
  if (m.platform && m.platform->quit_requested()) request_quit(m);
}

}  // namespace

int host_start(Machine& m) {
  Settings& s = m.settings;
  HostState& h = m.host;
  // 1
  if (s.stereo < 0) s.stereo = 0;
  if (s.stereo > 100) s.stereo = 100;
  // 2
  say(s, "Allocating stack space... ");
  if (m.platform && !m.platform->create_stack_pool(STACK_COUNT, STACK_SIZE)) {
    say(s, "Failed\n");
    return 0;
  }
  h.stack_pool = m.platform != nullptr;
  say(s, "OK\n");
  // 3, 4: both buffers are part of the render state and cannot fail.
  say(s, "Allocating screen buffer...");
  say(s, "OK\nAllocating sprite buffer...");
  std::memset(m.render.sprite_buffer, 0, sizeof m.render.sprite_buffer);
  say(s, "OK\n");
  // 5
  save_bios_mode(m);
  // 6
  detect_video_card(m);
  // 7
  detect_joystick(m);
  // 8
  select_sound_driver(m);
  // 9
  say(s, "Initializing timer...\n");
  timer_install(m);
  h.sync_deadline = timer_now(m);
  // 10
  say(s, "Initializing keyboard...\n");
  if (m.platform) h.keyboard_hooked = m.platform->hook_interrupt(9, keyboard_interrupt, &m, h.keyboard_hook);
  // 11
  wait_for_start_key(m);
  // 12
  if (s.modeswitch) s.video = 2;
  set_video_mode(m);
  return 1;
}

void host_stop(Machine& m) {
  Settings& s = m.settings;
  HostState& h = m.host;
  // 1
  restore_text_mode(m);
  // 2
  say(s, "Shutting down...\n");
  // 3
  if (m.sound_driver && m.sound_driver->key_click) m.sound_driver->key_click(m, 0);
  // 4: the picture buffers belong to the render state.
  // 5
  if (h.keyboard_hooked) {
    m.platform->unhook_interrupt(h.keyboard_hook);
    h.keyboard_hooked = false;
  }
  // 6
  timer_remove(m);
  // 7
  if (m.sound_driver && m.sound_driver->shutdown) m.sound_driver->shutdown(m);
  // 8
  if (h.stack_pool) {
    m.platform->release_stack_pool();
    h.stack_pool = false;
  }
  // 9
  if (m.platform) m.platform->discard_console_input();
}
