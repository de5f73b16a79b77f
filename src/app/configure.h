// Everything main does before the machine is built: defaults, the configuration files and the
// command line, in their order of precedence, and the names made into paths.
#pragma once
#include <string>

#include "app/options.h"
#include "machine/settings.h"

// Whether the host has a display to open a window on.
bool display_present();

// Fills `s` from its defaults, program_dir + "kivo-dos.cfg", the cartridges' configuration
// files and the command line. False after an option error or the help page (exit status 1).
bool configure(Settings& s, const ArgumentList& command_line, const std::string& program_dir,
               bool interactive);
