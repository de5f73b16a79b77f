// The menu in a whole machine: C-BIOS runs, right Ctrl + F9 arrives from the keyboard, and the
// menu's q, read from standard input, ends the run with the usual shutdown.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/configure.h"
#include "console_redirect.h"
#include "machine/machine.h"
#include "pc/pc.h"

namespace {

constexpr uint32_t MENU_FRAME = 30, FRAME_LIMIT = 3000;

struct Keys {
  Machine* m;
  Pc* pc;
  bool sent = false;
};

// The keyboard's bytes for right Ctrl + F9, once the machine has run a while.
void press_menu_keys(void* context) {
  Keys& k = *static_cast<Keys*>(context);
  k.pc->mixer.output.clear();
  if (k.sent || k.m->host.frame_events < MENU_FRAME) return;
  for (uint8_t b : {0xE0, 0x1D, 0x43, 0xC3, 0xE0, 0x9D}) keyboard_feed(k.pc->keyboard, b);
  k.sent = true;
}

TEST(MenuMachine, QuitFromTheMenuEndsWithTheUsualShutdown) {
  char pattern[] = "/tmp/kivo_menu_machine_XXXXXX";
  const std::filesystem::path dir = mkdtemp(pattern);
  const std::string program = dir.string() + "/";
  auto m = std::make_unique<Machine>();
  ASSERT_TRUE(configure(m->settings, {{"kivo", {}}, {"-frames", {}}, {std::to_string(FRAME_LIMIT), {}}}, program, false));
  clamp_settings(m->settings);
  m->settings.sync = 0;
  auto pc = std::make_unique<Pc>();
  Platform platform(*pc);
  platform.set_headless(true);
  Keys keys{m.get(), pc.get()};
  platform.set_pump(press_menu_keys, &keys);
  m->platform = &platform;

  std::string out, err;
  {
    const StdinFrom in("c 250\nq\n");
    Captured captured_out(stdout), captured_err(stderr);
    machine_start(*m);
    machine_stop(*m);
    out = captured_out.text();
    err = captured_err.text();
  }
  std::filesystem::remove_all(dir);

  EXPECT_TRUE(keys.sent);
  EXPECT_LT(m->host.frame_events, MENU_FRAME + 5) << "q ended the run, not the frame limit";
  EXPECT_EQ(m->timing.cpu_speed, 250);
  EXPECT_EQ(err.find("Press any key to run ROM code...\n"), 0u);
  EXPECT_NE(err.find("Z80 CPU speed    - 100%"), std::string::npos);
  EXPECT_NE(err.find("Z80 CPU speed    - 250%"), std::string::npos);
  EXPECT_NE(out.find("Shutting down...\nEXITED at PC = "), std::string::npos) << out;
}

}  // namespace
