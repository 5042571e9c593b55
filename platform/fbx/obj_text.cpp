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
