// DOS file names on Linux: names keep their case, an existing file is found case-insensitively
// in its directory, '\' is a separator, there are no drive letters except the real drives
// "A:" and "B:", and relative names are taken from the current directory.
#pragma once
#include <cstdio>
#include <string>
#include <string_view>

// "A:" or "B:" alone (either case): a real floppy drive, not a file.
bool is_real_drive(std::string_view name);

// The absolute form of a name: '\' becomes '/', a leading drive letter is dropped, a relative
// name gets `base` (an absolute directory; by default the current one) in front, "." and ".."
// are folded and repeated separators collapse. A real drive name and the empty name come back
// unchanged.
std::string dos_absolute_path(std::string_view name, std::string_view base = {});

// The path of the existing file whose name matches the last component case-insensitively
// (an exact match first), or the path as given when there is none.
std::string find_existing_file(std::string_view path);

// find_existing_file(dos_absolute_path(name)): the path to hand to any open call.
std::string dos_open_path(std::string_view name);

// fopen through dos_open_path. A real drive name is no file: nullptr.
FILE* dos_fopen(std::string_view name, const char* mode);

// Opens an existing file that the machine reads (a ROM, a cartridge, a disk or tape image, a
// configuration file) as dos_open_path finds it: for reading, or for update with
// `for_update`. Only a regular file is taken, or a block device when `block_device` allows
// one (a real disk): a FIFO or a terminal would stop the machine, and a directory or
// /dev/zero is no image. Nothing here ever blocks. A file of another kind is refused with
// "<path> is not a regular file" on standard error and errno EINVAL; a missing one leaves
// errno ENOENT. The descriptor, or -1.
int dos_open_input(std::string_view name, bool for_update, bool block_device = false);
// The same as a stream ("rb" or "r+b").
FILE* dos_fopen_input(std::string_view name, bool for_update, bool block_device = false);

// Whether the absolute path lies inside the directory `dir` (an absolute path, with or
// without its trailing '/'), judged on the folded names.
bool path_inside(std::string_view path, std::string_view dir);

// What an absolute path reaches: every symbolic link on the way followed, the last
// component's too, as far as the components exist; the rest (not there yet: what opening it
// for writing would create) is appended as written.
std::string real_path(std::string_view path);

// The directory of the running executable, with a trailing '/'.
std::string executable_directory();
