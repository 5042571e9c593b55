// Replacing a file through a temporary one beside it, and the lock file beside it.
#include "platform/base/replace_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>

namespace kola {

namespace {

std::atomic<int> g_failStep{static_cast<int>(ReplaceStep::kNone)};

// True, with errno set as an I/O error would, when a test armed a failure at `step`.
bool Injected(ReplaceStep step) {
  int armed = static_cast<int>(step);
  if (!g_failStep.compare_exchange_strong(armed, static_cast<int>(ReplaceStep::kNone))) return false;
  errno = EIO;
  return true;
}

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

// Where `path` finally leads: symlinks in its last component followed (a relative link
// from the link's folder), so the new file goes where the user's link points. A name
// that does not exist yet, or cannot be looked at, is taken as it is; the steps after say
// why it cannot be written.
std::string FollowLinks(std::string path) {
  for (int hop = 0; hop < 40; ++hop) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    std::string link(static_cast<size_t>(info.st_size) + 1 > 4096 ? static_cast<size_t>(info.st_size) + 1 : 4096,
                     '\0');
    const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
    if (n < 0 || static_cast<size_t>(n) >= link.size()) return path;
    link.resize(static_cast<size_t>(n));
    if (link.empty()) return path;
    if (link.front() != '/') {
      const size_t slash = path.find_last_of('/');
      if (slash != std::string::npos) link = path.substr(0, slash + 1) + link;
    }
    path = std::move(link);
  }
  return path;  // a loop of links: the open below fails with ELOOP
}

// A write past the process's file-size limit raises SIGXFSZ, whose default action ends the
// process: the host's, for a plug-in. Held back on this thread while a file is written, the
// write fails with EFBIG instead, as on a full disk. A signal raised meanwhile is taken back
// before the thread's mask is restored, so the process's own handling stays as it was.
class FileSizeSignalHeld {
 public:
  FileSizeSignalHeld() {
    sigemptyset(&signal_);
    sigaddset(&signal_, SIGXFSZ);
    held_ = ::pthread_sigmask(SIG_BLOCK, &signal_, &before_) == 0;
  }
  ~FileSizeSignalHeld() {
    if (!held_) return;
    sigset_t pending;
    if (!sigismember(&before_, SIGXFSZ) && ::sigpending(&pending) == 0 && sigismember(&pending, SIGXFSZ)) {
      const timespec now{};
      while (::sigtimedwait(&signal_, nullptr, &now) < 0 && errno == EINTR) {
      }
    }
    ::pthread_sigmask(SIG_SETMASK, &before_, nullptr);
  }
  FileSizeSignalHeld(const FileSizeSignalHeld&) = delete;
  FileSizeSignalHeld& operator=(const FileSizeSignalHeld&) = delete;

 private:
  sigset_t signal_{};
  sigset_t before_{};
  bool held_ = false;
};

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool Replace(const std::string& path, std::string& reason,
             const std::function<bool(int fd, const std::string& temp, std::string& reason)>& write) {
  const std::string target = FollowLinks(path);
  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (exists) {
    if (!S_ISREG(old.st_mode)) {
      reason = Quoted(path) + " is not a plain file";
      return false;
    }
    // A file without any write permission is read-only to everyone, the superuser too, as
    // a read-only file is on the host's own system.
    if ((old.st_mode & 0222) == 0) {
      reason = "cannot write " + Quoted(path) + ": the file is read-only";
      return false;
    }
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
      reason = "cannot write " + Quoted(path) + ": " + std::strerror(errno);
      return false;
    }
  } else if (errno != ENOENT) {
    reason = "cannot write " + Quoted(path) + ": " + std::strerror(errno);
    return false;
  }

  // A fresh name, made exclusively: an existing file or symlink of that name is never
  // opened. A replacement starts private and gets the old mode below; a new file gets
  // what any new file gets (0666 less the umask, applied by the system).
  static std::atomic<uint64_t> serial{0};
  std::random_device entropy;
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    const uint64_t tag = (uint64_t{entropy()} << 32) ^ (uint64_t(::getpid()) << 20) ^ serial++;
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%012llx", static_cast<unsigned long long>(tag & 0xFFFFFFFFFFFFull));
    temp = target + suffix;
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, exists ? 0600 : 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    reason = "cannot create a file beside " + Quoted(path) + ": " + std::strerror(errno);
    return false;
  }
  const FileSizeSignalHeld sizeSignal;
  bool ok = true;
  if (exists) {
    // The owner and group stay where the process may set them (the superuser: both; the
    // owner: a group of its own); otherwise the new file is the writer's, as any new file.
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
      if (::fchown(fd, old.st_uid, old.st_gid) != 0 && ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
      }
    }
    if (::fchmod(fd, old.st_mode & 07777) != 0) {
      reason = "cannot give " + Quoted(path) + " its mode again: " + std::strerror(errno);
      ok = false;
    }
  }
  try {
    ok = ok && write(fd, temp, reason);
  } catch (...) {
    ::close(fd);
    ::unlink(temp.c_str());
    throw;
  }
  if (ok && Injected(ReplaceStep::kWrite)) {
    reason = "cannot write " + Quoted(path) + ": " + std::strerror(errno);
    ok = false;
  }
  if (ok && (Injected(ReplaceStep::kFlush) || ::fsync(fd) != 0)) {
    reason = "cannot write " + Quoted(path) + " to the disk: " + std::strerror(errno);
    ok = false;
  }
  if (::close(fd) != 0 && ok) {
    reason = "cannot write " + Quoted(path) + ": " + std::strerror(errno);
    ok = false;
  }
  if (ok && (Injected(ReplaceStep::kRename) || ::rename(temp.c_str(), target.c_str()) != 0)) {
    reason = "cannot replace " + Quoted(path) + ": " + std::strerror(errno);
    ok = false;
  }
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

}  // namespace

bool ReplaceFile(const std::string& path, std::string& reason, const FileWriter& write) {
  return Replace(path, reason, [&](int, const std::string& temp, std::string& why) { return write(temp, why); });
}

bool ReplaceFileWith(const std::string& path, std::string_view bytes, std::string& reason) {
  return Replace(path, reason, [&](int fd, const std::string&, std::string& why) {
    if (WriteAll(fd, bytes)) return true;
    why = "cannot write " + Quoted(path) + ": " + std::strerror(errno);
    return false;
  });
}

void FailNextReplace(ReplaceStep step) { g_failStep = static_cast<int>(step); }

bool FileLock::Lock(const std::string& path, std::string& reason) {
  Unlock();
  const std::string lockPath = FollowLinks(path) + ".lock";
  for (;;) {
    // Opened without waiting: a FIFO or device planted at the name would block a plain open.
    const int fd = ::open(lockPath.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
      reason = "cannot lock " + Quoted(path) + ": " + std::strerror(errno);
      return false;
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
      reason = "cannot lock " + Quoted(path) + ": " + Quoted(lockPath) + " is not a plain file";
      ::close(fd);
      return false;
    }
    int locked;
    do {
      locked = ::flock(fd, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    struct stat held {};
    struct stat named {};
    if (locked != 0 || ::fstat(fd, &held) != 0) {
      reason = "cannot lock " + Quoted(path) + ": " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    // The holder before us removes the lock file as it lets go: a lock on a file no longer
    // under the name locks nothing, so take the one that is there now.
    if (::lstat(lockPath.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
      fd_ = fd;
      lockPath_ = lockPath;
      return true;
    }
    ::close(fd);
  }
}

void FileLock::Unlock() {
  if (fd_ < 0) return;
  // Removed while still held, so no one waits on a file that is gone once we let go.
  ::unlink(lockPath_.c_str());
  ::close(fd_);
  fd_ = -1;
  lockPath_.clear();
}

}  // namespace kola
