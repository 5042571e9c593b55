// The host object and its object-creation and command services.
#pragma once

#include "platform/com/enum.h"
#include "platform/zephra/guids.h"
#include "platform/zephra/interface.h"

struct IZsCommandService;

// Object creation by IID.
struct IZsObjectService : IUnknown {
  ZS_SLOT(3)
  // 4: makes the command object registered for `iid`; one reference for the caller.
  virtual HRESULT CreateCommand(const IID* iid, IUnknown** out) = 0;
  // 5: makes a new, empty object of the kind that answers `iid`; one reference for the caller.
  virtual HRESULT CreateObject(const IID* iid, IUnknown** out) = 0;
};
ZS_INTERFACE_ID(IZsObjectService, IID_IZsObjectService)

struct IZsCommandService : IUnknown {};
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
};
ZS_INTERFACE_ID(IZsHost, IID_IZsHost)
