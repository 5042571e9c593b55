// The thread locale. Each thread starts with the user's default locale (English (United
// States) here) and keeps its own setting.
#pragma once

#include "platform/com/types.h"

using LCID = DWORD;

inline constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;
inline constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
inline constexpr LCID LOCALE_EN_US = 0x0409;

LCID GetThreadLocale();
// FALSE for a locale identifier with no language (0).
BOOL SetThreadLocale(LCID locale);
