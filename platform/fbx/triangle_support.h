// Pieces the writers of triangle formats (DXF, 3DS) share: a mesh node's polygons cut into
// triangles without touching the caller's scene, the visibility of the triangles' edges,
// and names cut to a format's length and kept unique.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>

#include "platform/fbx/scene.h"

namespace fbx {

// A triangulated copy of one mesh node. The copy lives in a scene of its own, which this
// object owns and frees; the caller's scene is only read. The copy's node has the
// original's materials, and its layer 0 the original's layer 0 values, following the
// corners and polygons they belong to.
class TriangulatedMesh {
 public:
  TriangulatedMesh() = default;
  ~TriangulatedMesh();
  TriangulatedMesh(const TriangulatedMesh&) = delete;
  TriangulatedMesh& operator=(const TriangulatedMesh&) = delete;

  // Makes the copy. False with `reason` when a polygon uses a control point outside the
  // mesh or the copy cannot be made.
  bool Build(const Node& node, const Mesh& mesh, std::string& reason);

  // Valid after a successful Build. Polygons of fewer than three corners stay as they were
  // and are the caller's to pass over; every other polygon is a triangle.
  const Node& GetNode() const { return *node_; }
  const Mesh& GetMesh() const { return *mesh_; }

  // Whether the side from corner `corner` of `polygon` to the next corner is visible: the
  // original's edge visibility (by edge) for a side of an original polygon, hidden for a
  // cut made by the triangulation, visible where the original says nothing.
  bool EdgeVisible(int polygon, int corner) const;

 private:
  Scene* scene_ = nullptr;
  const Node* node_ = nullptr;
  const Mesh* mesh_ = nullptr;
};

// Names that fit a format's byte limit and are unique without regard to ASCII case (the
// formats' readers compare them so). A name that fits and is free is kept; a longer one is
// cut at a UTF-8 character boundary; a taken one gets "_2", "_3"… within the limit.
class FittedNames {
 public:
  // Reserves `name` (as it is) so that no later Take returns it.
  void Reserve(const std::string& name);
  std::string Take(const std::string& name, size_t maxBytes);

 private:
  static std::string Key(std::string_view name);
  std::set<std::string> taken_;            // keys
  std::map<std::string, int> lastNumber_;  // by key of the asked name
};

// The first `maxBytes` bytes of `text`, cut back to a UTF-8 character boundary.
std::string CutUtf8(std::string_view text, size_t maxBytes);

}  // namespace fbx
