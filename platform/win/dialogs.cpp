#include "platform/win/dialogs.h"

#include <cstdio>
#include <string>

#include "platform/win/codepage.h"

namespace kola {
namespace {

MessageBoxHook& Hook() {
  static MessageBoxHook hook;
  return hook;
}

}  // namespace

MessageBoxHook SetMessageBoxHook(MessageBoxHook hook) {
  MessageBoxHook old = std::move(Hook());
  Hook() = std::move(hook);
  return old;
}

}  // namespace kola

int MessageBoxW(HWND owner, LPCOLESTR text, LPCOLESTR caption, UINT type) {
  const std::u16string_view t = text ? std::u16string_view(text) : std::u16string_view();
  const std::u16string_view c = caption ? std::u16string_view(caption) : std::u16string_view(u"Error");
  if (const auto& hook = kola::Hook()) return hook(owner, t, c, type);
  std::fprintf(stderr, "%s: %s\n", kola::WideToAnsi(c).c_str(), kola::WideToAnsi(t).c_str());
  return IDOK;
}
