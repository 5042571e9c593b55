#include "platform/com/exception.h"

namespace kola {

// Out of line so the type's identity lives once, in the platform library.
const char* HResultException::what() const noexcept {
  switch (hr_) {
    case E_OUTOFMEMORY: return "E_OUTOFMEMORY";
    case E_INVALIDARG: return "E_INVALIDARG";
    case E_POINTER: return "E_POINTER";
    case E_NOTIMPL: return "E_NOTIMPL";
    case E_NOINTERFACE: return "E_NOINTERFACE";
    default: return "HRESULT failure";
  }
}

void ThrowHResult(HRESULT hr) { throw HResultException(hr); }

}  // namespace kola
