#include "platform/fbx/reader_support.h"

#include <algorithm>
#include <fstream>
#include <string_view>

#include "platform/base/case_fold.h"

namespace fbx {
namespace {

// Names compared as Windows compares them, blind to the case of ASCII letters (other
// characters as stored).
bool SameBlind(std::string_view a, std::string_view b) { return kola::SameAscii(a, b); }

// The entry of `folder` named `name`: itself when it exists, else the first (in name order)
// that matches without case; empty when there is none.
std::filesystem::path FindEntry(const std::filesystem::path& folder, const std::filesystem::path& name) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path exact = folder / name;
  if (fs::exists(exact, error)) return exact;
  fs::path found;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const fs::path entry = it->path().filename();
    if (SameBlind(entry.native(), name.native()) && (found.empty() || entry < found)) found = entry;
  }
  return found.empty() ? fs::path() : folder / found;
}

}  // namespace

bool ReadBytes(const std::string& path, std::string& out, size_t limit, bool fromEnd) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return false;
  const std::streamoff size = in.tellg();
  if (size < 0) return false;
  const auto total = static_cast<size_t>(size);
  const size_t count = std::min(total, limit);
  in.seekg(static_cast<std::streamoff>(fromEnd ? total - count : 0));
  out.resize(count);
  if (count > 0) in.read(out.data(), static_cast<std::streamsize>(count));
  return static_cast<size_t>(in.gcount()) == count || count == 0;
}

std::filesystem::path SceneFolder(const std::string& path) {
  namespace fs = std::filesystem;
  fs::path folder = fs::path(path).parent_path();
  if (folder.empty()) folder = ".";
  std::error_code error;
  folder = fs::absolute(folder, error);
  return error ? fs::path() : folder.lexically_normal();
}

std::string ResolveTextureFile(const std::string& file, const std::filesystem::path& sceneFolder) {
  namespace fs = std::filesystem;
  if (file.empty() || file[0] == '*' || sceneFolder.empty()) return file;
  // Names written on Windows separate folders with backslashes. One that starts with a
  // single one is rooted on a Windows drive, which is not here: it is looked for from the
  // scene's folder (a double one names a network share).
  std::string name = file.size() > 1 && file[0] == '\\' && file[1] != '\\' ? file.substr(1) : file;
  std::replace(name.begin(), name.end(), '\\', '/');
  const fs::path stored = fs::path(name).lexically_normal();
  if (stored.empty() || stored.is_absolute()) return file;
  fs::path at = sceneFolder;
  for (const fs::path& part : stored) {
    at = FindEntry(at, part);
    if (at.empty()) return file;
  }
  std::error_code error;
  return fs::is_regular_file(at, error) ? at.lexically_normal().string() : file;
}

}  // namespace fbx
