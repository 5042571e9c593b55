// What the DXF reader does to a file's text before the parser it hands the file to sees it.
#pragma once

#include <string>

namespace fbx {

// A polyface mesh's face records (VERTEX entities) name their corners with groups 71 to 74;
// a negative index marks the edge after that corner as invisible. Assimp takes the indices
// as unsigned, so it drops such faces, and a large one makes it allocate gigabytes. The
// indices are made positive in place; edge visibility is not read anyway. Returns how many
// were changed.
size_t MakeDxfFaceIndicesPositive(std::string& text);

}  // namespace fbx
