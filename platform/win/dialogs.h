// Message boxes and, later, file dialogs. There is no desktop here: a message goes to a hook
// that the stand-in host or a test installs, and by default is printed to standard error
// as "caption: text".
#pragma once

#include <functional>
#include <string_view>

#include "platform/com/types.h"

using HWND = void*;

inline constexpr UINT MB_OK = 0x00000000;
inline constexpr UINT MB_ICONERROR = 0x00000010;
inline constexpr int IDOK = 1;

int MessageBoxW(HWND owner, LPCOLESTR text, LPCOLESTR caption, UINT type);

namespace kola {

using MessageBoxHook = std::function<int(HWND owner, std::u16string_view text, std::u16string_view caption, UINT type)>;
// Installs `hook` for every later message box and returns the one it replaces; an empty
// hook restores the default.
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);

}  // namespace kola
