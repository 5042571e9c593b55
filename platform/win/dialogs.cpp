/*
 * Stands in for the Windows message box and the common file dialogs where there is no desktop.
 * Each kind has a replaceable process-wide hook held in a function-local static. A message box
 * with no hook prints to standard error, and a file dialog with no hook asks on the terminal.
 * RunFileDialog checks the request block, packs what the dialog shows into a FileDialogRequest and
 * asks for an answer. It then writes that answer back into the block, leaving a per-thread error
 * for CommDlgExtendedError.
 */
#include "platform/win/dialogs.h"

#include <unistd.h>

#include <algorithm>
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
  // The current hook is moved out before the new one goes in, so the caller gets back exactly the
  // hook that was replaced.
  MessageBoxHook old = std::move(Hook());
  Hook() = std::move(hook);
  return old;
}

}  // namespace kola

int MessageBoxW(HWND owner, LPCOLESTR text, LPCOLESTR caption, UINT type) {
  const std::u16string_view t = text ? std::u16string_view(text) : std::u16string_view();
  // A null text is shown as empty and a null caption as "Error".
  const std::u16string_view c = caption ? std::u16string_view(caption) : std::u16string_view(u"Error");
  if (const auto& hook = kola::Hook()) return hook(owner, t, c, type);
  std::fprintf(stderr, "%s: %s\n", kola::WideToAnsi(c).c_str(), kola::WideToAnsi(t).c_str());
  return IDOK;
}

namespace kola {
namespace {

FileDialogHook& DialogHook() {
  static FileDialogHook hook;
  return hook;
}

// Each thread keeps its own last dialog error, reset to 0 at the start of every request.
thread_local DWORD t_dialogError = 0;

// As the dialog does: a name typed without an extension gets the default one.
void ApplyDefaultExtension(std::u16string& path, std::u16string_view extension) {
  if (extension.empty()) return;
  const size_t slash = path.find_last_of(u"/\\");
  const size_t name = slash == std::u16string::npos ? 0 : slash + 1;
  // Only a dot in the last name part counts: "dir.v2/scene" with extension "obj" becomes
  // "dir.v2/scene.obj", while "scene.fbx" stays as it is.
  if (path.find(u'.', name) != std::u16string::npos) return;
  path += u'.';
  path += extension;
}

BOOL RunFileDialog(OPENFILENAMEW* request, bool save) {
  t_dialogError = 0;
  if (!request || request->lStructSize != sizeof(OPENFILENAMEW)) {
    t_dialogError = CDERR_STRUCTSIZE;
    return FALSE;
  }
  if (!request->lpstrFile || request->nMaxFile == 0) {
    t_dialogError = CDERR_INITIALIZATION;
    return FALSE;
  }
  FileDialogRequest shown;
  shown.save = save;
  shown.title = request->lpstrTitle ? std::u16string_view(request->lpstrTitle) : std::u16string_view();
  if (const OLECHAR* f = request->lpstrFilter) {
    // The list ends at the first empty entry.
    const OLECHAR* end = f;
    while (*end) end += std::char_traits<char16_t>::length(end) + 1;
    shown.filter = std::u16string_view(f, static_cast<size_t>(end - f));
  }
  shown.defaultExtension = request->lpstrDefExt ? std::u16string_view(request->lpstrDefExt) : std::u16string_view();
  shown.flags = request->Flags;
  std::u16string path(request->lpstrFile, std::char_traits<char16_t>::length(request->lpstrFile));
  const auto& hook = DialogHook();
  // A cancel and an empty answer both return FALSE and leave the error at 0.
  if (!(hook ? hook(shown, path) : AskFileOnTerminal(shown, path)) || path.empty()) return FALSE;
  ApplyDefaultExtension(path, shown.defaultExtension);
  // The path and its zero must fit in nMaxFile, so a 10-character path needs at least 11.
  if (path.size() + 1 > request->nMaxFile) {
    t_dialogError = FNERR_BUFFERTOOSMALL;
    return FALSE;
  }
  std::char_traits<char16_t>::copy(request->lpstrFile, path.c_str(), path.size() + 1);
  const size_t slash = path.find_last_of(u"/\\");
  const size_t name = slash == std::u16string::npos ? 0 : slash + 1;
  const size_t dot = path.find_last_of(u'.');
  request->nFileOffset = static_cast<WORD>(std::min<size_t>(name, 0xFFFF));
  // Both offsets are clamped to a WORD, and the extension offset counts only a dot inside the file
  // name: "a/b.obj" gives offset 2 and extension 4.
  request->nFileExtension = static_cast<WORD>(dot != std::u16string::npos && dot >= name ? std::min<size_t>(dot + 1, 0xFFFF) : 0);
  return TRUE;
}

}  // namespace

// Without a hook: a question on the terminal when there is one to ask.
bool AskFileOnTerminal(const FileDialogRequest& request, std::u16string& path) {
  // Without a terminal on standard input, the dialog counts as cancelled.
  if (!isatty(STDIN_FILENO)) return false;
  std::fprintf(stderr, "%s (empty to cancel): ", WideToAnsi(request.title).c_str());
  std::string line;
  // Reading stops at the newline or at the end of input, and the newline is not kept.
  for (int c = std::fgetc(stdin); c != EOF && c != '\n'; c = std::fgetc(stdin)) line.push_back(static_cast<char>(c));
  if (line.empty()) return false;
  path = AnsiToWide(line);
  return true;
}

FileDialogHook SetFileDialogHook(FileDialogHook hook) {
  FileDialogHook old = std::move(DialogHook());
  DialogHook() = std::move(hook);
  return old;
}

}  // namespace kola

BOOL GetOpenFileNameW(OPENFILENAMEW* request) { return kola::RunFileDialog(request, false); }
BOOL GetSaveFileNameW(OPENFILENAMEW* request) { return kola::RunFileDialog(request, true); }
DWORD CommDlgExtendedError() { return kola::t_dialogError; }
