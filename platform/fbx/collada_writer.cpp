#include "platform/fbx/formats.h"

namespace fbx {

std::unique_ptr<Writer> MakeColladaWriter() { return MakeUnavailableWriter("Collada DAE (*.dae)", false, "not yet"); }

}  // namespace fbx
