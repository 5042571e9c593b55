// FBXScene: the in-memory scene of one import or one export. It owns a scene SDK manager
// with one scene, the record lists that the conversions fill, and the material library.
#pragma once

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <array>

#include "platform/base/hresult.h"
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

// The first three components of a four-double vector, narrowed to float.
std::array<float, 3> Float3FromVector4(fbx::Vector4 vector);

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

  // Copies of the record lists, for callers that keep or change them.
  std::vector<MeshRecord> GetMeshes() const { return meshes; }
  std::vector<CameraRecord> GetCameras() const { return cameras; }
  std::vector<LightRecord> GetLights() const { return lights; }
  // The lists themselves, for callers that only read: a mesh list can run to hundreds of
  // megabytes, and a copy costs as much again.
  const std::vector<MeshRecord>& Meshes() const { return meshes; }
  const std::vector<CameraRecord>& Cameras() const { return cameras; }
  const std::vector<LightRecord>& Lights() const { return lights; }
  // Hands the mesh records over and leaves the list empty, for a caller that is done with
  // the scene's copy.
  std::vector<MeshRecord> TakeMeshes() {
    meshOfNode.clear();
    return std::exchange(meshes, {});
  }
  // The library, or null when materials are off.
  MaterialLibrary* GetMaterialLibrary() { return materialsEnabled ? &materials : nullptr; }
  int32_t GetMaterialCount() const { return static_cast<int32_t>(materials.materials.size()); }

  // Why the last Load or Save failed, for whoever reports it.
  const std::string& GetLastError() const { return lastError; }
  // What the import read other than the file meant, one line per mesh: positions and
  // indices outside their lists, which read as the first entry (or zero).
  const std::vector<std::string>& GetWarnings() const { return warnings; }

  // ---- Import: the loaded scene's nodes become records.
  // Converts every node below the root; always S_OK (a failing branch only misses records).
  HRESULT ConvertScene();
  // The node and its subtree; the first failure stops the subtree and is returned.
  HRESULT ConvertNode(fbx::Node* node) { return ConvertNode(node, 0); }
  HRESULT ReadMesh(fbx::Node* node);
  // S_OK when the node's mesh has only triangles (or no polygons), else E_FAIL.
  HRESULT IsTriangulated(fbx::Node* node);
  HRESULT ReadControlPoints(fbx::Mesh* mesh, MeshRecord& record);
  // Triangles with their uvs, edge flags and materials, then the node's transform.
  HRESULT ReadPolygons(fbx::Node* node, fbx::Mesh* mesh, MeshRecord& record);
  HRESULT ReadMaterials(fbx::Node* node, fbx::Mesh* mesh, MeshRecord& record);
  HRESULT ReadLambert(fbx::SurfaceMaterial* material, MaterialRecord& record);
  HRESULT ReadPhong(fbx::SurfaceMaterial* material, MaterialRecord& record);
  HRESULT ReadChannelTextures(fbx::SurfaceMaterial* material, MaterialRecord& record);
  HRESULT ReadPropertyTextures(const fbx::Property* property, std::vector<TextureRecord>& list);
  HRESULT ReadTexture(fbx::Texture* texture, int32_t blendMode, std::vector<TextureRecord>& list);
  HRESULT ReadCamera(fbx::Node* node);
  HRESULT ReadLight(fbx::Node* node);

  // ---- Export: records become nodes of the scene, which Save writes.
  // One mesh node under the root. E_INVALIDARG, with nothing added, when an index of the
  // record points outside its list or the material library.
  HRESULT AddMesh(MeshRecord record);
  // One camera node under the root; the record's field of view is in radians.
  HRESULT AddCamera(CameraRecord record);
  // One light node under the root; S_FALSE (nothing added to the scene) for a light type
  // the file formats have no counterpart for. The record is kept in either case.
  HRESULT AddLight(LightRecord record);

 protected:
  HRESULT ConvertNode(fbx::Node* node, int depth);
  // Turns the records made since the given counts from the file's axes and unit into the
  // host's (Y up, centimetres) by changing the placement of what sits at the top.
  void IntoHostFrame(const fbx::GlobalSettings& settings, size_t firstMesh, size_t firstCamera, size_t firstLight);

  fbx::Manager* manager = nullptr;
  fbx::Scene* scene = nullptr;
  std::vector<MeshRecord> meshes;
  // The mesh record made for each node, so a child record can name its parent's record.
  std::unordered_map<const fbx::Node*, int32_t> meshOfNode;
  std::vector<CameraRecord> cameras;
  std::vector<LightRecord> lights;
  MaterialLibrary materials;
  int32_t materialsEnabled;
  std::string lastError;
  std::vector<std::string> warnings;
  int outsideReads = 0;  // of the mesh being read
};
