// The OBJ reader: one pass over the text both checks the file and reads it, so that no
// second reading can take it otherwise. What it reads is laid out as Assimp laid out OBJ
// files (an object per `o` or group, a mesh per run of one material, the material list
// led by a placeholder), so that the scene builder makes of it what it made before.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fbx {

// A material as a .mtl file gives it, with the values OBJ readers take where it says
// nothing (Assimp's: a grey diffuse colour, illumination model 1).
struct ObjMaterial {
  std::string name;
  int illum = 1;
  std::array<float, 3> ambient{0, 0, 0}, diffuse{0.6f, 0.6f, 0.6f}, specular{0, 0, 0}, emissive{0, 0, 0};
  float shininess = 0;
  float opacity = 1;
  // Image file names as the .mtl gives them; empty where it names none.
  std::string diffuseMap, ambientMap, specularMap, emissiveMap, shininessMap, bumpMap, normalMap, opacityMap,
      reflectionMap;
};

// A corner's indices into the file's lists, from 0; kObjNone where the corner has none.
inline constexpr uint32_t kObjNone = UINT32_MAX;
struct ObjCorner {
  uint32_t v, vt, vn;
};

enum class ObjStatement : uint8_t { kFace, kLine, kPoints };
struct ObjFace {
  ObjStatement kind;
  uint32_t first;  // its first corner in its mesh's corners
  uint32_t count;
};

struct ObjMesh {
  std::string name;
  int material = -1;  // an index into ObjModel::materials; -1 for none
  std::vector<ObjFace> faces;
  std::vector<ObjCorner> corners;
  bool normals = false, uvs = false;  // whether any corner names one
};

struct ObjObject {
  std::string name;
  std::vector<size_t> meshes;  // indices into ObjModel::meshes
};

struct ObjModel {
  std::vector<float> positions;  // x y z of each `v`
  std::vector<float> uvs;        // u v of each `vt`
  std::vector<float> normals;    // x y z of each `vn`
  std::vector<ObjObject> objects;
  std::vector<ObjMesh> meshes;   // those of no object are read but shown nowhere
  std::vector<ObjMaterial> materials;  // the first is the placeholder "DefaultMaterial"
};

// The materials of the library an `mtllib` statement names (its name as written); none
// when it cannot be read.
using ObjLibraryLoader = std::function<std::vector<ObjMaterial>(const std::string& name)>;

// Reads OBJ text (UTF-8; a byte-order mark and NUL padding after the last line are passed
// over). On damage returns the reason, the rest of a sentence that begins with the file's
// name ("is damaged: line 6 names texture coordinate 99, past the 1 texture coordinate the
// file holds"); `model` is then partly filled and of no use.
std::optional<std::string> ParseObj(std::string_view text, const ObjLibraryLoader& load, ObjModel& model);

// The materials of .mtl text, read by tinyobjloader.
std::vector<ObjMaterial> ParseMtl(std::string_view text);

}  // namespace fbx
