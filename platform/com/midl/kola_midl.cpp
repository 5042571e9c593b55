// kola_midl: compiles a type library description into a .tlb image.
//   kola_midl <description.txt> <output.tlb>
// The image is written beside the output under a temporary name and renamed over it only
// when complete; on any error nothing is written and the exit status is 1.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/com/typelib_compile.h"

namespace {

bool ReadAll(const char* path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Writes `bytes` to a temporary file beside `path`, then renames it over `path`.
bool WriteAtomically(const std::string& path, const std::vector<std::byte>& bytes, std::string& why) {
  const std::string temporary = path + ".tmp." + std::to_string(getpid());
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    why = std::strerror(errno);
    return false;
  }
  size_t done = 0;
  bool ok = true;
  while (ok && done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
    } else {
      done += static_cast<size_t>(n);
    }
  }
  if (ok && fsync(fd) != 0) ok = false;
  if (!ok) why = std::strerror(errno);
  if (close(fd) != 0 && ok) {
    ok = false;
    why = std::strerror(errno);
  }
  if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) {
    ok = false;
    why = std::strerror(errno);
  }
  if (!ok) std::remove(temporary.c_str());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: kola_midl <description.txt> <output.tlb>\n");
    return 2;
  }
  std::string text;
  if (!ReadAll(argv[1], text)) {
    std::fprintf(stderr, "%s: cannot read: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  std::vector<std::byte> image;
  kola::TypeLibError error;
  if (!kola::CompileTypeLib(text, image, error)) {
    std::fprintf(stderr, "%s:%u: error: %s\n", argv[1], static_cast<unsigned>(error.line), error.message.c_str());
    return 1;
  }
  std::string why;
  if (!WriteAtomically(argv[2], image, why)) {
    std::fprintf(stderr, "%s: cannot write: %s\n", argv[2], why.c_str());
    return 1;
  }
  return 0;
}
