// Replacing a file safely, and locking one across a read, change and replace.
//
// Every file the system saves over an earlier one (scene files, PNG images, the plug-in
// list, registry hives) goes through ReplaceFile: the new content goes to a fresh file
// beside the target, made exclusively (never through a symlink), flushed to the disk, given
// the old file's mode and, where the process may set them, its owner and group; only then
// is it renamed over the target. On any failure the temporary file is removed and the old
// file stays as it was. A symlinked target is written where the link points (the link
// stays); a hard link to the old file keeps the old content, as with any rename.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace kola {

// Writes the new content into `temp`, a fresh empty file; false with `reason` on failure.
using FileWriter = std::function<bool(const std::string& temp, std::string& reason)>;

// Replaces (or creates) `path` with what `write` puts into the temporary file. False with
// `reason` (naming the file) when the target may not be written (no write permission, a
// read-only file even for the superuser, not a plain file), the folder takes no new file,
// or writing, flushing or renaming fails; a write past the process's file-size limit fails
// as on a full disk ("File too large"), without the signal that would end the process.
// What `write` throws is passed on, after the temporary file is removed.
bool ReplaceFile(const std::string& path, std::string& reason, const FileWriter& write);
// The same with the bytes given.
bool ReplaceFileWith(const std::string& path, std::string_view bytes, std::string& reason);

// The steps of a replacement that a test can make fail (as an I/O error would), so the
// failure paths can be driven as any user, the superuser included.
enum class ReplaceStep { kNone, kWrite, kFlush, kRename };
// The next replacement in this process fails at `step`; kNone disarms.
void FailNextReplace(ReplaceStep step);

// An advisory lock on `path`, held while the object lives: an exclusive flock on the file
// "NAME.lock" beside the file (beside where a symlinked path points, as ReplaceFile
// writes there), made when missing and removed on release, so other processes (and other
// locks in this process) that lock the same file wait for the holder's read, change and
// replace to finish.
class FileLock {
 public:
  FileLock() = default;
  ~FileLock() { Unlock(); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Waits for the lock; false with `reason` when the lock file cannot be made or opened, or
  // is no plain file (a FIFO or device at its name is refused at once, never waited on).
  bool Lock(const std::string& path, std::string& reason);
  void Unlock();

 private:
  std::string lockPath_;
  int fd_ = -1;
};

}  // namespace kola
