// How the host architecture's interfaces are declared. A host interface is known by the
// slots the system calls, counted from QueryInterface = 0; the slots between are
// placeholders that answer E_NOTIMPL, so a slot's number in the code is its number in the
// host. An implementation overrides the slots it provides.
#pragma once

#include "platform/com/unknown.h"

// A placeholder slot; `n` is its slot number, kept in the name so the count can be checked.
#define ZS_SLOT(n) \
  virtual HRESULT Slot##n() { return E_NOTIMPL; }

// Ties an interface type to its IID, for ComPtr::As and the query helpers.
#define ZS_INTERFACE_ID(Type, iid)                 \
  template <>                                      \
  struct InterfaceId<Type> {                       \
    static constexpr const IID& value = iid;       \
  };
