/*
 * Keeps the links between nodes, their attributes and their materials, and gives cameras and
 * lights their starting properties. AddChild keeps the hierarchy a tree by refusing cycles and
 * unlinking a child from its old parent. SetNodeAttribute keeps the attribute's node list in step
 * with the node's own pointer. Nodes link to other objects only through raw pointers.
 */
#include "platform/fbx/node.h"

#include <algorithm>

#include "platform/fbx/material.h"

namespace fbx {

Node* NodeAttribute::GetNode(int index) const {
  return index >= 0 && index < GetNodeCount() ? nodes_[static_cast<size_t>(index)] : nullptr;
}

Node::Node(Scene& scene, std::string name) : Object(scene, ClassId::kNode, std::move(name)) {
  SetProperty("Lcl Translation", Double3{0, 0, 0});
  SetProperty("Lcl Rotation", Double3{0, 0, 0});
  SetProperty("Lcl Scaling", Double3{1, 1, 1});
}

Node* Node::GetChild(int index) const {
  return index >= 0 && index < GetChildCount() ? children_[static_cast<size_t>(index)] : nullptr;
}

bool Node::AddChild(Node* child) {
  if (!child) return false;
  // Walks up from this node to the root. Finding the child there, or this node itself, means the
  // move would form a cycle.
  for (const Node* n = this; n; n = n->parent_) {
    if (n == child) return false;
  }
  // Removes the child from its previous parent's list so it appears under one parent only.
  if (Node* old = child->parent_) std::erase(old->children_, child);
  child->parent_ = this;
  children_.push_back(child);
  return true;
}

void Node::SetNodeAttribute(NodeAttribute* attribute) {
  // Detaches from the old attribute first. Setting the same attribute again erases this node and
  // re-appends it at the end of the list.
  if (attribute_) std::erase(attribute_->nodes_, this);
  attribute_ = attribute;
  if (attribute_) attribute_->nodes_.push_back(this);
}

SurfaceMaterial* Node::GetMaterial(int index) const {
  return index >= 0 && index < GetMaterialCount() ? materials_[static_cast<size_t>(index)] : nullptr;
}

int Node::AddMaterial(SurfaceMaterial* material) {
  materials_.push_back(material);
  // Returns the new material's index; duplicates are not merged, so one material can hold two
  // indices.
  return GetMaterialCount() - 1;
}

// Defaults as a scene file that leaves them out gets them.
Camera::Camera(Scene& scene, std::string name)
    : NodeAttribute(scene, ClassId::kCamera, std::move(name), AttributeType::kCamera) {
  SetProperty("Position", Double3{0, 0, 0});
  SetProperty("UpVector", Double3{0, 1, 0});
  SetProperty("InterestPosition", Double3{0, 0, 0});
  SetProperty("Roll", 0.0);
  SetProperty("NearPlane", 10.0);
  SetProperty("FarPlane", 4000.0);
  SetProperty("FieldOfView", 25.114999);
  SetProperty("FocusDistance", 200.0);
  SetProperty("CameraProjectionType", int32_t{0});
  SetProperty("CameraFormat", int32_t{0});
}

Light::Light(Scene& scene, std::string name)
    : NodeAttribute(scene, ClassId::kLight, std::move(name), AttributeType::kLight) {
  // Sets "LightType" through SetKind, so it holds the integer code that Kind reads back.
  SetKind(LightKind::kPoint);
  SetProperty("Color", Double3{1, 1, 1});
  SetProperty("Intensity", 100.0);
  SetProperty("Cone angle", 45.0);
  SetProperty("HotSpot", 45.0);
  SetProperty("FileName", std::string());
}

}  // namespace fbx
