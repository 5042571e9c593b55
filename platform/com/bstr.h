// BSTR, laid out as on Windows: a 4-byte byte length, the UTF-16 characters, and a
// terminating zero. The pointer handed out points at the first character.
// Whoever receives a BSTR from a Sys*Alloc* call owns it and frees it with SysFreeString.
#pragma once

#include <string_view>

#include "platform/base/types.h"

// A copy of a zero-terminated string; null in gives null out. Null when out of memory.
BSTR SysAllocString(const OLECHAR* text);
// `length` characters from `text` (zeros included); a null `text` gives that many zeros.
// Null when out of memory or when the length cannot be represented.
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
// Frees a BSTR; null is accepted.
void SysFreeString(BSTR text);
// Characters in a BSTR, from its length prefix; 0 for null.
UINT SysStringLen(BSTR text);
// Bytes in a BSTR, from its length prefix; 0 for null.
UINT SysStringByteLen(BSTR text);

namespace kola {
// A new BSTR holding `text`; null when out of memory.
inline BSTR AllocBstr(std::u16string_view text) {
  return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}
// The characters of a BSTR (empty for null).
inline std::u16string_view BstrView(BSTR text) { return {text, SysStringLen(text)}; }
}  // namespace kola
