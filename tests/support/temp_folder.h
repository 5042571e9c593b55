// A folder of a test's own below the system's temporary folder: unique (so that test
// programs run side by side never share one) and removed with what it holds at the end.
#pragma once

#include <stdlib.h>

#include <cerrno>
#include <cstddef>
#include <iterator>
#include <filesystem>
#include <string>
#include <system_error>

namespace kola_test {

class TempFolder {
 public:
  // `prefix` names the folder, so that one left by a killed run shows whose it was.
  explicit TempFolder(const std::string& prefix = "kola-test") {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // GoogleTest reports the exception as the failure of the test that made the folder.
    if (!::mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    path_ = pattern;
  }
  ~TempFolder() {
    // Throwing from a destructor would end the run; a folder left behind is harmless.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  // The path of `name` in the folder, as a string.
  std::string File(const std::string& name) const { return (path_ / name).string(); }
  // How many files and folders it holds (not counting theirs).
  size_t Count() const {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(path_), {}));
  }

 private:
  std::filesystem::path path_;
};

}  // namespace kola_test
