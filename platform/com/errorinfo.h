// Rich error information: the object a failing method leaves behind to say what went wrong,
// kept one per thread as OLE Automation keeps it.
//
// Ownership: SetErrorInfo takes a reference of its own; GetErrorInfo hands the thread's
// reference to the caller and empties the thread's slot. What is left in a thread's slot is
// released when the thread ends. Getters hand out BSTR copies that the caller frees.
#pragma once

#include <string_view>

#include "platform/base/hresult.h"
#include "platform/base/types.h"
#include "platform/com/guid.h"
#include "platform/com/unknown.h"

inline constexpr IID IID_IErrorInfo = MakeGuid("{1CF2B120-547D-101B-8E65-08002B2BD119}");
inline constexpr IID IID_ICreateErrorInfo = MakeGuid("{22F03340-547D-101B-8E65-08002B2BD119}");

struct IErrorInfo : IUnknown {
  // The interface that defined the error; GUID_NULL when none was set.
  virtual HRESULT GetGUID(GUID* guid) = 0;
  // A null string when the field was never set.
  virtual HRESULT GetSource(BSTR* source) = 0;
  virtual HRESULT GetDescription(BSTR* description) = 0;
  virtual HRESULT GetHelpFile(BSTR* helpFile) = 0;
  virtual HRESULT GetHelpContext(DWORD* helpContext) = 0;

 protected:
  ~IErrorInfo() = default;
};

struct ICreateErrorInfo : IUnknown {
  virtual HRESULT SetGUID(REFGUID guid) = 0;
  // Each copies its text; null clears the field.
  virtual HRESULT SetSource(LPOLESTR source) = 0;
  virtual HRESULT SetDescription(LPOLESTR description) = 0;
  virtual HRESULT SetHelpFile(LPOLESTR helpFile) = 0;
  virtual HRESULT SetHelpContext(DWORD helpContext) = 0;

 protected:
  ~ICreateErrorInfo() = default;
};

template <>
struct InterfaceId<IErrorInfo> {
  static constexpr const IID& value = IID_IErrorInfo;
};
template <>
struct InterfaceId<ICreateErrorInfo> {
  static constexpr const IID& value = IID_ICreateErrorInfo;
};

// A new, empty error object; it answers IErrorInfo too. E_OUTOFMEMORY when it cannot be made.
HRESULT CreateErrorInfo(ICreateErrorInfo** info);
// Makes `info` (null clears) the calling thread's error object, releasing the one there.
// `reserved` must be 0.
HRESULT SetErrorInfo(DWORD reserved, IErrorInfo* info);
// Hands over the calling thread's error object and empties the slot; S_FALSE with null when
// there is none. `reserved` must be 0.
HRESULT GetErrorInfo(DWORD reserved, IErrorInfo** info);

namespace kola {

// Leaves on the calling thread an error object that says where a failure came from and
// why, for the caller to show, and returns `hr`. Should the object not be made, the
// thread is left without one and `hr` is returned all the same.
HRESULT ReportError(std::u16string_view source, std::u16string_view description, HRESULT hr);

}  // namespace kola
