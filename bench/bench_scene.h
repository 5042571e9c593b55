// What the benchmarks' generated scenes share.
#pragma once

#include <memory>
#include <string>

#include "platform/fbx/scene.h"

namespace kola_bench {

// Gives `node` one Phong material of that name for the whole of its mesh on `layer`.
inline void OneMaterial(fbx::Scene& scene, fbx::Node& node, fbx::Layer& layer, const std::string& name) {
  node.AddMaterial(scene.Create<fbx::SurfacePhong>(name));
  auto materials = std::make_unique<fbx::MaterialElement>();
  materials->mapping = fbx::MappingMode::kAllSame;
  materials->reference = fbx::ReferenceMode::kIndexToDirect;
  materials->index = {0};
  layer.SetMaterials(std::move(materials));
}

}  // namespace kola_bench
