// Host scene nodes: a mesh node is a container named after the mesh, holding a transform
// with four matrix connectors and a shape holder for the mesh, and, when the mesh has
// materials, a material holder; the inner objects' connectors are published on the node,
// so the rest of the plug-in addresses them through the node.
#pragma once

#include "platform/com/ptr.h"
#include "platform/zephra/zephra.h"

// Builds a node named `name` with its transform and shape holder and inserts it into the
// scene container. Each out pointer may be null; given ones receive one reference.
HRESULT CreateHostNode(kola::ComBstr name, IZsNode** node, IZsNode** shapeHolder, IZsNode** transform);
// Makes the node's material holder, binds the scene's material list to it, hangs it into
// the node when the node is a container, and publishes its material list on the node.
HRESULT CreateHostMaterialHolder(kola::ComPtr<IZsNode> node, IUnknown** holder);
// The direct child of the scene container named `name`; E_FAIL when there is none.
HRESULT FindHostNode(kola::ComBstr name, IUnknown** node);
// Links the child node found under `childName` to the parent found under `parentName`:
// the child's OwnerMatrix takes its value from the parent's WldMatrix.
HRESULT LinkHostParent(kola::ComBstr parentName, kola::ComBstr childName);
// The same link between two nodes the caller already holds.
HRESULT LinkHostNodes(IZsNode* parent, IZsNode* child);

// The scene container under which new top-level objects go. E_FAIL when the scene gives
// no container.
HRESULT GetSceneContainer(kola::ComPtr<IZsNodeContainer>& container);
