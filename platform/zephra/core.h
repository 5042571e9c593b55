// The host object, its object-creation, command and loader services.
#pragma once

#include "platform/base/types.h"
#include "platform/com/enum.h"
#include "platform/zephra/guids.h"
#include "platform/zephra/interface.h"

struct IZsCmdDesc;
struct IZsCommand;
struct IZsCommandNode;
struct IZsCommandService;
struct IZsNode;
struct IZsNodeEditor;
struct IZsNodeList;

// A host object made by IZsObjectService slot 3: it is usable only after both steps have
// succeeded, in this order, each once.
struct IZsPendingObject : IUnknown {
  ZS_SLOT(3)
  ZS_SLOT(4)
  ZS_SLOT(5)
  virtual HRESULT InitializeStep1() = 0;  // 6
  virtual HRESULT InitializeStep2() = 0;  // 7
};
ZS_INTERFACE_ID(IZsPendingObject, IID_IZsPendingObject)

// Object creation by IID.
struct IZsObjectService : IUnknown {
  // 3: a new object of the kind that answers `iid` that still needs its initialisation
  // (node containers, transforms, shape holders); one reference for the caller.
  virtual HRESULT CreateUninitialized(const IID* iid, IZsPendingObject** out) = 0;
  // 4: makes the command object registered for `iid`; one reference for the caller.
  virtual HRESULT CreateCommand(const IID* iid, IUnknown** out) = 0;
  // 5: makes a new, empty object of the kind that answers `iid`; one reference for the caller.
  virtual HRESULT CreateObject(const IID* iid, IUnknown** out) = 0;
  ZS_SLOT(6)
  // 7: a new, empty command descriptor; one reference for the caller.
  virtual HRESULT CreateCommandDescriptor(IZsCmdDesc** out) = 0;
};
ZS_INTERFACE_ID(IZsObjectService, IID_IZsObjectService)

// Runs commands: a command node through slot 4, a package's command through slot 15. Either
// way the host ends up calling the command's Execute.
struct IZsCommandService : IUnknown {
  ZS_SLOT(3)
  virtual HRESULT RunCommandNode(IZsCommandNode* command) = 0;  // 4
  ZS_SLOT(5)
  ZS_SLOT(6)
  ZS_SLOT(7)
  ZS_SLOT(8)
  ZS_SLOT(9)
  ZS_SLOT(10)
  ZS_SLOT(11)
  ZS_SLOT(12)
  ZS_SLOT(13)
  ZS_SLOT(14)
  virtual HRESULT ExecuteCommand(IZsCommand* command) = 0;  // 15
};
ZS_INTERFACE_ID(IZsCommandService, IID_IZsCommandService)

struct IZsHost : IUnknown {
  ZS_SLOT(3)
  ZS_SLOT(4)
  ZS_SLOT(5)
  ZS_SLOT(6)
  ZS_SLOT(7)
  ZS_SLOT(8)
  ZS_SLOT(9)
  ZS_SLOT(10)
  // 11: a new enumerator of the host's service objects.
  virtual HRESULT EnumServices(IEnumUnknown** out) = 0;
  ZS_SLOT(12)
  ZS_SLOT(13)
  ZS_SLOT(14)
  ZS_SLOT(15)
  ZS_SLOT(16)
  ZS_SLOT(17)
  // 18, 19: the object-creation and command services, one reference each.
  virtual HRESULT GetObjectService(IZsObjectService** out) = 0;
  virtual HRESULT GetCommandService(IZsCommandService** out) = 0;
  ZS_SLOT(20)
  ZS_SLOT(21)
  ZS_SLOT(22)
  // 23: the scene root (it answers IZsNodeContainer).
  virtual HRESULT GetSceneRoot(IUnknown** out) = 0;
  ZS_SLOT(24)
  ZS_SLOT(25)
  ZS_SLOT(26)
  ZS_SLOT(27)
  // 28: the list of the scene's nodes; the system always passes 0 for `flags`.
  virtual HRESULT GetNodeList(LONG flags, IZsNodeList** out) = 0;
  ZS_SLOT(29)
  ZS_SLOT(30)
  ZS_SLOT(31)
  ZS_SLOT(32)
  ZS_SLOT(33)
  // 34: makes a host object aggregated into `outer` and stores its non-delegating
  // IUnknown in `inner`, with one reference.
  virtual HRESULT CreateInnerObject(IUnknown* outer, IUnknown** inner) = 0;
  ZS_SLOT(35)
  ZS_SLOT(36)
  ZS_SLOT(37)
  ZS_SLOT(38)
  virtual HRESULT GetNodeEditor(IZsNodeEditor** out) = 0;  // 39
};
ZS_INTERFACE_ID(IZsHost, IID_IZsHost)

// Builds host objects from their serialized form.
struct IZsObjectLoader : IUnknown {
  ZS_SLOT(3)
  ZS_SLOT(4)
  ZS_SLOT(5)
  ZS_SLOT(6)
  ZS_SLOT(7)
  ZS_SLOT(8)
  // 9: the object serialized in resource `resourceId` (type "BINARY") of `module`.
  virtual HRESULT LoadFromResource(void* module, LONG resourceId, IZsNode** out) = 0;
};
ZS_INTERFACE_ID(IZsObjectLoader, IID_IZsObjectLoader)

struct IZsLoaderService : IUnknown {
  ZS_SLOT(3)
  ZS_SLOT(4)
  virtual HRESULT GetObjectLoader(IZsObjectLoader** out) = 0;  // 5
};
ZS_INTERFACE_ID(IZsLoaderService, IID_IZsLoaderService)
