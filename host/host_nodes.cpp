/*
 * Builds and wires host scene nodes through the host's node editor and scene service.
 * CreateHostNode assembles a named container holding a transform and a shape holder, publishes
 * their connectors while the new container is the editor's selected node, and only then inserts it
 * into the scene container. CreateHostMaterialHolder likewise selects a node before publishing its
 * material list, so the editor's selection is shared state that must be set before each publish.
 * Nodes are found by name among the scene container's direct children, and a parent link connects
 * the parent's world-matrix connector to the child's owner-matrix connector.
 */
#include "host/host_nodes.h"

#include <array>
#include <utility>

#include "host/host_connection.h"
#include "host/host_objects.h"
#include "platform/com/variant.h"
#include "scene/host_matrix.h"

namespace {

HRESULT GetNodeEditor(kola::ComPtr<IZsNodeEditor>& editor) {
  kola::ComPtr<IZsHost> host = GetHost();
  // With no host, the result is E_FAIL, and so is an editor call that succeeds without returning
  // an editor.
  if (!host) return E_FAIL;
  const HRESULT hr = host->GetNodeEditor(&editor);
  if (FAILED(hr)) return hr;
  return editor ? S_OK : E_FAIL;
}

// The connector behind `attribute` of `node`, published on the editor's selected node.
HRESULT PublishConnector(IZsNodeEditor* editor, IZsNode* node, const GUID& attribute, LONG flag) {
  kola::ComPtr<IZsConnector> connector;
  const HRESULT hr = node->GetConnector(attribute, &connector);
  if (FAILED(hr)) return hr;
  if (!connector) return E_FAIL;
  // The publish result is ignored, so only a failed or empty connector lookup makes this fail.
  Ignore(editor->PublishConnector(connector.Get(), 1, flag, 0, 0));
  return S_OK;
}

template <typename I>
HRESULT QueryNode(I* object, kola::ComPtr<IZsNode>& node) {
  const HRESULT hr = object->QueryInterface(IID_IZsNode, node.AsVoidOut());
  if (FAILED(hr)) return hr;
  // A query that succeeds but yields no node is reported as E_FAIL.
  return node ? S_OK : E_FAIL;
}


}  // namespace

HRESULT GetSceneContainer(kola::ComPtr<IZsNodeContainer>& container) {
  // Emptied first, so any failure before the final conversion leaves it empty.
  container.Reset();
  kola::ComPtr<IZsSceneService> scene;
  HRESULT hr = FindHostService(&scene);
  if (FAILED(hr)) return hr;
  kola::ComPtr<IZsSceneContext> context;
  hr = scene->GetSceneContext(&context);
  if (FAILED(hr)) return hr;
  if (!context) return E_FAIL;
  kola::ComPtr<IUnknown> insertion;
  hr = context->GetInsertionObject(&insertion);
  if (FAILED(hr)) return hr;
  // The chain runs from the scene service to its context, then the context's insertion object,
  // then that object's container interface; a missing link at any step gives E_FAIL.
  if (!insertion || FAILED(insertion.As(container)) || !container) return E_FAIL;
  return S_OK;
}

HRESULT CreateHostNode(kola::ComBstr name, IZsNode** node, IZsNode** shapeHolder, IZsNode** transform) {
  kola::ComPtr<IZsNodeEditor> editor;
  HRESULT hr = GetNodeEditor(editor);
  if (FAILED(hr)) return hr;

  kola::ComPtr<IZsNodeContainer> container;
  hr = CreateHostNodeContainer(&container);
  if (FAILED(hr)) return hr;
  kola::ComPtr<IZsNode> theNode;
  hr = QueryNode(container.Get(), theNode);
  if (FAILED(hr)) return hr;
  hr = theNode->SetName(name.Get());
  if (FAILED(hr)) return hr;
  // Selecting the container before any publish makes the connectors published below land on it;
  // the selection result itself is ignored.
  Ignore(editor->SelectNode(theNode.Get()));

  kola::ComPtr<IZsTransform> transformObject;
  hr = CreateHostTransform(&transformObject);
  if (FAILED(hr)) return hr;
  kola::ComPtr<IZsNode> transformNode;
  hr = QueryNode(transformObject.Get(), transformNode);
  if (FAILED(hr)) return hr;
  // A failed transform insertion aborts the build, unlike the shape holder's insertion further
  // down, whose result is ignored.
  hr = container->InsertChild(transformNode.Get());
  if (FAILED(hr)) return hr;

  // Every matrix connector starts from a reset matrix of its own.
  for (const GUID* attribute : {&ATTR_WldMatrix, &ATTR_OwnerMatrix, &ATTR_Matrix, &ATTR_ObjMatrix}) {
    kola::ComPtr<IZsMatrix> matrix;
    // Each attribute gets a separate matrix object set to identity, so the four connectors never
    // share one matrix.
    hr = CreateHostMatrix(&matrix);
    if (FAILED(hr)) return hr;
    Ignore(matrix->SetIdentity());
    const kola::ComVariant value(static_cast<IUnknown*>(matrix.Get()));
    hr = transformNode->SetAttribute(*attribute, &value.Get());
    if (FAILED(hr)) return hr;
  }
  // Published with flag 1 exactly where the value comes from outside the node.
  const std::array<std::pair<const GUID*, LONG>, 4> published = {
      {{&ATTR_WldMatrix, 0}, {&ATTR_ObjMatrix, 0}, {&ATTR_Matrix, 1}, {&ATTR_OwnerMatrix, 1}}};
  for (const auto& [attribute, flag] : published) {
    hr = PublishConnector(editor.Get(), transformNode.Get(), *attribute, flag);
    if (FAILED(hr)) return hr;
  }

  kola::ComPtr<IZsShapeHolder> shapeObject;
  hr = CreateHostShapeHolder(&shapeObject);
  if (FAILED(hr)) return hr;
  kola::ComPtr<IZsNode> shapeNode;
  hr = QueryNode(shapeObject.Get(), shapeNode);
  if (FAILED(hr)) return hr;
  Ignore(container->InsertChild(shapeNode.Get()));
  // The shape holder publishes only its Mesh connector, with flag 0.
  hr = PublishConnector(editor.Get(), shapeNode.Get(), ATTR_Mesh, 0);
  if (FAILED(hr)) return hr;

  kola::ComPtr<IZsNodeContainer> scene;
  hr = GetSceneContainer(scene);
  if (FAILED(hr)) return hr;
  // The node enters the scene only after all its parts are in place; the insertion result is
  // ignored.
  Ignore(scene->InsertChild(theNode.Get()));

  // The out pointers are written only when every step succeeded; an earlier failure returns before
  // the container is inserted into the scene.
  shapeNode.CopyTo(shapeHolder);
  transformNode.CopyTo(transform);
  theNode.CopyTo(node);
  return S_OK;
}

HRESULT CreateHostMaterialHolder(kola::ComPtr<IZsNode> node, IUnknown** holder) {
  // A null node is rejected before any host call.
  if (!node) return E_POINTER;
  kola::ComPtr<IZsSceneService> scene;
  HRESULT hr = FindHostService(&scene);
  if (FAILED(hr)) return hr;
  kola::ComPtr<IZsNodeEditor> editor;
  hr = GetNodeEditor(editor);
  if (FAILED(hr)) return hr;
  // The selection must come before the publish at the end; unlike in CreateHostNode, a failed
  // selection fails the call.
  hr = editor->SelectNode(node.Get());
  if (FAILED(hr)) return hr;
  kola::ComPtr<IZsMaterialList> materials;
  hr = scene->GetMaterialList(&materials);
  if (FAILED(hr)) return hr;
  if (!materials) return E_FAIL;
  kola::ComPtr<IUnknown> made;
  // The holder is made by the scene's material list and then bound to it; a call that succeeds
  // without a holder gives E_FAIL.
  hr = materials->CreateHolder(&made);
  if (FAILED(hr)) return hr;
  if (!made) return E_FAIL;
  hr = materials->Bind(made.Get());
  if (FAILED(hr)) return hr;
  kola::ComPtr<IUnknown> binding;
  hr = materials->GetBindingObject(&binding);
  if (FAILED(hr)) return hr;
  // A node that is no container keeps no holder, but still publishes its material list.
  kola::ComPtr<IZsNodeContainer> container;
  if (SUCCEEDED(node.As(container)) && container) {
    hr = container->InsertChild(made.Get());
    if (FAILED(hr)) return hr;
  }
  kola::ComPtr<IZsNode> holderNode;
  hr = QueryNode(made.Get(), holderNode);
  if (FAILED(hr)) return hr;
  kola::ComPtr<IZsConnector> connector;
  hr = holderNode->GetConnector(ATTR_MaterialList, &connector);
  if (FAILED(hr)) return hr;
  if (!connector) return E_FAIL;
  hr = editor->PublishConnector(connector.Get(), 1, 0, 0, 0);
  if (FAILED(hr)) return hr;
  // With a null `holder`, the holder is still made, inserted and published, and its reference is
  // released on return.
  if (holder) *holder = made.Detach();
  return S_OK;
}

HRESULT FindHostNode(kola::ComBstr name, IUnknown** node) {
  if (!node) return E_POINTER;
  kola::ComPtr<IZsNodeContainer> scene;
  HRESULT hr = GetSceneContainer(scene);
  if (FAILED(hr)) return hr;
  kola::ComPtr<IUnknown> found;
  // Only whether a child came back counts, as the host's own result may say either.
  Ignore(scene->FindChild(name.IsNull() ? u"" : name.Get(), &found));
  if (!found) return E_FAIL;
  *node = found.Detach();
  return S_OK;
}

HRESULT LinkHostNodes(IZsNode* parent, IZsNode* child) {
  if (!parent || !child) return E_POINTER;
  kola::ComPtr<IZsConnector> world;
  HRESULT hr = parent->GetConnector(ATTR_WldMatrix, &world);
  if (FAILED(hr)) return hr;
  kola::ComPtr<IZsConnector> owner;
  hr = child->GetConnector(ATTR_OwnerMatrix, &owner);
  if (FAILED(hr)) return hr;
  if (!world || !owner) return E_FAIL;
  // Any success code from Connect, such as S_FALSE, becomes S_OK; a failure code is passed
  // through.
  hr = world->Connect(owner.Get());
  return FAILED(hr) ? hr : S_OK;
}

HRESULT LinkHostParent(kola::ComBstr parentName, kola::ComBstr childName) {
  kola::ComPtr<IUnknown> parent;
  // The parent is looked up first, so a parent that cannot be found returns E_FAIL before the
  // child is searched; both must be direct children of the scene container and expose the node
  // interface.
  HRESULT hr = FindHostNode(std::move(parentName), &parent);
  if (FAILED(hr)) return hr;
  kola::ComPtr<IUnknown> child;
  hr = FindHostNode(std::move(childName), &child);
  if (FAILED(hr)) return hr;
  kola::ComPtr<IZsNode> parentNode;
  kola::ComPtr<IZsNode> childNode;
  hr = QueryNode(parent.Get(), parentNode);
  if (SUCCEEDED(hr)) hr = QueryNode(child.Get(), childNode);
  if (FAILED(hr)) return hr;
  return LinkHostNodes(parentNode.Get(), childNode.Get());
}
