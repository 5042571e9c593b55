// IDispatch in its Windows slot order, the structures its Invoke takes, and a helper that
// builds an argument block the way Invoke expects it.
//
// Ownership: DISPPARAMS belongs to the caller; the callee reads its variants and writes only
// through VT_BYREF ones. EXCEPINFO's strings, filled in by a callee that returns
// DISP_E_EXCEPTION, belong to the caller, who frees them with kola::ClearExcepInfo.
#pragma once

#include <cstddef>
#include <type_traits>
#include <vector>

#include "platform/base/hresult.h"
#include "platform/com/automation_types.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"
#include "platform/win/locale.h"

struct ITypeInfo;

// Invoke's flags: what kind of member access is asked for.
inline constexpr WORD DISPATCH_METHOD = 0x1;
inline constexpr WORD DISPATCH_PROPERTYGET = 0x2;
inline constexpr WORD DISPATCH_PROPERTYPUT = 0x4;
inline constexpr WORD DISPATCH_PROPERTYPUTREF = 0x8;

// The name of the value argument of a property put, given as its one named argument.
inline constexpr DISPID DISPID_PROPERTYPUT = -3;

// rgvarg holds the arguments last first: the named ones (cNamedArgs, matching
// rgdispidNamedArgs) come first, then the positional ones in reverse order.
struct tagDISPPARAMS {
  VARIANT* rgvarg;
  DISPID* rgdispidNamedArgs;
  UINT cArgs;
  UINT cNamedArgs;
};

struct tagEXCEPINFO {
  WORD wCode;
  WORD wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  DWORD dwHelpContext;
  void* pvReserved;
  // Fills in the rest later, when the callee chose to defer it; may be null.
  HRESULT (*pfnDeferredFillIn)(tagEXCEPINFO*);
  SCODE scode;
};

// The 64-bit Windows layouts, so that blocks built by either side read the same.
static_assert(sizeof(DISPPARAMS) == 24 && offsetof(DISPPARAMS, cArgs) == 16);
static_assert(offsetof(EXCEPINFO, bstrSource) == 8 && offsetof(EXCEPINFO, dwHelpContext) == 32 &&
              offsetof(EXCEPINFO, pvReserved) == 40 && offsetof(EXCEPINFO, scode) == 56 && sizeof(EXCEPINFO) == 64);

struct IDispatch : IUnknown {
  virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
  virtual HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) = 0;
  // `riid` is reserved (IID_NULL). Unknown names get DISPID_UNKNOWN and the call
  // DISP_E_UNKNOWNNAME.
  virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) = 0;
  virtual HRESULT Invoke(DISPID member, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                         EXCEPINFO* excepInfo, UINT* argErr) = 0;

 protected:
  ~IDispatch() = default;
};

// variant.cpp treats an IDispatch pointer as the object's IUnknown pointer, which holds only
// while IDispatch adds nothing but virtual functions to a single IUnknown base.
static_assert(std::is_base_of_v<IUnknown, IDispatch> && sizeof(IDispatch) == sizeof(IUnknown));

template <>
struct InterfaceId<IDispatch> {
  static constexpr const IID& value = IID_IDispatch;
};

namespace kola {

// Frees the strings an EXCEPINFO holds and zeroes it, so it can be passed again; null is
// accepted.
void ClearExcepInfo(EXCEPINFO* info) noexcept;

// The arguments of one Invoke call, given in the order the member declares them and laid out
// as DISPPARAMS wants them. Owns its variants and clears them when it goes.
class DispatchArguments {
 public:
  DispatchArguments() = default;
  DispatchArguments(const DispatchArguments&) = delete;
  DispatchArguments& operator=(const DispatchArguments&) = delete;
  ~DispatchArguments();

  // Takes over `value` as the next positional argument. E_OUTOFMEMORY leaves `value` with
  // the caller.
  HRESULT Add(ComVariant&& value) noexcept;
  // Takes over `value` as the argument named `id` (DISPID_PROPERTYPUT for a put's value).
  HRESULT AddNamed(DISPID id, ComVariant&& value) noexcept;

  // A view of the arguments, valid until the next Add or the end of this object; null
  // arrays when there are none.
  DISPPARAMS Params() noexcept;

 private:
  // Named arguments first in the order given, then the positional ones last first.
  std::vector<VARIANT> args_;
  std::vector<DISPID> names_;
};

}  // namespace kola
