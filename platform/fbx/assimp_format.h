// The formats read through Assimp, told by a reader's file ending.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/case_fold.h"

namespace fbx {

enum class AssimpFormat { kDxf, kObj, k3ds, kDae, kOther };

// The format of a file ending ("dae", in any case, without the dot).
inline AssimpFormat AssimpFormatOf(std::string_view extension) {
  const std::string ext = kola::FoldAscii(std::string(extension));
  if (ext == "dxf") return AssimpFormat::kDxf;
  if (ext == "obj") return AssimpFormat::kObj;
  if (ext == "3ds") return AssimpFormat::k3ds;
  if (ext == "dae") return AssimpFormat::kDae;
  return AssimpFormat::kOther;
}

// "a DXF", "a COLLADA"…, for messages: "is not a DXF file".
inline const char* AssimpFormatName(AssimpFormat format) {
  switch (format) {
    case AssimpFormat::kDxf: return "a DXF";
    case AssimpFormat::kObj: return "an OBJ";
    case AssimpFormat::k3ds: return "a 3DS";
    case AssimpFormat::kDae: return "a COLLADA";
    case AssimpFormat::kOther: break;
  }
  return "a scene";
}

}  // namespace fbx
