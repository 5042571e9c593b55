// Nodes, their attributes, cameras and lights.
#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/fbx/object.h"

namespace fbx {

class Node;
class SurfaceMaterial;

// Attribute type codes as the scene walk dispatches on them.
enum class AttributeType : int32_t {
  kUnidentified = 0,
  kNull = 1,
  kMarker = 2,
  kSkeleton = 3,
  kMesh = 4,
  kNurbs = 5,
  kPatch = 6,
  kCamera = 7,
  kCameraSwitcher = 8,
  kLight = 9,
};

// What a node is: a mesh, a camera, a light, or one of the kinds that are passed over.
class NodeAttribute : public Object {
 public:
  static constexpr ClassId kClassId = ClassId::kNodeAttribute;
  NodeAttribute(Scene& scene, std::string name, AttributeType type)
      : NodeAttribute(scene, ClassId::kNodeAttribute, std::move(name), type) {}

  AttributeType GetAttributeType() const { return type_; }
  // The nodes this attribute is attached to, in the order they took it.
  int GetNodeCount() const { return static_cast<int>(nodes_.size()); }
  Node* GetNode(int index = 0) const;

 protected:
  NodeAttribute(Scene& scene, ClassId id, std::string name, AttributeType type)
      : Object(scene, id, std::move(name)), type_(type) {}

 private:
  friend class Node;
  AttributeType type_;
  std::vector<Node*> nodes_;
};

class Node : public Object {
 public:
  static constexpr ClassId kClassId = ClassId::kNode;
  // Starts with "Lcl Translation" (0, 0, 0), "Lcl Rotation" (0, 0, 0) in degrees and
  // "Lcl Scaling" (1, 1, 1).
  Node(Scene& scene, std::string name);

  Node* GetParent() const { return parent_; }
  int GetChildCount() const { return static_cast<int>(children_.size()); }
  Node* GetChild(int index) const;
  // Moves `child` under this node, at the end; false for null, itself or an ancestor.
  bool AddChild(Node* child);

  NodeAttribute* GetNodeAttribute() const { return attribute_; }
  // Replaces the attribute; the old one stays in the scene, detached from this node.
  void SetNodeAttribute(NodeAttribute* attribute);

  // The node's materials, in connection order.
  int GetMaterialCount() const { return static_cast<int>(materials_.size()); }
  SurfaceMaterial* GetMaterial(int index) const;
  int AddMaterial(SurfaceMaterial* material);

 private:
  Node* parent_ = nullptr;
  std::vector<Node*> children_;
  NodeAttribute* attribute_ = nullptr;
  std::vector<SurfaceMaterial*> materials_;
};

// Camera properties: "Position", "UpVector", "InterestPosition" (three doubles),
// "NearPlane", "FarPlane", "FieldOfView" (degrees), "FocusDistance", "Roll" (doubles),
// "CameraProjectionType" (0 perspective, 1 orthogonal) and "CameraFormat" (integers).
// The up vector holds the camera's whole turn about its view; "Roll" is carried to FBX
// files as it is and adds nothing to it.
class Camera : public NodeAttribute {
 public:
  static constexpr ClassId kClassId = ClassId::kCamera;
  Camera(Scene& scene, std::string name);
};

// A camera's lens as files describe it beside the angle: which angle the field of view is
// (ApertureMode), the film back in inches and the focal length in millimetres.
inline constexpr int32_t kApertureHorizontal = 1;
inline constexpr int32_t kApertureFocalLength = 3;
inline constexpr double kFilmWidthInches = 0.816;
inline constexpr double kFilmHeightInches = 0.612;
// The focal length that spans `degrees` across a film `filmWidth` inches wide, and back.
inline double FocalLengthFor(double degrees, double filmWidth) {
  return filmWidth * 25.4 / (2 * std::tan(degrees * std::numbers::pi / 360));
}
inline double FieldOfViewFor(double focalLength, double filmWidth) {
  return 2 * std::atan(filmWidth * 25.4 / (2 * focalLength)) * 360 / (2 * std::numbers::pi);
}

// An orthographic camera keeps the width of its view as the width that its field of view
// spans at its point of interest, which readers place at the focus distance: every road that
// carries a camera's angle and focus distance (the records, the host) carries the width too,
// and a change of unit that scales the distance scales the width with it.
inline double FieldOfViewForWidth(double width, double distance) {
  return 2 * std::atan(width / (2 * distance)) * 360 / (2 * std::numbers::pi);
}
inline double WidthForFieldOfView(double degrees, double distance) {
  return 2 * distance * std::tan(degrees * std::numbers::pi / 360);
}

// A camera whose focus distance is not ahead of it (zero, negative, not a number) has its point
// of interest this far ahead instead, so that an orthographic one keeps its width all the same
// and each road reads back the width it wrote: 10 m, in a scene whose unit is `unitScaleFactor`
// centimetres (a positive number; the host's centimetres by default).
inline constexpr double kStandInFocusCentimetres = 1000;
inline double InterestDistance(double focus, double unitScaleFactor = 1) {
  return focus > 0 && std::isfinite(focus) ? focus : kStandInFocusCentimetres / unitScaleFactor;
}

// FBX's "OrthoZoom" is that full width as Blender writes and reads it: in metres (its scene
// units at their default), whatever unit the file's coordinates are in. The unit scale factor
// counts centimetres per file unit.
inline double WidthForOrthoZoom(double zoom, double unitScaleFactor) { return zoom * 100 / unitScaleFactor; }
inline double OrthoZoomForWidth(double width, double unitScaleFactor) { return width * unitScaleFactor / 100; }

// Light properties: "LightType" (0 point, 1 infinite, 2 spot), "Color" (three doubles),
// "Intensity", "Cone angle" (degrees), "HotSpot" (doubles), "FileName" (text).
// The values of "LightType".
enum class LightKind : int32_t { kPoint = 0, kDirectional = 1, kSpot = 2, kArea = 3 };

class Light : public NodeAttribute {
 public:
  static constexpr ClassId kClassId = ClassId::kLight;
  Light(Scene& scene, std::string name);
  // "LightType"; a point light for a value outside the list.
  LightKind Kind() const {
    const int32_t type = GetInt("LightType");
    return type >= 0 && type <= 3 ? static_cast<LightKind>(type) : LightKind::kPoint;
  }
  void SetKind(LightKind kind) { SetProperty("LightType", static_cast<int32_t>(kind)); }
};

// COLLADA and the host's records have no light intensity: their colour carries it, the colour
// times "Intensity" / 100. Such a colour above 1 splits into one in 0..1 and the intensity that
// gives it back; one in 0..1 keeps it, at intensity 100.
struct LightColor {
  Double3 color;
  double intensity;
};
inline LightColor SplitLightColor(const Double3& carried) {
  const double most = std::max({carried[0], carried[1], carried[2]});
  const double scale = most > 1 && std::isfinite(most) ? most : 1;
  return {{carried[0] / scale, carried[1] / scale, carried[2] / scale}, scale * 100};
}
inline Double3 ColorCarryingIntensity(const Double3& color, double intensity) {
  const double scale = intensity / 100;
  return {color[0] * scale, color[1] * scale, color[2] * scale};
}

}  // namespace fbx
