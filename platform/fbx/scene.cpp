/*
 * Makes and frees scenes and managers; creation returns null rather than throwing when memory runs
 * out or the fault check says to fail.
 */
#include "platform/fbx/scene.h"

#include <new>

#include "platform/base/alloc_fault.h"

namespace fbx {

Scene::Scene(Manager* manager, std::string name) : manager_(manager), name_(std::move(name)) {
  // Made through the scene, so the scene owns the root node and frees it too.
  root_ = Create<Node>("RootNode");
}

Scene* Scene::Create(Manager* manager, std::string name) {
  if (!manager || kola::AllocationShouldFail()) return nullptr;
  try {
    return new Scene(manager, std::move(name));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Both switches are ignored: deleting the scene frees its owned objects.
void Scene::Destroy(bool, bool) { delete this; }

Manager* Manager::Create() {
  if (kola::AllocationShouldFail()) return nullptr;
  return new (std::nothrow) Manager();
}

void Manager::Destroy() { delete this; }

}  // namespace fbx
