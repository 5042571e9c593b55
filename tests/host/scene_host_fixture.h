// Connects the plug-in side to a fresh stand-in host with a scene, and helpers that read the
// scene back through the host's own interfaces.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "modelora/host.h"
#include "platform/com/errorinfo.h"
#include "modelora/scene_dump.h"
#include "platform/com/variant.h"
#include "platform/zephra/zephra.h"
#include "scene/host_link.h"
#include "scene/matrix4.h"

// The error information a failure left on the thread, taken from it: its source and
// description, both empty when there is none.
struct ThreadError {
  std::u16string source, description;
  bool operator==(const ThreadError&) const = default;
};
inline ThreadError TakeThreadError() {
  kola::ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, &info) != S_OK || !info) return {};
  kola::ComBstr source, description;
  info->GetSource(&source);
  info->GetDescription(&description);
  return {std::u16string(source.View()), std::u16string(description.View())};
}

struct SceneHost : ::testing::Test {
  SceneHost() : baseline(modelora::LiveObjects()), host(modelora::Host::CreateWithScene()) {
    g_host = kola::ComPtr<IZsHost>(host.Get());
    host->GetObjectService(&g_objectService);
  }
  ~SceneHost() override {
    g_commandService.Reset();
    g_objectService.Reset();
    g_host.Reset();
  }

  // The scene's direct child of that name, as a node; empty when there is none.
  kola::ComPtr<IZsNode> TopLevel(const char16_t* name) const {
    kola::ComPtr<IUnknown> root;
    host->GetSceneRoot(&root);
    kola::ComPtr<IZsNodeContainer> container;
    if (!root || FAILED(root.As(container))) return {};
    kola::ComPtr<IUnknown> found;
    container->FindChild(name, &found);
    kola::ComPtr<IZsNode> node;
    if (found) found.As(node);
    return node;
  }
  static kola::ComPtr<IZsNode> Child(IZsNode* parent, const char16_t* name) {
    kola::ComPtr<IZsNodeContainer> container;
    if (FAILED(parent->QueryInterface(IID_IZsNodeContainer, container.AsVoidOut()))) return {};
    kola::ComPtr<IUnknown> found;
    container->FindChild(name, &found);
    kola::ComPtr<IZsNode> node;
    if (found) found.As(node);
    return node;
  }
  // A node's world placement, read through its WldMatrix.
  static Matrix4 World(IZsNode* node) {
    Matrix4 out{};
    kola::ComVariant value;
    if (FAILED(node->GetAttribute(ATTR_WldMatrix, value.Receive())) || value.Type() != VT_UNKNOWN) return out;
    kola::ComPtr<IZsMatrix> matrix;
    if (!value->punkVal || FAILED(value->punkVal->QueryInterface(IID_IZsMatrix, matrix.AsVoidOut()))) return out;
    float* elements = nullptr;
    matrix->LockElements(&elements);
    for (size_t i = 0; i < 16 && elements; ++i) out[i] = elements[i];
    matrix->UnlockElements();
    return out;
  }
  static std::u16string NameOf(IZsNode* node) {
    kola::ComBstr name;
    node->GetName(&name);
    return std::u16string(name.View());
  }
  // An attribute read back, converted to `vt`; VT_EMPTY when the node does not give it.
  static kola::ComVariant Read(IZsNode* node, const GUID& attribute, VARTYPE vt) {
    kola::ComVariant value;
    if (FAILED(node->GetAttribute(attribute, value.Receive())) || FAILED(value.ChangeType(vt))) value.Clear();
    return value;
  }
  // Drops every reference to the host; what is still alive afterwards was leaked.
  long LeftAfterRelease() {
    g_commandService.Reset();
    g_objectService.Reset();
    g_host.Reset();
    host.Reset();
    return modelora::LiveObjects() - baseline;
  }

  long baseline;
  kola::ComPtr<modelora::Host> host;
};

inline Matrix4 Translation(float x, float y, float z) {
  Matrix4 m = g_identityMatrix;
  m[12] = x, m[13] = y, m[14] = z;
  return m;
}
