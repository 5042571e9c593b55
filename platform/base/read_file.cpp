#include "platform/base/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kola {

int OpenRegularFile(const std::string& path, int& fd, bool* openFailed) {
  fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (openFailed) *openFailed = fd < 0;
  if (fd < 0) return errno;
  int error = 0;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    error = errno;
  } else if (!S_ISREG(info.st_mode)) {
    error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
  } else if (const int flags = ::fcntl(fd, F_GETFL); flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    error = errno;
  }
  if (error != 0) {
    ::close(fd);
    fd = -1;
  }
  return error;
}

int ReadWholeFile(const std::string& path, std::string& bytes, bool regularOnly, bool* openFailed) {
  bytes.clear();
  int fd = -1;
  int error = 0;
  if (regularOnly) {
    error = OpenRegularFile(path, fd, openFailed);
  } else {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (openFailed) *openFailed = fd < 0;
    if (fd < 0) error = errno;
  }
  if (fd < 0) return error;
  char buffer[65536];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) break;
    if (n < 0) {
      error = errno;
      break;
    }
    bytes.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  if (error != 0) bytes.clear();
  return error;
}

}  // namespace kola
