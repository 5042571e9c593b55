// Assimp's scene (aiScene) turned into ours.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "platform/fbx/assimp_format.h"
#include "platform/fbx/scene.h"
#include "platform/fbx/tds_scan.h"

struct aiScene;

namespace fbx {

// What the builder knows of the file besides Assimp's scene.
struct SceneSource {
  AssimpFormat format = AssimpFormat::kOther;
  // A 3DS file's cameras and lights as stored; null for other formats.
  const Facts3ds* facts3ds = nullptr;
  // The file's folder, against which texture names are resolved.
  std::filesystem::path folder;
  // The nodes (by name) the file binds no material for; they get none.
  std::set<std::string> withoutMaterial;
  // COLLADA: the nodes (by name) whose camera is orthographic, with half its view's width.
  std::map<std::string, double> orthographic;
  // The file's path, which a refusal names.
  std::string path;
  // Names Assimp was given in place of the file's (DXF: PrepareDxfText), with the file's.
  std::map<std::string, std::string> names;
};

// Adds Assimp's nodes, meshes, materials, cameras and lights to `scene`, under its root.
// Assimp's root transform (its axis and unit change) is not kept. The nodes are hung under
// the root only at the end, so that a failure (an exception) leaves nothing reachable. A
// tree deeper than kMaxModelDepth is refused (a Refusal, the file damaged).
void BuildScene(const aiScene& ai, Scene& scene, const SceneSource& source);

}  // namespace fbx
