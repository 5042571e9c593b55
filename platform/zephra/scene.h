// The host scene: nodes and their containers, connectors and the node editor, the node
// list, the scene and type services, and the object kinds a mesh node is built from.
// Attributes and connectors are addressed by GUID (ATTR_* in guids.h); their values pass
// as VARIANTs that the caller owns and clears.
#pragma once

#include "platform/base/types.h"
#include "platform/com/variant_fwd.h"
#include "platform/zephra/guids.h"
#include "platform/zephra/interface.h"

struct IZsConnector;
struct IZsMaterialList;

struct IZsNode : IUnknown {
  // 3: reads an attribute into `value`, which the caller passes cleared.
  virtual HRESULT GetAttribute(REFGUID attribute, VARIANT* value) = 0;
  // 4: writes an attribute; the caller keeps and clears `value`.
  virtual HRESULT SetAttribute(REFGUID attribute, const VARIANT* value) = 0;
  ZS_SLOT(5)
  ZS_SLOT(6)
  ZS_SLOT(7)
  ZS_SLOT(8)
  ZS_SLOT(9)
  ZS_SLOT(10)
  // 11: the node's name; the caller frees it.
  virtual HRESULT GetName(BSTR* name) = 0;
  // 12: names the node; the host may choose another name, read back through 11.
  virtual HRESULT SetName(BSTR name) = 0;
  ZS_SLOT(13)
  ZS_SLOT(14)
  ZS_SLOT(15)
  ZS_SLOT(16)
  ZS_SLOT(17)
  ZS_SLOT(18)
  ZS_SLOT(19)
  // 20: the connector behind an attribute, also one published on this node.
  virtual HRESULT GetConnector(REFGUID attribute, IZsConnector** out) = 0;
};
ZS_INTERFACE_ID(IZsNode, IID_IZsNode)

// A node that holds inner objects as children.
struct IZsNodeContainer : IUnknown {
  ZS_SLOT(3)
  ZS_SLOT(4)
  virtual HRESULT InsertChild(IUnknown* child) = 0;  // 5
  ZS_SLOT(6)
  ZS_SLOT(7)
  ZS_SLOT(8)
  ZS_SLOT(9)
  ZS_SLOT(10)
  ZS_SLOT(11)
  // 12: the direct child named `name` (a zero-terminated string; a BSTR will do); `out`
  // stays null when there is none.
  virtual HRESULT FindChild(const OLECHAR* name, IUnknown** out) = 0;
};
ZS_INTERFACE_ID(IZsNodeContainer, IID_IZsNodeContainer)

struct IZsConnector : IUnknown {
  ZS_SLOT(3)
  ZS_SLOT(4)
  ZS_SLOT(5)
  ZS_SLOT(6)
  ZS_SLOT(7)
  // 8: links this connector to `target`, which then takes its value from this one.
  virtual HRESULT Connect(IZsConnector* target) = 0;
};
ZS_INTERFACE_ID(IZsConnector, IID_IZsConnector)

// Wires a node's inner objects: select the node, then publish connectors on it.
struct IZsNodeEditor : IUnknown {
  virtual HRESULT SelectNode(IZsNode* node) = 0;  // 3
  ZS_SLOT(4)
  ZS_SLOT(5)
  // 6: publishes `connector` on the selected node. The system passes 1, the flag, 0, 0;
  // `publish` is 1 for a connector that takes its value from outside the node.
  virtual HRESULT PublishConnector(IZsConnector* connector, LONG arg2, LONG publish, LONG arg4, LONG arg5) = 0;
};
ZS_INTERFACE_ID(IZsNodeEditor, IID_IZsNodeEditor)

struct IZsNodeList : IUnknown {
  ZS_SLOT(3)
  ZS_SLOT(4)
  ZS_SLOT(5)
  ZS_SLOT(6)
  ZS_SLOT(7)
  ZS_SLOT(8)
  ZS_SLOT(9)
  ZS_SLOT(10)
  ZS_SLOT(11)
  // 12: the number of nodes, as the result itself (not an HRESULT).
  virtual LONG Count() = 0;
  virtual HRESULT GetNode(LONG index, IZsNode** out) = 0;  // 13
};
ZS_INTERFACE_ID(IZsNodeList, IID_IZsNodeList)

// Tells what kind a node is (NODETYPE_* in guids.h).
struct IZsTypeService : IUnknown {
  virtual HRESULT GetNodeType(IZsNode* node, GUID* type) = 0;  // 3
};
ZS_INTERFACE_ID(IZsTypeService, IID_IZsTypeService)

struct IZsSceneContext : IUnknown {
  // 3: the object under which new top-level objects go and nodes are found by name (it
  // answers IZsNodeContainer).
  virtual HRESULT GetInsertionObject(IUnknown** out) = 0;
};
ZS_INTERFACE_ID(IZsSceneContext, IID_IZsSceneContext)

struct IZsSceneService : IUnknown {
  ZS_SLOT(3)
  ZS_SLOT(4)
  ZS_SLOT(5)
  ZS_SLOT(6)
  ZS_SLOT(7)
  ZS_SLOT(8)
  virtual HRESULT GetSceneContext(IZsSceneContext** out) = 0;  // 9
  virtual HRESULT GetMaterialList(IZsMaterialList** out) = 0;  // 10
  ZS_SLOT(11)
  ZS_SLOT(12)
  ZS_SLOT(13)
  ZS_SLOT(14)
  virtual HRESULT GetTypeService(IZsTypeService** out) = 0;  // 15
};
ZS_INTERFACE_ID(IZsSceneService, IID_IZsSceneService)

// The inner objects of a mesh node: the transform carries the matrix connectors, the shape
// holder the mesh. Both are made through IZsObjectService slot 3 and used as IZsNode.
struct IZsTransform : IUnknown {};
ZS_INTERFACE_ID(IZsTransform, IID_IZsTransform)

struct IZsShapeHolder : IUnknown {};
ZS_INTERFACE_ID(IZsShapeHolder, IID_IZsShapeHolder)

// The object behind a camera node's ATTR_Camera.
struct IZsCameraAttributes : IUnknown {
  ZS_SLOT(3)
  ZS_SLOT(4)
  ZS_SLOT(5)
  ZS_SLOT(6)
  ZS_SLOT(7)
  // 8: the projection mode; 2 is orthographic.
  virtual HRESULT GetProjectionMode(LONG* mode) = 0;
  ZS_SLOT(9)
  ZS_SLOT(10)
  ZS_SLOT(11)
  virtual HRESULT GetNearPlane(float* distance) = 0;  // 12
  ZS_SLOT(13)
  virtual HRESULT GetFarPlane(float* distance) = 0;  // 14
  ZS_SLOT(15)
  virtual HRESULT GetFocusDistance(float* distance) = 0;  // 16
};
ZS_INTERFACE_ID(IZsCameraAttributes, IID_IZsCameraAttributes)
