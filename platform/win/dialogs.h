// Message boxes and, later, file dialogs. There is no desktop here: a message goes to a hook
// that the stand-in host or a test installs, and by default is printed to standard error
// as "caption: text".
#pragma once

#include <functional>
#include <string_view>

#include "platform/base/types.h"

using HWND = void*;

inline constexpr UINT MB_OK = 0x00000000;
inline constexpr UINT MB_ICONERROR = 0x00000010;
inline constexpr int IDOK = 1;

int MessageBoxW(HWND owner, LPCOLESTR text, LPCOLESTR caption, UINT type);

// The common file dialogs' request block, field by field as Windows lays it out, at this
// platform's width (lStructSize is sizeof(OPENFILENAMEW)).
struct OPENFILENAMEW {
  DWORD lStructSize;
  HWND hwndOwner;
  void* hInstance;
  LPCOLESTR lpstrFilter;  // pairs of description and pattern, each zero-ended, ended by a zero
  LPOLESTR lpstrCustomFilter;
  DWORD nMaxCustFilter;
  DWORD nFilterIndex;
  LPOLESTR lpstrFile;  // in: the initial name; out: the chosen path
  DWORD nMaxFile;      // characters in lpstrFile, the terminating zero included
  LPOLESTR lpstrFileTitle;
  DWORD nMaxFileTitle;
  LPCOLESTR lpstrInitialDir;
  LPCOLESTR lpstrTitle;
  DWORD Flags;
  WORD nFileOffset;
  WORD nFileExtension;
  LPCOLESTR lpstrDefExt;  // appended, after a dot, to a name typed without an extension
  intptr_t lCustData;
  void* lpfnHook;
  LPCOLESTR lpTemplateName;
  void* pvReserved;
  DWORD dwReserved;
  DWORD FlagsEx;
};

inline constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
inline constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
inline constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
inline constexpr DWORD OFN_EXPLORER = 0x00080000;

// FALSE when the user cancels, or when the request is malformed (CommDlgExtendedError then
// tells which); TRUE with the chosen path in lpstrFile.
BOOL GetOpenFileNameW(OPENFILENAMEW* request);
BOOL GetSaveFileNameW(OPENFILENAMEW* request);
inline constexpr DWORD CDERR_STRUCTSIZE = 0x0001;
inline constexpr DWORD CDERR_INITIALIZATION = 0x0002;
inline constexpr DWORD FNERR_BUFFERTOOSMALL = 0x3003;
DWORD CommDlgExtendedError();

namespace kola {

using MessageBoxHook = std::function<int(HWND owner, std::u16string_view text, std::u16string_view caption, UINT type)>;
// Installs `hook` for every later message box and returns the one it replaces; an empty
// hook restores the default.
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);

// What a file dialog shows, for whoever answers it.
struct FileDialogRequest {
  bool save = false;
  std::u16string_view title;
  std::u16string_view filter;  // the raw filter list, zeros included
  std::u16string_view defaultExtension;
  DWORD flags = 0;
};
// Answers a dialog: true with the chosen path, false for a cancel. By default a dialog asks
// on the terminal when standard input is one, and is cancelled otherwise.
using FileDialogHook = std::function<bool(const FileDialogRequest& request, std::u16string& path)>;
FileDialogHook SetFileDialogHook(FileDialogHook hook);
// What a dialog does without a hook, for a hook that answers only some dialogs itself.
bool AskFileOnTerminal(const FileDialogRequest& request, std::u16string& path);

}  // namespace kola
