#include "platform/win/locale.h"

namespace {
thread_local LCID t_locale = LOCALE_EN_US;
}  // namespace

LCID GetThreadLocale() { return t_locale; }

BOOL SetThreadLocale(LCID locale) {
  if ((locale & 0x3FF) == 0 && locale != LOCALE_SYSTEM_DEFAULT && locale != LOCALE_USER_DEFAULT) return FALSE;
  t_locale = locale;
  return TRUE;
}
