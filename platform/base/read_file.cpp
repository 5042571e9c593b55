#include "platform/base/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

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

namespace {

// Closes the descriptor on every way out, an allocation that throws included.
class FdCloser {
 public:
  explicit FdCloser(int fd) : fd_(fd) {}
  ~FdCloser() { ::close(fd_); }
  FdCloser(const FdCloser&) = delete;
  FdCloser& operator=(const FdCloser&) = delete;

 private:
  int fd_;
};

}  // namespace

int ReadWholeFile(const std::string& path, std::string& bytes, bool regularOnly, bool* openFailed, size_t maxBytes) {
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
  const FdCloser closer(fd);
  // Sized on the descriptor, not the name, so what is read is what was sized; a file that
  // grows meanwhile is read no further than one byte past the limit.
  struct stat info {};
  if (maxBytes != SIZE_MAX && ::fstat(fd, &info) == 0 && static_cast<uintmax_t>(info.st_size) > maxBytes) return EFBIG;
  char buffer[65536];
  while (true) {
    const size_t room = maxBytes - bytes.size();
    const ssize_t n = ::read(fd, buffer, room < sizeof buffer ? room + 1 : sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) break;
    if (n < 0) {
      error = errno;
      break;
    }
    if (static_cast<size_t>(n) > room) {
      error = EFBIG;
      break;
    }
    bytes.append(buffer, static_cast<size_t>(n));
  }
  if (error != 0) bytes.clear();
  return error;
}

}  // namespace kola
