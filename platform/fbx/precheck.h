// Checks of a scene file's bytes before Assimp reads them. Assimp 5.2 trusts the counts,
// offsets and indices a file gives: some make it loop without end, allocate gigabytes, read
// past an array or stop the process on an assertion. Each check parses what it checks (the
// COLLADA one is an XML pass, so that comments and CDATA do not count) and refuses such a
// file with the reason, before Assimp sees it.
#pragma once

#include <string>
#include <string_view>

#include "platform/fbx/assimp_format.h"
#include "platform/fbx/io.h"

namespace fbx::precheck {

struct Result {
  bool accepted = true;
  ImportError error = ImportError::kSuccess;
  // For a refusal: the rest of a sentence that begins with the file's name, e.g.
  // "is damaged: the DXF file ends before its EOF marker (it may have been cut short)".
  std::string reason;

  static Result Accept() { return {}; }
  static Result Refuse(std::string why) { return {false, ImportError::kFileCorrupted, std::move(why)}; }
};

// The check for `format` over the whole file. Formats without one are accepted.
Result Check(AssimpFormat format, std::string_view bytes);

// The checks one by one.
Result CheckCollada(std::string_view document);
Result Check3ds(std::string_view data);
// DXF: text, not binary data; a file that ends in its EOF marker (what follows its
// EOF group is no part of it), whose group codes are numbers (a lost line end makes the
// parser read values as codes), whose POLYLINEs announce no more vertices and faces than
// the file can hold and end where they should, whose faces name real vertices, and which
// places no block that places another.
Result CheckText(AssimpFormat format, std::string_view text);

// Whether a file holds nothing to read, which Assimp refuses ("no faces", "no 3d data")
// though it is what a writer makes of an empty scene: a 3DS file whose main chunk holds no
// named object and whose chunks, down to the editor's, all read whole; a DXF text file whose
// sections, whole and of known names, hold no entity. Other formats, and files that are
// none of these or may be damaged, are left to Assimp.
bool HoldsNothing(AssimpFormat format, std::string_view bytes);

}  // namespace fbx::precheck
