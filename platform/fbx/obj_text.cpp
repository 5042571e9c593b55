#include "platform/fbx/obj_text.h"

namespace fbx {

namespace {

std::string_view Trim(std::string_view s) {
  const size_t first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace

std::set<std::string> ObjObjectsWithoutMaterial(std::string_view text) {
  std::set<std::string> without, withMaterial;
  std::string current = "defaultobject";
  bool materialSeen = false;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = Trim(text.substr(at, end - at));
    at = end + 1;
    const std::string_view keyword = line.substr(0, line.find_first_of(" \t"));
    if (keyword == "o" || keyword == "g") {
      const std::string_view name = Trim(line.substr(1));
      if (!name.empty()) current = std::string(name);
    } else if (keyword == "usemtl") {
      materialSeen = true;
    } else if (keyword == "f") {
      (materialSeen ? withMaterial : without).insert(current);
    }
  }
  // An object with faces on both sides of the first usemtl keeps what the reader gives it.
  for (const std::string& name : withMaterial) without.erase(name);
  return without;
}

}  // namespace fbx
