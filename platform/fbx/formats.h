// The built-in readers and writers that the registry numbers.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/fbx/io.h"

namespace fbx {

// FBX, binary and ASCII, read by our own record scanner (see fbx_reader.h).
std::unique_ptr<Reader> MakeFbxReader();
// Wavefront OBJ, read by our own reader (obj_reader.h), its .mtl files by tinyobjloader.
std::unique_ptr<Reader> MakeObjReader();
// Reads 3DS, DXF and COLLADA through Assimp.
std::unique_ptr<Reader> MakeAssimpReader(std::string description, std::vector<std::string> extensions);

// Wavefront OBJ, with a .mtl beside it when the scene has materials.
std::unique_ptr<Writer> MakeObjWriter();
// COLLADA 1.4.1, written as XML by our own writer.
std::unique_ptr<Writer> MakeColladaWriter();
// AutoCAD DXF (release 12 ASCII): mesh polygons as 3DFACE entities, a layer per mesh node.
std::unique_ptr<Writer> MakeDxfWriter();
// 3D Studio 3DS: meshes, materials, cameras, lights and the keyframer's node tree.
std::unique_ptr<Writer> Make3dsWriter();
// A writer this build cannot provide: every write fails with `reason`.
std::unique_ptr<Writer> MakeUnavailableWriter(std::string description, bool fbx, std::string reason);

// A writer made of its description and the function that writes a scene to a path.
using WriteFunction = std::function<bool(const Scene& scene, const std::string& path, std::string& reason)>;
std::unique_ptr<Writer> MakeWriter(std::string description, bool fbx, WriteFunction write);
// The same, for a writer that reads the IO settings it is given.
using WriteWithSettingsFunction =
    std::function<bool(const Scene& scene, const std::string& path, const IOSettings& settings, std::string& reason)>;
std::unique_ptr<Writer> MakeWriter(std::string description, bool fbx, WriteWithSettingsFunction write);

// FBX 7.4, binary and ASCII.
std::unique_ptr<Writer> MakeFbxBinaryWriter();
std::unique_ptr<Writer> MakeFbxAsciiWriter();

}  // namespace fbx
