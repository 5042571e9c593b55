// The thread's ANSI code page (CP_THREAD_ACP) is UTF-8 here, so wide to narrow and back is
// lossless for well-formed text. Malformed input (a lone surrogate, a bad UTF-8 sequence)
// becomes U+FFFD; nothing is dropped silently and nothing fails.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/types.h"

inline constexpr UINT CP_ACP = 0;
inline constexpr UINT CP_THREAD_ACP = 3;
inline constexpr UINT CP_UTF8 = 65001;

namespace kola {

// UTF-16 to the thread's code page.
std::string WideToAnsi(std::u16string_view text);
// The thread's code page to UTF-16.
std::u16string AnsiToWide(std::string_view text);

}  // namespace kola
