// What the OBJ reader needs to know of a file's text that the parser it hands the file to
// does not keep.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace fbx {

// The objects (named by their "o" or "g" line, "defaultobject" before either) whose faces all
// come before the file's first "usemtl": OBJ gives them no material, whatever a reader puts
// in its place.
std::set<std::string> ObjObjectsWithoutMaterial(std::string_view text);

// Text whose first statement is none of OBJ's: another format given the .obj ending (an
// ASCII FBX, a COLLADA file), which Assimp reads as an empty scene. Returns that line's
// number; nothing when the file starts as OBJ, or holds only blanks and comments.
std::optional<size_t> ObjForeignFirstStatement(std::string_view text);

}  // namespace fbx
