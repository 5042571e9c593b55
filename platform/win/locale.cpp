/*
 * Keeps a locale identifier for each thread and compares UTF-16 text ordinally, unit by unit, with
 * optional Latin-1 case folding. The locale passed to CompareStringW never changes the result.
 */
#include "platform/win/locale.h"

#include <algorithm>
#include <cstddef>
#include <string>

#include "platform/base/case_fold.h"

namespace {
thread_local LCID t_locale = LOCALE_EN_US;

OLECHAR FoldCase(OLECHAR c) {
  if (c == 0x178) return 0xFF;  // Latin-1's ÿ has its capital outside Latin-1
  return kola::FoldLatin1(c);
}

size_t Length(LPCOLESTR text, INT length) {
  if (length >= 0) return static_cast<size_t>(length);
  return std::char_traits<OLECHAR>::length(text);
}

// CSTR_* for valid arguments; the flags have been checked.
INT Compare(DWORD flags, LPCOLESTR a, size_t lengthA, LPCOLESTR b, size_t lengthB) {
  const bool fold = (flags & NORM_IGNORECASE) != 0;
  const size_t common = std::min(lengthA, lengthB);
  for (size_t i = 0; i < common; ++i) {
    const OLECHAR x = fold ? FoldCase(a[i]) : a[i];
    const OLECHAR y = fold ? FoldCase(b[i]) : b[i];
    if (x != y) return x < y ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
  }
  if (lengthA == lengthB) return CSTR_EQUAL;
  // When one text is a prefix of the other, the shorter sorts first: "ab" is less than "abc".
  return lengthA < lengthB ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
}

bool FlagsKnown(DWORD flags) { return (flags & ~NORM_IGNORECASE) == 0; }
}  // namespace

LCID GetThreadLocale() { return t_locale; }

BOOL SetThreadLocale(LCID locale) {
  // The low ten bits hold the primary language; zero there is refused unless the identifier is one
  // of the two default values.
  if ((locale & 0x3FF) == 0 && locale != LOCALE_SYSTEM_DEFAULT && locale != LOCALE_USER_DEFAULT) return FALSE;
  t_locale = locale;
  return TRUE;
}

INT CompareStringW(LCID, DWORD flags, LPCOLESTR a, INT lengthA, LPCOLESTR b, INT lengthB) {
  if ((!a && lengthA != 0) || (!b && lengthB != 0)) {
    SetLastError(static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    return 0;
  }
  if (!FlagsKnown(flags)) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  // Argument errors are checked before flag errors, and a null text with length 0 is compared as
  // empty.
  return Compare(flags, a, a ? Length(a, lengthA) : 0, b, b ? Length(b, lengthB) : 0);
}
