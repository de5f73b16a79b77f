#include "platform/dos_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

bool is_real_drive(std::string_view name) {
  if (name.size() != 2 || name[1] != ':') return false;
  char d = name[0];
  return d == 'A' || d == 'a' || d == 'B' || d == 'b';
}

static bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

static std::string current_directory() {
  std::vector<char> buffer(PATH_MAX);
  while (!getcwd(buffer.data(), buffer.size())) {
    if (errno != ERANGE) return "/";
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

std::string dos_absolute_path(std::string_view name, std::string_view base) {
  if (name.empty() || is_real_drive(name)) return std::string(name);
  std::string text(name);
  for (char& c : text)
    if (c == '\\') c = '/';
  if (text.size() >= 2 && is_letter(text[0]) && text[1] == ':') text.erase(0, 2);
  if (text.empty() || text[0] != '/')
    text = (base.empty() ? current_directory() : std::string(base)) + "/" + text;

  std::vector<std::string_view> parts;
  std::string_view rest(text);
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string path;
  for (std::string_view part : parts) {
    path += '/';
    path += part;
  }
  return path.empty() ? "/" : path;
}

static bool exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

std::string find_existing_file(std::string_view path) {
  std::string given(path);
  if (given.empty() || exists(given)) return given;
  size_t slash = given.rfind('/');
  std::string dir = slash == std::string::npos ? "." : given.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? given : given.substr(slash + 1);
  if (base.empty()) return given;

  DIR* listing = opendir(dir.c_str());
  if (!listing) return given;
  // Several names may differ only in case: take the first in byte order, so the choice
  // does not depend on the order the directory lists them.
  std::string best;
  while (dirent* entry = readdir(listing)) {
    if (strcasecmp(entry->d_name, base.c_str()) != 0) continue;
    if (best.empty() || best > entry->d_name) best = entry->d_name;
  }
  closedir(listing);
  if (best.empty()) return given;
  return (slash == std::string::npos ? std::string() : dir) + best;
}

std::string dos_open_path(std::string_view name) { return find_existing_file(dos_absolute_path(name)); }

FILE* dos_fopen(std::string_view name, const char* mode) {
  if (name.empty() || is_real_drive(name)) {
    errno = ENOENT;
    return nullptr;
  }
  return std::fopen(dos_open_path(name).c_str(), mode);
}

static bool usable_input(const struct stat& st, bool block_device) {
  return S_ISREG(st.st_mode) || (block_device && S_ISBLK(st.st_mode));
}

static int refuse_input(const std::string& path) {
  std::fprintf(stderr, "%s is not a regular file\n", path.c_str());
  errno = EINVAL;
  return -1;
}

int dos_open_input(std::string_view name, bool for_update, bool block_device) {
  if (name.empty() || is_real_drive(name)) {
    errno = ENOENT;
    return -1;
  }
  const std::string path = dos_open_path(name);
  // Looked at before it is opened (opening a device may already do something), and again
  // once open, in case it changed in between; O_NONBLOCK keeps a FIFO from blocking the open.
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return -1;
  if (!usable_input(st, block_device)) return refuse_input(path);
  const int fd = open(path.c_str(), (for_update ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (fstat(fd, &st) != 0 || !usable_input(st, block_device)) {
    close(fd);
    return refuse_input(path);
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

FILE* dos_fopen_input(std::string_view name, bool for_update, bool block_device) {
  const int fd = dos_open_input(name, for_update, block_device);
  if (fd < 0) return nullptr;
  FILE* file = fdopen(fd, for_update ? "r+b" : "rb");
  if (!file) close(fd);
  return file;
}

bool path_inside(std::string_view path, std::string_view dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.remove_suffix(1);
  if (dir.empty() || dir[0] != '/' || path.empty() || path[0] != '/') return false;
  if (dir == "/") return true;
  return path.size() > dir.size() && path.substr(0, dir.size()) == dir && path[dir.size()] == '/';
}

// The components of a path, in order.
static std::vector<std::string> components(std::string_view path) {
  std::vector<std::string> parts;
  while (!path.empty()) {
    const size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    if (!part.empty()) parts.emplace_back(part);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

std::string real_path(std::string_view path) {
  std::vector<std::string> todo = components(path);  // taken from the back
  std::reverse(todo.begin(), todo.end());
  std::string done;  // resolved so far, without links; empty is the root
  bool missing = false;
  for (int links = 0; !todo.empty();) {
    const std::string part = std::move(todo.back());
    todo.pop_back();
    if (part == ".") continue;
    if (part == "..") {
      done.erase(std::min(done.size(), done.rfind('/')));
      continue;
    }
    const std::string next = done + "/" + part;
    struct stat st;
    if (!missing && lstat(next.c_str(), &st) != 0) missing = true;
    if (missing || !S_ISLNK(st.st_mode)) {
      done = next;
      continue;
    }
    std::vector<char> target(PATH_MAX + 1);
    const ssize_t n = readlink(next.c_str(), target.data(), PATH_MAX);
    if (n <= 0 || ++links > 40) {  // unreadable, or a loop: taken as it stands
      done = next;
      continue;
    }
    const std::string_view link(target.data(), static_cast<size_t>(n));
    if (link[0] == '/') done.clear();
    std::vector<std::string> more = components(link);
    todo.insert(todo.end(), more.rbegin(), more.rend());
  }
  return done.empty() ? "/" : done;
}

std::string executable_directory() {
  std::vector<char> buffer(PATH_MAX + 1);
  ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length <= 0) return current_directory() + "/";
  std::string path(buffer.data(), static_cast<size_t>(length));
  return path.substr(0, path.rfind('/') + 1);
}
