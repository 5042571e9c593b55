// The checks by format; each format's own lives in precheck_<format>.cpp.
#include "platform/fbx/precheck.h"

#include "platform/fbx/dxf_text.h"
#include "platform/fbx/precheck_support.h"

namespace fbx::precheck {

namespace {

bool IsDxfText(AssimpFormat format, std::string_view bytes) {
  return format == AssimpFormat::kDxf && !bytes.starts_with("AutoCAD Binary DXF");
}

}  // namespace

Result CheckText(AssimpFormat format, std::string_view text) {
  // What follows a DXF file's EOF group (a ^Z, padding) is no part of it.
  if (IsDxfText(format, text)) text = text.substr(0, DxfDrawingEnd(text));
  // A NUL byte outside UTF-16 text means the file is something else.
  const bool utf16 = text.size() >= 2 && ((text[0] == '\xFF' && text[1] == '\xFE') || (text[0] == '\xFE' && text[1] == '\xFF'));
  if (!utf16 && text.find('\0') != std::string_view::npos) {
    return Result::Refuse(std::string("is not ") + AssimpFormatName(format) +
                          " file: it holds binary data where text is expected");
  }
  if (IsDxfText(format, text)) return CheckDxfText(text);
  return Result::Accept();
}

Result Check(AssimpFormat format, std::string_view bytes) {
  switch (format) {
    case AssimpFormat::kDae: return CheckCollada(bytes);
    case AssimpFormat::k3ds: return Check3ds(bytes);
    case AssimpFormat::kDxf: return CheckText(format, bytes);
    case AssimpFormat::kObj:  // read by a reader of our own, which checks as it reads
    case AssimpFormat::kOther: break;
  }
  return Result::Accept();
}

bool HoldsNothing(AssimpFormat format, std::string_view bytes) {
  if (format == AssimpFormat::k3ds) return HoldsNothing3ds(bytes);
  if (IsDxfText(format, bytes)) return HoldsNothingDxf(bytes.substr(0, DxfDrawingEnd(bytes)));
  return false;
}

}  // namespace fbx::precheck
