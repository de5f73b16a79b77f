#include "merrow/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>

// Where the data finally goes: through symbolic links to the file they name, which need not
// exist yet.
static std::string resolve_target(std::string name) {
  for (int depth = 0; depth < 40; ++depth) {
    struct stat st;
    if (::lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return name;
    char link[PATH_MAX];
    const ssize_t n = ::readlink(name.c_str(), link, sizeof link - 1);
    if (n < 0) return name;
    link[n] = 0;
    const size_t slash = name.rfind('/');
    if (link[0] == '/' || slash == std::string::npos)
      name = link;
    else
      name = name.substr(0, slash + 1) + link;
  }
  return name;
}

static mode_t new_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

bool output_create(OutputFile& out, const std::string& name) {
  output_discard(out);
  out.target = resolve_target(name);
  struct stat st;
  const bool exists = ::stat(out.target.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    out.fd = ::open(out.target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    return out.fd >= 0;
  }
  // An existing file that may not be written is refused, as opening it would be.
  if (exists && ::access(out.target.c_str(), W_OK) != 0) return false;
  std::string pattern = out.target + ".XXXXXX";
  out.fd = ::mkstemp(pattern.data());
  if (out.fd < 0) return false;
  out.temporary = pattern;
  ::fchmod(out.fd, exists ? (st.st_mode & 07777) : new_file_mode());
  return true;
}

static bool write_all(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool output_commit(OutputFile& out, const std::vector<uint8_t>& data) {
  if (out.fd < 0) return false;
  bool ok = write_all(out.fd, data.data(), data.size());
  ok = ::close(out.fd) == 0 && ok;
  out.fd = -1;
  if (!ok) return false;
  if (out.temporary.empty()) return true;
  if (::rename(out.temporary.c_str(), out.target.c_str()) != 0) return false;
  out.temporary.clear();
  return true;
}

void output_discard(OutputFile& out) {
  if (out.fd >= 0) ::close(out.fd);
  out.fd = -1;
  if (!out.temporary.empty()) ::unlink(out.temporary.c_str());
  out.temporary.clear();
}

OutputFile::~OutputFile() { output_discard(*this); }
