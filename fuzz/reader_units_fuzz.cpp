// The readers' own units, each on its own: the per-format pre-checks, the 3DS chunk scan,
// the COLLADA asset, material-binding and orthographic-camera passes, the OBJ reader's pass
// over the text and the DXF text passes. The first byte picks the format; the rest is the file.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/fbx/assimp_format.h"
#include "platform/fbx/collada_asset.h"
#include "platform/fbx/dxf_text.h"
#include "platform/fbx/obj_reader.h"
#include "platform/fbx/precheck.h"
#include "platform/fbx/tds_scan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto refusedWithoutReason = [](const fbx::precheck::Result& r) { return !r.accepted && r.reason.empty(); };
  switch (data[0] % 4) {
    case 0:
      if (refusedWithoutReason(fbx::precheck::Check(fbx::AssimpFormat::kDae, bytes))) __builtin_trap();
      fbx::ColladaFrame(bytes);
      fbx::ColladaNodesWithoutMaterial(bytes);
      // Every width given is a positive number.
      for (const auto& [node, half] : fbx::ColladaOrthographicCameras(bytes)) {
        if (!(half > 0) || !std::isfinite(half)) __builtin_trap();
      }
      break;
    case 1:
      if (refusedWithoutReason(fbx::precheck::Check(fbx::AssimpFormat::k3ds, bytes))) __builtin_trap();
      fbx::Scan3ds(bytes);
      fbx::precheck::HoldsNothing(fbx::AssimpFormat::k3ds, bytes);
      break;
    case 2: {
      fbx::ObjModel model;
      const std::optional<std::string> failure = fbx::ParseObj(bytes, nullptr, model);
      if (failure && failure->empty()) __builtin_trap();
      // Every corner of what was read names an entry its lists hold.
      if (!failure) {
        for (const fbx::ObjMesh& mesh : model.meshes) {
          for (const fbx::ObjCorner& c : mesh.corners) {
            if (size_t{c.v} * 3 >= model.positions.size() ||
                (c.vt != fbx::kObjNone && size_t{c.vt} * 2 >= model.uvs.size()) ||
                (c.vn != fbx::kObjNone && size_t{c.vn} * 3 >= model.normals.size())) {
              __builtin_trap();
            }
          }
        }
      }
      break;
    }
    default: {
      if (refusedWithoutReason(fbx::precheck::Check(fbx::AssimpFormat::kDxf, bytes))) __builtin_trap();
      fbx::precheck::HoldsNothing(fbx::AssimpFormat::kDxf, bytes);
      // Once prepared, the text pairs for the parser as it did for the preparation: there is
      // nothing more to cut or mark.
      std::string prepared(bytes);
      fbx::PrepareDxfText(prepared);
      if (fbx::DxfDrawingEnd(prepared) != prepared.size() || fbx::PrepareDxfText(prepared).changed) __builtin_trap();
      // Only signs are blanked: the text keeps its length.
      std::string text(bytes);
      fbx::MakeDxfFaceIndicesPositive(text);
      if (text.size() != bytes.size()) __builtin_trap();
      break;
    }
  }
  return 0;
}
