// IUnknown: slot 0 QueryInterface, 1 AddRef, 2 Release. Interfaces have no virtual
// destructor; objects are destroyed by their own Release.
#pragma once

#include "platform/base/hresult.h"
#include "platform/com/guid.h"

inline constexpr IID IID_IUnknown = MakeGuid("{00000000-0000-0000-C000-000000000046}");

struct IUnknown {
  virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};

// Interface types name their IID through this trait, so templates can ask for it.
template <typename T>
struct InterfaceId;

template <>
struct InterfaceId<IUnknown> {
  static constexpr const IID& value = IID_IUnknown;
};
