#include "platform/fbx/reader_support.h"

#include <algorithm>
#include <fstream>

namespace fbx {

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
  const fs::path stored(file);
  if (stored.is_absolute()) return file;
  const fs::path joined = (sceneFolder / stored).lexically_normal();
  std::error_code error;
  return fs::is_regular_file(joined, error) ? joined.string() : file;
}

}  // namespace fbx
