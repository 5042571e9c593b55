// What the OBJ reader needs to know of a file's text that the parser it hands the file to
// does not keep.
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace fbx {

// The objects (named by their "o" or "g" line, "defaultobject" before either) whose faces all
// come before the file's first "usemtl": OBJ gives them no material, whatever a reader puts
// in its place.
std::set<std::string> ObjObjectsWithoutMaterial(std::string_view text);

}  // namespace fbx
