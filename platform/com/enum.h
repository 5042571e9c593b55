// IEnumUnknown: the standard enumerator of interface pointers. Slot 3 Next, 4 Skip, 5 Reset,
// 6 Clone. Every element Next hands out carries one reference for the caller.
#pragma once

#include "platform/com/unknown.h"

inline constexpr IID IID_IEnumUnknown = MakeGuid("{00000100-0000-0000-C000-000000000046}");

struct IEnumUnknown : IUnknown {
  // Fetches up to `count` elements into `items`; S_OK when all were fetched, S_FALSE when
  // fewer. `fetched` may be null only when `count` is 1.
  virtual HRESULT Next(ULONG count, IUnknown** items, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumUnknown** out) = 0;
};

template <>
struct InterfaceId<IEnumUnknown> {
  static constexpr const IID& value = IID_IEnumUnknown;
};
