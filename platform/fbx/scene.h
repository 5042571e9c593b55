// The manager and the scene. A scene owns every object made in it and frees them all at
// once; objects point at each other freely inside one scene.
#pragma once

#include <cmath>

#include "platform/fbx/material.h"
#include "platform/fbx/mesh.h"
#include "platform/fbx/node.h"

namespace fbx {

class Manager;

// The axis system and unit a scene's coordinates are in, as its file declares them. Axes
// are 0 x, 1 y, 2 z; a sign is +1 or -1. The default is Y up, Z front, X right, in
// centimetres (a unit scale factor is centimetres per unit).
struct GlobalSettings {
  int32_t upAxis = 1, upAxisSign = 1;
  int32_t frontAxis = 2, frontAxisSign = 1;
  int32_t coordAxis = 0, coordAxisSign = 1;
  double unitScaleFactor = 1.0;
  friend bool operator==(const GlobalSettings&, const GlobalSettings&) = default;
};

// The unit scale factor that coordinates are read in: a unit that is no positive number
// (zero, negative, infinite, not a number) counts as centimetres.
inline double UsableUnitScale(double unitScaleFactor) {
  return std::isfinite(unitScaleFactor) && unitScaleFactor > 0 ? unitScaleFactor : 1.0;
}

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
  const GlobalSettings& GetGlobalSettings() const { return settings_; }
  void SetGlobalSettings(const GlobalSettings& settings) { settings_ = settings; }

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
  GlobalSettings settings_;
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
