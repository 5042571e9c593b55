// Replacing a file: what the user set on the old file stays, a failure at any step leaves
// it as it was with nothing beside it, and the lock makes read, change and replace one step.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/replace_file.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

mode_t Mode(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

mode_t NewFileMode() {
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return 0666 & ~mask;
}

TEST(ReplaceFile, KeepsWhatTheUserSetOnTheTarget) {
  kola_test::TempFolder folder("kola-replace");
  const fs::path target = folder / "target";
  struct Case {
    const char* title;
    mode_t mode;  // 0: no file before
    bool replaced;
  } const cases[] = {
      {"new file", 0, true},
      {"private", 0600, true},
      {"group", 0640, true},
      {"read-only", 0444, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    fs::remove(target);
    if (c.mode) {
      Write(target, "old");
      ASSERT_EQ(::chmod(target.c_str(), c.mode), 0);
    }
    std::string reason;
    EXPECT_EQ(kola::ReplaceFileWith(target.string(), "new", reason), c.replaced) << reason;
    EXPECT_EQ(Read(target), c.replaced ? "new" : "old");
    EXPECT_EQ(Mode(target), c.mode ? c.mode : NewFileMode());
    if (!c.replaced) {
      EXPECT_NE(reason.find(target.string()), std::string::npos) << reason;
    }
    EXPECT_EQ(folder.Count(), 1u) << "no temporary file left";
  }
  // Not a plain file: refused, the folder stays a folder.
  fs::create_directory(folder / "dir");
  std::string reason;
  EXPECT_FALSE(kola::ReplaceFileWith((folder / "dir").string(), "x", reason));
  EXPECT_TRUE(fs::is_directory(folder / "dir"));
  // No folder to put it in: refused with a reason.
  reason.clear();
  EXPECT_FALSE(kola::ReplaceFileWith((folder / "missing" / "x").string(), "x", reason));
  EXPECT_FALSE(reason.empty());
}

// A new file gets what any new file gets under the process's umask, and the umask is left
// as it was.
TEST(ReplaceFile, NewFileFollowsTheUmask) {
  kola_test::TempFolder folder("kola-replace");
  for (const mode_t mask : {mode_t{022}, mode_t{077}}) {
    const mode_t before = ::umask(mask);
    const fs::path target = folder / ("perm" + std::to_string(mask));
    std::string reason;
    const bool replaced = kola::ReplaceFileWith(target.string(), "x", reason);
    EXPECT_EQ(::umask(before), mask);
    ASSERT_TRUE(replaced) << reason;
    EXPECT_EQ(Mode(target), 0666 & ~mask) << std::oct << mask;
  }
}

TEST(ReplaceFile, OwnerStaysWhereTheProcessMaySetIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "only the superuser may give a file to another user";
  kola_test::TempFolder folder("kola-replace");
  const fs::path target = folder / "theirs";
  Write(target, "old");
  ASSERT_EQ(::chown(target.c_str(), 4321, 4322), 0);
  std::string reason;
  ASSERT_TRUE(kola::ReplaceFileWith(target.string(), "new", reason)) << reason;
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 4321u);
  EXPECT_EQ(info.st_gid, 4322u);
}

TEST(ReplaceFile, SymlinkedTargetIsWrittenWhereItPoints) {
  kola_test::TempFolder folder("kola-replace");
  fs::create_directory(folder / "real");
  Write(folder / "real" / "file", "old");
  ::chmod((folder / "real" / "file").c_str(), 0600);
  fs::create_symlink("real/file", folder / "link");
  fs::create_symlink("real/new", folder / "dangling");
  std::string reason;
  ASSERT_TRUE(kola::ReplaceFileWith((folder / "link").string(), "new", reason)) << reason;
  ASSERT_TRUE(kola::ReplaceFileWith((folder / "dangling").string(), "made", reason)) << reason;
  EXPECT_TRUE(fs::is_symlink(folder / "link"));
  EXPECT_TRUE(fs::is_symlink(folder / "dangling"));
  EXPECT_EQ(Read(folder / "real" / "file"), "new");
  EXPECT_EQ(Mode(folder / "real" / "file"), 0600u);
  EXPECT_EQ(Read(folder / "real" / "new"), "made");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder / "real"), {}), 2);
}

// Each step failing, as a full disk or an I/O error would make it, the superuser included.
TEST(ReplaceFile, AFailureAtAnyStepLeavesTheOldFile) {
  kola_test::TempFolder folder("kola-replace");
  const fs::path target = folder / "target";
  Write(target, "old bytes");
  for (const kola::ReplaceStep step : {kola::ReplaceStep::kWrite, kola::ReplaceStep::kFlush, kola::ReplaceStep::kRename}) {
    SCOPED_TRACE(static_cast<int>(step));
    kola::FailNextReplace(step);
    std::string reason;
    EXPECT_FALSE(kola::ReplaceFileWith(target.string(), "new bytes", reason));
    EXPECT_NE(reason.find(target.string()), std::string::npos) << reason;
    EXPECT_EQ(Read(target), "old bytes");
    EXPECT_EQ(folder.Count(), 1u);
  }
  std::string reason;
  EXPECT_FALSE(kola::ReplaceFile(target.string(), reason, [](const std::string& temp, std::string& why) {
    Write(temp, "half");
    why = "the writer failed";
    return false;
  }));
  EXPECT_EQ(reason, "the writer failed");
  EXPECT_THROW(kola::ReplaceFile(target.string(), reason,
                                 [](const std::string&, std::string&) -> bool { throw std::runtime_error("x"); }),
               std::runtime_error);
  EXPECT_EQ(Read(target), "old bytes");
  EXPECT_EQ(folder.Count(), 1u);
  // A failure armed is used once.
  EXPECT_TRUE(kola::ReplaceFileWith(target.string(), "new bytes", reason)) << reason;
}

// Past the process's file-size limit a replacement fails as on a full disk, by either way of
// writing, instead of ending the process; the signal's handling is left as it was.
TEST(ReplaceFile, PastTheFileSizeLimitFailsAndTheProcessGoesOn) {
  kola_test::TempFolder folder("kola-replace");
  const fs::path target = folder / "target";
  Write(target, "old bytes");
  const std::string big(64 * 1024, 'x');
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit limit{4096, 4096};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
    std::string byBytes, byStream;
    const bool wroteBytes = kola::ReplaceFileWith(target.string(), big, byBytes);
    // As the writers do: the reason is the system's, for the write that failed.
    const bool wroteStream = kola::ReplaceFile(target.string(), byStream, [&](const std::string& temp, std::string& why) {
      std::FILE* f = std::fopen(temp.c_str(), "wb");
      if (!f) return false;
      bool ok = std::fwrite(big.data(), 1, big.size(), f) == big.size();
      int error = errno;
      if (std::fclose(f) != 0 && ok) {
        ok = false;
        error = errno;
      }
      if (!ok) why = std::string("cannot write: ") + std::strerror(error);
      return ok;
    });
    sigset_t mask;
    struct sigaction action {};
    ::pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    ::sigaction(SIGXFSZ, nullptr, &action);
    const bool untouched = !sigismember(&mask, SIGXFSZ) && action.sa_handler == SIG_DFL;
    const bool said =
        byBytes.find("File too large") != std::string::npos && byStream.find("File too large") != std::string::npos;
    ::_exit(!wroteBytes && !wroteStream && said && untouched ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_EQ(Read(target), "old bytes");
  EXPECT_EQ(folder.Count(), 1u);
}

// Threads with locks of their own (separate opens, as separate processes have) each add one
// to a count: with read, change and replace as one step, no addition is lost.
TEST(FileLock, ReadChangeReplaceIsOneStep) {
  kola_test::TempFolder folder("kola-replace");
  const std::string counter = folder.File("count");
  Write(counter, "0");
  constexpr int kThreads = 8;
  constexpr int kEach = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&counter] {
      for (int i = 0; i < kEach; ++i) {
        kola::FileLock lock;
        std::string reason;
        ASSERT_TRUE(lock.Lock(counter, reason)) << reason;
        const int value = std::stoi(Read(counter));
        std::this_thread::yield();
        ASSERT_TRUE(kola::ReplaceFileWith(counter, std::to_string(value + 1), reason)) << reason;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(Read(counter), std::to_string(kThreads * kEach));
  EXPECT_EQ(folder.Count(), 1u) << "the lock file goes with the lock";

  // A symlink planted where the lock file goes is not followed.
  Write(folder / "elsewhere", "keep");
  fs::create_symlink(folder / "elsewhere", folder / "count.lock");
  kola::FileLock lock;
  std::string reason;
  EXPECT_FALSE(lock.Lock(counter, reason));
  EXPECT_EQ(Read(folder / "elsewhere"), "keep");

  // Nor is a FIFO waited on: the lock is refused at once.
  fs::remove(folder / "count.lock");
  ASSERT_EQ(::mkfifo((folder / "count.lock").c_str(), 0600), 0);
  EXPECT_FALSE(lock.Lock(counter, reason));
  EXPECT_NE(reason.find("not a plain file"), std::string::npos) << reason;
}

}  // namespace
