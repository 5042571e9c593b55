#include "platform/fbx/obj_text.h"

#include <map>

#include "platform/fbx/text_lines.h"

namespace fbx {

std::set<std::string> ObjObjectsWithoutMaterial(std::string_view text) {
  // Whether an object has faces before the file's first usemtl, and after it. The object is
  // looked up by name only at its "o" or "g" line, so a face costs nothing of its object's
  // name, however long that is.
  struct Faces {
    bool before = false, after = false;
  };
  std::map<std::string_view, Faces> objects;
  Faces* current = &objects["defaultobject"];
  bool materialSeen = false;
  ForEachLine(text, [&](std::string_view line, size_t) {
    const std::string_view keyword = line.substr(0, line.find_first_of(" \t"));
    if (keyword == "o" || keyword == "g") {
      const std::string_view name = TrimLine(line.substr(1));
      if (!name.empty()) current = &objects[name];
    } else if (keyword == "usemtl") {
      materialSeen = true;
    } else if (keyword == "f") {
      (materialSeen ? current->after : current->before) = true;
    }
  });
  // An object with faces on both sides of the first usemtl keeps what the reader gives it.
  std::set<std::string> without;
  for (const auto& [name, faces] : objects) {
    if (faces.before && !faces.after) without.emplace(name);
  }
  return without;
}

std::optional<size_t> ObjForeignFirstStatement(std::string_view text) {
  static const std::set<std::string_view> kKeywords = {
      "v",    "vt",  "vn",   "vp",   "f",    "fo",     "l",      "p",     "o",     "g",     "s",
      "mg",   "mtllib", "usemtl", "usemap", "maplib", "cstype", "deg", "bmat", "step", "curv", "curv2",
      "surf", "parm", "trim", "hole", "scrv", "sp",    "end",    "con",   "bevel", "c_interp", "d_interp",
      "lod",  "shadow_obj", "trace_obj", "ctech", "stech", "call", "csh"};
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::optional<size_t> foreign;
  bool decided = false;
  ForEachLine(text, [&](std::string_view line, size_t number) {
    if (decided || line.empty() || line[0] == '#') return;
    decided = true;
    if (!kKeywords.contains(line.substr(0, line.find_first_of(" \t")))) {
      foreign = number;
    }
  });
  return foreign;
}

}  // namespace fbx
