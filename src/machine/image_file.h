// Opening the disk and tape images the user names.
#pragma once
#include <cerrno>
#include <cstdio>

#include "platform/dos_files.h"

// Opens an existing image for update (its name matched as DOS would); a missing one is
// created empty. An existing file that cannot be opened for writing is never truncated, and
// one that is no regular file (nor, with `block_device`, a real disk) is refused: the caller
// then has no image.
inline std::FILE* open_image_for_update(const char* name, bool block_device) {
  if (!name || !*name) return nullptr;
  std::FILE* f = dos_fopen_input(name, true, block_device);
  if (f || errno != ENOENT) return f;
  return dos_fopen(name, "w+bx");
}
