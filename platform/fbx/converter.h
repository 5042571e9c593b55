// The geometry converter: triangulates a node's mesh in place.
#pragma once

#include "platform/fbx/scene.h"

namespace fbx {

class GeometryConverter {
 public:
  explicit GeometryConverter(Manager* manager) : manager_(manager) {}

  // Replaces the node's mesh by a new mesh in which every polygon of more than three
  // corners is cut into triangles (ear clipping in the polygon's own plane, so concave
  // polygons come out right). Layer data follows the corners and polygons it belongs to;
  // edge visibility keeps the original edges' values and hides the new inner edges.
  // Polygons of fewer than three corners cannot be cut and are kept as they are.
  // False when the node has no mesh.
  bool TriangulateInPlace(Node* node);

 private:
  Manager* manager_;
};

}  // namespace fbx
