// Pieces the file writers share: reading layer values per polygon corner, finding a
// polygon's material and a material's diffuse texture, writing numbers, and writing a
// whole file with every error noticed.
#pragma once

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "platform/fbx/material.h"
#include "platform/fbx/mesh.h"
#include "platform/fbx/scene.h"

namespace fbx {

// One polygon corner: the polygon, the corner's position among all polygon corners of the
// mesh, and its control point.
struct CornerRef {
  int polygon = 0;
  int corner = 0;
  int controlPoint = 0;
};

// The item a mapping gives for a corner; -1 for mappings that say nothing about corners
// (kNone, kByEdge).
int LayerItem(MappingMode mapping, const CornerRef& at);

// The position in `e.direct` of the corner's value, or -1 when the element has none there
// (an unsupported mapping, or an index or position outside its array). kIndex is read as
// kIndexToDirect: an index alone has nothing to point at.
template <typename T>
int DirectPosition(const LayerElement<T>& e, const CornerRef& at) {
  int position = LayerItem(e.mapping, at);
  if (position < 0) return -1;
  if (e.reference != ReferenceMode::kDirect) {
    int32_t index;
    if (!e.GetIndex(position, index)) return -1;
    position = index;
  }
  return position >= 0 && static_cast<size_t>(position) < e.direct.size() ? position : -1;
}

// The mesh nodes below the root in depth-first order, parents before children.
std::vector<const Node*> MeshNodes(const Scene& scene);

// False, with a reason naming the node, when a polygon corner points outside the mesh's
// control points; writers check this before they write anything of the mesh.
bool CornersInside(const Node& node, const Mesh& mesh, std::string& reason);

// The material of a polygon from layer 0's material element (by polygon, or the polygon's
// first corner for a mapping by corner or control point; any other mapping as all same),
// as one of the node's materials. Without a material element every polygon has the node's
// first material. Null when the polygon has none.
const SurfaceMaterial* PolygonMaterial(const Node& node, const Mesh& mesh, int polygon);

// The file name of the texture on the material's "DiffuseColor" (a layered texture stands
// for its first input); empty when there is none.
std::string DiffuseTextureFile(const SurfaceMaterial& material);

// Appends `value` in its shortest form that reads back to the same double ("0.1", "-2",
// "1e+300"), never depending on the locale. Negative zero is written as 0.
void AppendNumber(std::string& out, double value);

// Names made unique: the first of a name keeps it, later ones get "_2", "_3"… (skipping
// any already taken). Numbering goes on from the last number given to a name, so many
// namesakes stay cheap.
class UniqueNames {
 public:
  std::string Take(const std::string& name);

 private:
  std::set<std::string> taken_;
  std::map<std::string, int> lastNumber_;
};

// A file written through a buffer; the first failure is kept and later writes do nothing.
class OutputFile {
 public:
  explicit OutputFile(const std::string& path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void Write(std::string_view text);
  // Flushes and closes; false with `reason` set when opening, any write or closing failed.
  bool Close(std::string& reason);

 private:
  void Flush();
  void Fail(const char* what);

  std::string path_;
  std::FILE* file_ = nullptr;
  std::string buffer_;
  std::string error_;
};

}  // namespace fbx
