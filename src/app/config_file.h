// Configuration files: whitespace-separated tokens read as command-line arguments.
#pragma once
#include <string>
#include <string_view>

#include "app/options.h"

inline constexpr size_t CONFIG_FILE_BYTES = 1024;  // only the start of a file counts
inline constexpr size_t CONFIG_TOKEN_LIMIT = 256;  // entries, the program name included

// The tokens of one configuration file, appended to `tokens` while it has room; every token
// carries `confined_to`. A file that does not open adds nothing. True when it opened.
bool read_config_file(ArgumentList& tokens, std::string_view name, const std::string& confined_to = {});

// The tokens of a file's contents: runs of bytes above 32, up to the first zero byte.
void append_config_tokens(ArgumentList& tokens, std::string_view text, const std::string& confined_to);
