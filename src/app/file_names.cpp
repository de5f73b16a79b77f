#include "app/file_names.h"

#include "platform/dos_files.h"

static size_t last_component(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? 0 : slash + 1;
}

std::string resolve_file_name(std::string_view name, const char* extension) {
  if (name.empty() || is_real_drive(name)) return std::string(name);
  std::string path = dos_absolute_path(name);
  if (path.find('.', last_component(path)) == std::string::npos) path += std::string(".") + extension;
  return path;
}

void resolve_file_names(Settings& s) {
  s.cartridge[0] = resolve_file_name(s.cartridge[0], "rom");
  s.cartridge[1] = resolve_file_name(s.cartridge[1], "rom");
  s.tape = resolve_file_name(s.tape, "cas");
  s.diska = resolve_file_name(s.diska, "dsk");
  s.diskb = resolve_file_name(s.diskb, "dsk");
}

void resolve_rom_names(Settings& s) {
  for (int i = 0; i < SYSTEM_ROM_COUNT; ++i) {
    std::string name = system_rom_names[i];
    if (name.find_first_of("/\\") == std::string::npos) name = s.program_dir + name;
    s.rom_files[i] = resolve_file_name(name, "rom");
  }
}

std::string cartridge_config_name(const std::string& cartridge) {
  size_t dot = cartridge.rfind('.');
  if (dot == std::string::npos || dot < last_component(cartridge)) dot = cartridge.size();
  return cartridge.substr(0, dot) + ".cfg";
}

std::string directory_of(const std::string& path) { return path.substr(0, last_component(path)); }
