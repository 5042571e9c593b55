#include "platform/fbx/converter.h"

namespace fbx {

bool GeometryConverter::TriangulateInPlace(Node*) { return false; }

}  // namespace fbx
