// Reading objects the host hands back: a value or out pointer that says success without an
// object is no object.
#pragma once

#include "platform/com/ptr.h"
#include "platform/com/variant.h"
#include "platform/zephra/scene.h"

// `object` asked for I; E_FAIL when there is no object or it answers success without one.
template <typename I>
HRESULT QueryObject(IUnknown* object, kola::ComPtr<I>& out) {
  out.Reset();
  if (!object) return E_FAIL;
  const HRESULT hr = object->QueryInterface(InterfaceId<I>::value, out.AsVoidOut());
  if (FAILED(hr)) {
    out.Detach();  // a host may leave garbage in the out pointer on failure
    return hr;
  }
  return out ? S_OK : E_FAIL;
}

// The object a node attribute holds, asked for I. The read must say exactly S_OK (E_FAIL
// otherwise) and give an object (DISP_E_TYPEMISMATCH for another type, E_FAIL for null).
template <typename I>
HRESULT ReadObjectAttribute(IZsNode* node, const GUID& attribute, kola::ComPtr<I>& out) {
  out.Reset();
  kola::ComVariant value;
  const HRESULT hr = node->GetAttribute(attribute, value.Receive());
  if (FAILED(hr)) return hr;
  if (hr != S_OK) return E_FAIL;
  if (value.Type() != VT_UNKNOWN) return DISP_E_TYPEMISMATCH;
  return QueryObject(value->punkVal, out);
}
