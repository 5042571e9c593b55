#include "platform/fbx/formats.h"

namespace fbx {

std::unique_ptr<Writer> MakeObjWriter() { return MakeUnavailableWriter("Alias OBJ (*.obj)", false, "not yet"); }

}  // namespace fbx
