// kivo: reads the options, builds the machine and runs it until the user quits.
#include <csignal>
#include <memory>

#include "app/machine_start.h"
#include "frontend/frontend.h"
#include "machine/machine.h"

static Machine* running_machine = nullptr;  // the one machine, for the signal handler

static void on_quit_signal(int) {
  if (running_machine) request_quit(*running_machine);
}

int main(int, char**) {
  auto m = std::make_unique<Machine>();
  running_machine = m.get();
  std::signal(SIGINT, on_quit_signal);
  std::signal(SIGTERM, on_quit_signal);

  Frontend frontend(FrontendOptions{m->settings.headless, m->settings.screenshot, m->settings.wav});
  m->platform = &frontend.platform();
  machine_start(*m);
  machine_stop(*m);
  frontend.finish();
  running_machine = nullptr;
  return 0;
}
