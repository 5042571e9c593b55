#include "platform/com/dispatch.h"

#include <new>

#include "platform/com/bstr.h"

namespace kola {

void ClearExcepInfo(EXCEPINFO* info) noexcept {
  if (!info) return;
  SysFreeString(info->bstrSource);
  SysFreeString(info->bstrDescription);
  SysFreeString(info->bstrHelpFile);
  *info = EXCEPINFO{};
}

DispatchArguments::~DispatchArguments() {
  for (VARIANT& v : args_) Ignore(VariantClear(&v));
}

// Both kinds go in at the boundary between the named and the positional arguments: a named
// one then extends the named run, and each positional one lands before the earlier ones.
HRESULT DispatchArguments::Add(ComVariant&& value) noexcept {
  try {
    args_.insert(args_.begin() + static_cast<std::ptrdiff_t>(names_.size()), value.Get());
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  (void)value.Detach();
  return S_OK;
}

HRESULT DispatchArguments::AddNamed(DISPID id, ComVariant&& value) noexcept {
  try {
    names_.reserve(names_.size() + 1);
    args_.insert(args_.begin() + static_cast<std::ptrdiff_t>(names_.size()), value.Get());
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  names_.push_back(id);  // cannot throw: reserved above
  (void)value.Detach();
  return S_OK;
}

DISPPARAMS DispatchArguments::Params() noexcept {
  return DISPPARAMS{args_.empty() ? nullptr : args_.data(), names_.empty() ? nullptr : names_.data(),
                    static_cast<UINT>(args_.size()), static_cast<UINT>(names_.size())};
}

}  // namespace kola
