// Turning the names of the options into the paths the machine opens.
#pragma once
#include <string>
#include <string_view>

#include "machine/settings.h"

// Absolute, with "." and the extension appended when the last component has no '.'.
// A real drive name and the empty name stay as they are.
std::string resolve_file_name(std::string_view name, const char* extension);

// Cartridges A and B, the tape and both drives, with "rom", "rom", "cas", "dsk", "dsk".
void resolve_file_names(Settings& s);

// The system ROM files: a bare name in the program's directory, a path made absolute.
void resolve_rom_names(Settings& s);

// A cartridge's configuration file: its name without the last component's extension, + ".cfg".
std::string cartridge_config_name(const std::string& cartridge);

// The directory part of a path, with its trailing '/'.
std::string directory_of(const std::string& path);
