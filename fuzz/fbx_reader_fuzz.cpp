/*
 * Runs the FBX reader on arbitrary bytes, presented as a file named fuzz.fbx, into a fresh scene
 * under a fresh manager, and traps when a refused read breaks the reporting rule below; both
 * objects are destroyed each run.
 */
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/fbx/fbx_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fbx::Manager* manager = fbx::Manager::Create();
  fbx::Scene* scene = fbx::Scene::Create(manager, "");
  fbx::Failure failure;
  const bool ok = fbx::ReadFbxData({reinterpret_cast<const char*>(data), size}, "fuzz.fbx", *scene, failure);
  // A refusal always says why and leaves nothing in the scene's tree.
  if (!ok && (failure.reason.empty() || failure.code == fbx::ImportError::kSuccess ||
              scene->GetRootNode()->GetChildCount() != 0)) {
    __builtin_trap();
  }
  scene->Destroy();
  manager->Destroy();
  return 0;
}
