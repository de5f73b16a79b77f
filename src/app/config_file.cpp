#include "app/config_file.h"

#include <cstdio>

#include "platform/dos_files.h"

void append_config_tokens(ArgumentList& tokens, std::string_view text, const std::string& confined_to) {
  text = text.substr(0, text.find('\0'));
  size_t i = 0;
  while (i < text.size() && tokens.size() < CONFIG_TOKEN_LIMIT) {
    if (static_cast<unsigned char>(text[i]) <= 32) {
      ++i;
      continue;
    }
    size_t start = i;
    while (i < text.size() && static_cast<unsigned char>(text[i]) > 32) ++i;
    tokens.push_back({std::string(text.substr(start, i - start)), confined_to});
  }
}

bool read_config_file(ArgumentList& tokens, std::string_view name, const std::string& confined_to) {
  FILE* file = dos_fopen_input(name, false);
  if (!file) return false;
  char buffer[CONFIG_FILE_BYTES];
  size_t length = std::fread(buffer, 1, sizeof buffer, file);
  std::fclose(file);
  append_config_tokens(tokens, std::string_view(buffer, length), confined_to);
  return true;
}
