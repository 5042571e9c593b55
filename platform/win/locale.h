// The thread locale. Each thread starts with the user's default locale (English (United
// States) here) and keeps its own setting.
#pragma once

#include "platform/base/error.h"

inline constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;
inline constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
inline constexpr LCID LOCALE_EN_US = 0x0409;

LCID GetThreadLocale();
// FALSE for a locale identifier with no language (0).
BOOL SetThreadLocale(LCID locale);

// Text comparison. Comparison is ordinal over UTF-16 code units in the invariant culture
// whatever locale is passed: no linguistic ordering, so punctuation, digits and letters sort
// by their code values and a surrogate pair sorts below U+E000..U+FFFF. NORM_IGNORECASE folds
// ASCII and Latin-1 letters (and U+0178) to lower case first; other letters compare as they
// are. Any other flag is refused rather than silently ignored.
inline constexpr DWORD NORM_IGNORECASE = 0x1;

inline constexpr INT CSTR_LESS_THAN = 1;
inline constexpr INT CSTR_EQUAL = 2;
inline constexpr INT CSTR_GREATER_THAN = 3;

// A negative length means the text ends at its first zero; otherwise exactly that many
// units are compared, zeros included. 0 on failure, with GetLastError
// ERROR_INVALID_PARAMETER (a null text with a nonzero length) or ERROR_INVALID_FLAGS.
INT CompareStringW(LCID locale, DWORD flags, LPCOLESTR a, INT lengthA, LPCOLESTR b, INT lengthB);
