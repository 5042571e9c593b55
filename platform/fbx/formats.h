// The built-in readers and writers that the registry numbers.
#pragma once

#include "platform/fbx/io.h"

namespace fbx {

// Reads through Assimp. `fbx` marks the FBX reader, which also answers IsFbx.
std::unique_ptr<Reader> MakeAssimpReader(std::string description, std::vector<std::string> extensions, bool fbx);

// Wavefront OBJ, with a .mtl beside it when the scene has materials.
std::unique_ptr<Writer> MakeObjWriter();
// COLLADA through Assimp's exporter.
std::unique_ptr<Writer> MakeColladaWriter();
// A writer this build cannot provide: every write fails with `reason`.
std::unique_ptr<Writer> MakeUnavailableWriter(std::string description, bool fbx, std::string reason);

// A writer made of its description and the function that writes a scene to a path.
using WriteFunction = std::function<bool(const Scene& scene, const std::string& path, std::string& reason)>;
std::unique_ptr<Writer> MakeWriter(std::string description, bool fbx, WriteFunction write);

}  // namespace fbx
