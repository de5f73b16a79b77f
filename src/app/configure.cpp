#include "app/configure.h"

#include <cstdlib>

#include "app/config_file.h"
#include "app/file_names.h"

bool display_present() {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (wayland && *wayland);
}

bool configure(Settings& s, const ArgumentList& command_line, const std::string& program_dir,
               bool interactive) {
  s = Settings{};
  s.program_dir = program_dir;
  s.diska = program_dir + "DRIVEA.dsk";
  s.diskb = program_dir + "DRIVEB.dsk";
  s.tape = program_dir + "MSX.CAS";

  const Argument program_name = command_line.empty() ? Argument{"kivo", {}} : command_line[0];
  ArgumentList tokens{program_name};
  read_config_file(tokens, program_dir + "kivo-dos.cfg");
  if (!parse_options(s, tokens, interactive)) return false;

  find_cartridge_names(s, command_line);
  resolve_file_names(s);  // before the cartridges' files: their names are taken as written

  // A and B in one list, so that the "-rom" count runs across both.
  tokens = {program_name};
  for (const std::string& cartridge : s.cartridge)
    if (!cartridge.empty())
      read_config_file(tokens, cartridge_config_name(cartridge), directory_of(cartridge));
  if (!parse_options(s, tokens, interactive)) return false;

  if (!parse_options(s, command_line, interactive)) return false;
  resolve_rom_names(s);

  if (s.ifreq == 0) s.ifreq = 50;
  if (s.sync == 0 && s.uperiod == 0) s.uperiod = 2;
  return true;
}
