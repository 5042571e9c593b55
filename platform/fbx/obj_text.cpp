#include "platform/fbx/obj_text.h"

#include "platform/fbx/text_lines.h"

namespace fbx {

std::set<std::string> ObjObjectsWithoutMaterial(std::string_view text) {
  std::set<std::string> without, withMaterial;
  std::string current = "defaultobject";
  bool materialSeen = false;
  ForEachLine(text, [&](std::string_view line, size_t) {
    const std::string_view keyword = line.substr(0, line.find_first_of(" \t"));
    if (keyword == "o" || keyword == "g") {
      const std::string_view name = TrimLine(line.substr(1));
      if (!name.empty()) current = std::string(name);
    } else if (keyword == "usemtl") {
      materialSeen = true;
    } else if (keyword == "f") {
      (materialSeen ? withMaterial : without).insert(current);
    }
  });
  // An object with faces on both sides of the first usemtl keeps what the reader gives it.
  for (const std::string& name : withMaterial) without.erase(name);
  return without;
}

}  // namespace fbx
