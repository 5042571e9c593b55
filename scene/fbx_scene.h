// FBXScene: the in-memory scene of one import or one export. It owns a scene SDK manager
// with one scene, the record lists that the conversions fill, and the material library.
#pragma once

#include <string>
#include <vector>

#include "platform/com/hresult.h"
#include "platform/fbx/scene.h"
#include "scene/mesh_record.h"
#include "scene/records.h"

// Makes a manager and an empty scene named "". False, with both null, when either cannot
// be made; the caller then fails its operation instead of going on without them.
bool CreateFbxSession(fbx::Manager*& manager, fbx::Scene*& scene);
// Reads the file at `path` into `scene` with the reader its ending selects (FBX when none
// does). FBX files get the FBX import options; a password failure is retried once with the
// empty password. `reason` says why when it returns false.
bool LoadFbxScene(fbx::Manager* manager, fbx::Scene* scene, std::string path, std::string* reason = nullptr);
// Writes `scene` to `path` with writer `writerIndex` (the native writer when out of range,
// or the first ASCII FBX writer when media are not embedded).
bool SaveFbxScene(fbx::Manager* manager, fbx::Scene* scene, std::string path, int32_t writerIndex, bool embedMedia,
                  std::string* reason = nullptr);

class FBXScene {
 public:
  FBXScene() : FBXScene(1) {}
  explicit FBXScene(int32_t materialsEnabled);
  virtual ~FBXScene();
  FBXScene(const FBXScene&) = delete;
  FBXScene& operator=(const FBXScene&) = delete;

  // S_OK when the file was read into the scene, else E_FAIL.
  HRESULT Load(std::string path);
  // S_OK when the scene was written with the writer the path's ending selects (".fbx",
  // ".dxf", ".3ds", ".obj", ".dae", compared case-sensitively), else E_FAIL.
  HRESULT Save(std::string path);

  std::vector<MeshRecord> GetMeshes() const { return meshes; }
  std::vector<CameraRecord> GetCameras() const { return cameras; }
  std::vector<LightRecord> GetLights() const { return lights; }
  // The library, or null when materials are off.
  MaterialLibrary* GetMaterialLibrary() { return materialsEnabled ? &materials : nullptr; }
  int32_t GetMaterialCount() const { return static_cast<int32_t>(materials.materials.size()); }

  // Why the last Load or Save failed, for whoever reports it.
  const std::string& GetLastError() const { return lastError; }

 protected:
  fbx::Manager* manager = nullptr;
  fbx::Scene* scene = nullptr;
  std::vector<MeshRecord> meshes;
  std::vector<CameraRecord> cameras;
  std::vector<LightRecord> lights;
  MaterialLibrary materials;
  int32_t materialsEnabled;
  std::string lastError;
};
