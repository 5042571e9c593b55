// A stand-in host with a scene, and the few steps tests take on it the way the package
// takes them: nodes made through the object service, mesh nodes wired through the node
// editor, matrices written and read as host objects.
#pragma once

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "modelora/host.h"
#include "modelora/math_objects.h"
#include "modelora/object_format.h"
#include "platform/com/variant.h"
#include "platform/win/codepage.h"
#include "platform/zephra/zephra.h"

namespace scene_test {

using modelora::Elements;

template <typename I>
kola::ComPtr<I> Query(IUnknown* object) {
  kola::ComPtr<I> answer;
  if (object) object->QueryInterface(InterfaceId<I>::value, answer.AsVoidOut());
  return answer;
}

inline kola::ComPtr<IZsMatrix> NewMatrix(const Elements& values) {
  auto matrix = kola::MakeObject<modelora::Matrix>();
  float* elements = nullptr;
  matrix->LockElements(&elements);
  std::copy(values.begin(), values.end(), elements);
  matrix->UnlockElements();
  return kola::ComPtr<IZsMatrix>(matrix.Get());
}

inline kola::ComVariant Object(IUnknown* object) { return kola::ComVariant(object); }

inline HRESULT WriteMatrix(IZsNode* node, const GUID& attribute, const Elements& values) {
  const kola::ComVariant value = Object(NewMatrix(values).Get());
  return node->SetAttribute(attribute, &value.Get());
}

// The numbers of a matrix attribute; NaNs when it cannot be read.
inline Elements ReadMatrix(IZsNode* node, const GUID& attribute) {
  Elements out;
  out.fill(std::numeric_limits<float>::quiet_NaN());
  kola::ComVariant value;
  if (FAILED(node->GetAttribute(attribute, value.Receive())) || value.Type() != VT_UNKNOWN) return out;
  auto matrix = Query<IZsMatrix>(value->punkVal);
  float* elements = nullptr;
  if (!matrix || FAILED(matrix->LockElements(&elements))) return out;
  std::copy(elements, elements + 16, out.begin());
  matrix->UnlockElements();
  return out;
}

inline Elements Translation(float x, float y, float z) { return modelora::Compose({{1, 1, 1}, {0, 0, 0}, {x, y, z}}); }

inline std::vector<std::byte> HostObjectBytes(std::string_view text) {
  const auto header = modelora::HostObjectHeader();
  std::vector<std::byte> bytes(header.begin(), header.end());
  for (char c : text) bytes.push_back(static_cast<std::byte>(c));
  return bytes;
}

struct SceneHost : ::testing::Test {
  SceneHost() : host(modelora::Host::CreateWithScene()) {
    host->GetNodeEditor(&editor);
    kola::ComPtr<IUnknown> rootObject;
    host->GetSceneRoot(&rootObject);
    root = Query<IZsNodeContainer>(rootObject.Get());
  }

  // A node container, transform or shape holder with both initialisation steps taken.
  kola::ComPtr<IZsNode> MakeNode(const IID& kind) {
    kola::ComPtr<IZsPendingObject> pending;
    EXPECT_EQ(host->Objects().CreateUninitialized(&kind, &pending), S_OK);
    if (!pending) return {};
    EXPECT_EQ(pending->InitializeStep1(), S_OK);
    EXPECT_EQ(pending->InitializeStep2(), S_OK);
    return Query<IZsNode>(pending.Get());
  }

  kola::ComPtr<IZsNode> Named(const IID& kind, std::u16string_view name) {
    auto node = MakeNode(kind);
    const kola::ComBstr text(name);
    node->SetName(text.Get());
    return node;
  }

  // A node as the package builds a mesh node: a container holding a transform and a shape
  // holder, their connectors published on it, inserted into `into` (the scene root when null).
  kola::ComPtr<IZsNode> MeshNode(std::u16string_view name, IZsNodeContainer* into = nullptr) {
    auto node = Named(IID_IZsNodeContainer, name);
    editor->SelectNode(node.Get());
    auto container = Query<IZsNodeContainer>(node.Get());
    auto transform = MakeNode(IID_IZsTransform);
    EXPECT_EQ(container->InsertChild(transform.Get()), S_OK);
    for (const auto& [attribute, flag] : {std::pair{&ATTR_WldMatrix, 0}, std::pair{&ATTR_ObjMatrix, 0},
                                          std::pair{&ATTR_Matrix, 1}, std::pair{&ATTR_OwnerMatrix, 1}}) {
      Publish(transform.Get(), *attribute, flag);
    }
    auto shape = MakeNode(IID_IZsShapeHolder);
    EXPECT_EQ(container->InsertChild(shape.Get()), S_OK);
    Publish(shape.Get(), ATTR_Mesh, 0);
    EXPECT_EQ((into ? into : root.Get())->InsertChild(node.Get()), S_OK);
    return node;
  }

  void Publish(IZsNode* inner, const GUID& attribute, LONG flag) {
    kola::ComPtr<IZsConnector> connector;
    ASSERT_EQ(inner->GetConnector(attribute, &connector), S_OK);
    ASSERT_EQ(editor->PublishConnector(connector.Get(), 1, flag, 0, 0), S_OK);
  }

  // The child follows the parent: its OwnerMatrix takes the parent's WldMatrix.
  HRESULT Link(IZsNode* parent, IZsNode* child) {
    kola::ComPtr<IZsConnector> world, owner;
    EXPECT_EQ(parent->GetConnector(ATTR_WldMatrix, &world), S_OK);
    EXPECT_EQ(child->GetConnector(ATTR_OwnerMatrix, &owner), S_OK);
    return world->Connect(owner.Get());
  }

  kola::ComPtr<IZsNode> Child(IZsNode* node, std::u16string_view name) {
    auto container = Query<IZsNodeContainer>(node);
    kola::ComPtr<IUnknown> found;
    const std::u16string text(name);
    if (container) container->FindChild(text.c_str(), &found);
    return Query<IZsNode>(found.Get());
  }

  // The first service of the enumeration that answers I.
  template <typename I>
  kola::ComPtr<I> Service() {
    kola::ComPtr<IEnumUnknown> services;
    host->EnumServices(&services);
    for (;;) {
      kola::ComPtr<IUnknown> next;
      ULONG fetched = 0;
      if (!services || services->Next(1, &next, &fetched) != S_OK || fetched != 1) return {};
      if (auto answer = Query<I>(next.Get())) return answer;
    }
  }

  std::string NameOf(IZsNode* node) {
    kola::ComBstr name;
    node->GetName(&name);
    return kola::WideToAnsi(name.View());
  }

  kola::ComPtr<modelora::Host> host;
  kola::ComPtr<IZsNodeEditor> editor;
  kola::ComPtr<IZsNodeContainer> root;
};

}  // namespace scene_test
