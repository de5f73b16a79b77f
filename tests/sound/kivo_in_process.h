// kivo run inside the test, as its main runs it (options, the virtual PC, the machine),
// headless on virtual time, so that a test can look at the virtual cards afterwards.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../machine/rom_files.h"
#include "app/configure.h"
#include "app/virtual_pc.h"
#include "frontend/frontend.h"
#include "machine/machine.h"

struct InProcessKivo {
  rom_files::TempDir dir;  // the program's directory: its disk and tape images go here
  std::unique_ptr<Machine> m = std::make_unique<Machine>();
  std::unique_ptr<Frontend> frontend;
  std::string output;

  // Runs kivo with `args` (options and a cartridge) for `frames` frames.
  bool run(const std::vector<std::string>& args, int frames) {
    ArgumentList list = {{"kivo", {}}, {"-headless", {}}, {"-frames", {}}, {std::to_string(frames), {}},
                         {"-verbose", {}}, {"0", {}}};
    for (const std::string& a : args) list.push_back({a, {}});
    Settings& s = m->settings;
    testing::internal::CaptureStdout();
    const bool configured = configure(s, list, dir.path() + "/", false);
    if (configured) {
      clamp_settings(s);
      s.headless = true;
      frontend = std::make_unique<Frontend>(FrontendOptions{true, s.screenshot, s.wav});
      m->platform = &frontend->platform();
      set_up_virtual_pc(frontend->platform(), s);
      machine_start(*m);
      machine_stop(*m);
      frontend->finish();
    }
    output = testing::internal::GetCapturedStdout();
    return configured;
  }
  Pc& pc() { return frontend->platform().pc(); }
};
