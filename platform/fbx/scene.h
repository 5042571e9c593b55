// The manager and the scene. A scene owns every object made in it and frees them all at
// once; objects point at each other freely inside one scene.
#pragma once

#include "platform/fbx/material.h"
#include "platform/fbx/mesh.h"
#include "platform/fbx/node.h"

namespace fbx {

class Manager;

class Scene {
 public:
  // Null when the scene cannot be made (out of memory, or a null manager).
  static Scene* Create(Manager* manager, std::string name);
  // Frees the scene and every object in it. The two switches are accepted for the
  // caller's intent; a scene always owns all of its objects.
  void Destroy(bool recursive = false, bool dependents = false);

  Manager* GetManager() const { return manager_; }
  const std::string& GetName() const { return name_; }
  Node* GetRootNode() const { return root_; }

  // Makes an object of class T owned by this scene.
  template <typename T, typename... Args>
  T* Create(std::string name, Args&&... args) {
    auto object = std::make_unique<T>(*this, std::move(name), std::forward<Args>(args)...);
    T* raw = object.get();
    objects_.push_back(std::move(object));
    return raw;
  }
  const std::vector<std::unique_ptr<Object>>& Objects() const { return objects_; }

  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

 private:
  Scene(Manager* manager, std::string name);
  ~Scene() = default;

  Manager* manager_;
  std::string name_;
  std::vector<std::unique_ptr<Object>> objects_;
  Node* root_;
};

class Manager {
 public:
  // Null when the manager cannot be made.
  static Manager* Create();
  // Frees the manager. Scenes are the caller's to destroy first.
  void Destroy();

  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

 private:
  Manager() = default;
  ~Manager() = default;
};

}  // namespace fbx
