// Opening the disk and tape images the user names.
#pragma once
#include <cerrno>
#include <cstdio>

#include "platform/dos_files.h"

// Opens an existing image for update (its name matched as DOS would); a missing one is
// created empty. An existing file that cannot be opened for writing is never truncated:
// the caller then has no image.
inline std::FILE* open_image_for_update(const char* name) {
  if (!name || !*name) return nullptr;
  std::FILE* f = dos_fopen(name, "r+b");
  if (f || errno != ENOENT) return f;
  return dos_fopen(name, "w+bx");
}
