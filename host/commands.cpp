/*
 * Implements the shell that the commands share: FinalConstruct asks the host for an inner object
 * aggregated under the command's controlling unknown, QueryInterface answers its own, node, object
 * and command interfaces and forwards the rest to that inner object, and FinalRelease drops it.
 * File commands keep their own copy of the file name. Two free helpers turn a file dialog that
 * gave no path, or a failure on a file, into an HRESULT with a message for the user or the caller.
 */
#include "host/commands.h"

#include <cstdio>

#include "host/host_connection.h"
#include "platform/com/errorinfo.h"
#include "platform/win/codepage.h"
#include "platform/win/dialogs.h"

template <>
struct CommandIdentity<IZcKOLACreateToolbar> {
  static constexpr const OLECHAR* kName = u"KOLACreateToolbar command";
};
template <>
struct CommandIdentity<IZcKOLAExport> {
  static constexpr const OLECHAR* kName = u"KOLAExport command";
};
template <>
struct CommandIdentity<IZcKOLAImport> {
  static constexpr const OLECHAR* kName = u"KOLAImport command";
};

template <typename Own>
HRESULT ZcCommand<Own>::FinalConstruct() {
  kola::ComPtr<IZsHost> host = GetHost();
  // Without a host, or when it makes no inner object, the command still answers its own
  // interfaces; every forwarded query then fails.
  if (host) {
    IUnknown* inner = nullptr;
    const HRESULT hr = host->CreateInnerObject(GetControllingUnknown(), &inner);
    if (SUCCEEDED(hr)) {
      inner_ = kola::ComPtr<IUnknown>::Adopt(inner);
    }
  }
  return S_OK;
}

template <typename Own>
ZcCommand<Own>::~ZcCommand() = default;

template <typename Own>
HRESULT ZcCommand<Own>::QueryInterface(REFIID iid, void** out) {
  // Cleared first, so every failing path below leaves the caller with null.
  if (!out) return E_POINTER;
  *out = nullptr;
  IUnknown* answer = nullptr;
  if (iid == IID_IUnknown || iid == InterfaceId<Own>::value) {
    answer = static_cast<Own*>(this);
  } else if (iid == IID_IZsUnknownNode || iid == IID_IZsObject) {
    answer = static_cast<IZsUnknownNode*>(this);
  } else if (iid == IID_IZsCommand) {
    answer = static_cast<IZsCommand*>(this);
  } else if (iid == IID_IZsNode) {
    // The host's node interface: its answer, success or failure.
    if (!inner_) return E_NOINTERFACE;
    // Forwarded unchanged, so the caller sees whatever the inner object returns, failure included.
    return inner_->QueryInterface(iid, out);
  } else {
    // Anything else goes to the inner object blind; only a plain S_OK counts.
    if (!inner_) return E_NOINTERFACE;
    const HRESULT hr = inner_->QueryInterface(iid, out);
    if (hr == S_OK && *out) return S_OK;
    // A success other than S_OK still handed out a referenced pointer, which must be released
    // before E_NOINTERFACE is reported.
    if (SUCCEEDED(hr) && *out) static_cast<IUnknown*>(*out)->Release();
    *out = nullptr;
    return E_NOINTERFACE;
  }
  *out = answer;
  // Each interface handed out carries its own reference, as COM requires.
  answer->AddRef();
  return S_OK;
}

template <typename Own>
HRESULT ZcCommand<Own>::GetGuid(GUID* id) {
  if (!id) return E_POINTER;
  *id = InterfaceId<Own>::value;
  return S_OK;
}

template <typename Own>
HRESULT ZcCommand<Own>::GetName(BSTR* name) {
  return CopyName(CommandIdentity<Own>::kName, name);
}

template <typename Own>
void ZcCommand<Own>::FinalRelease() {
  inner_.Reset();
}

template <typename Own>
HRESULT ZcFileCommand<Own>::SetFileName(BSTR fileName) {
  // The string already held: without this check, Reset would free it before it could be copied.
  if (fileName == fileName_.Get()) return S_OK;
  fileName_.Reset();
  // A null name clears the stored name and succeeds.
  if (!fileName) return S_OK;
  // A copy up to the first zero, as the caller may free its string afterwards.
  fileName_.Attach(SysAllocString(fileName));
  return fileName_.IsNull() ? E_OUTOFMEMORY : S_OK;
}

// Explicit instantiations put the member definitions of this file into the object code for the
// three commands; only export and import get the file-name layer.
template class ZcCommand<IZcKOLACreateToolbar>;
template class ZcCommand<IZcKOLAExport>;
template class ZcCommand<IZcKOLAImport>;
template class ZcFileCommand<IZcKOLAExport>;
template class ZcFileCommand<IZcKOLAImport>;

HRESULT NoFileChosen() {
  const DWORD error = CommDlgExtendedError();
  // CommDlgExtendedError returns 0 when the user cancelled, which is S_FALSE and not an error.
  if (error == 0) return S_FALSE;
  std::u16string text;
  if (error == FNERR_BUFFERTOOSMALL) {
    text = u"The chosen path is too long: a path may have at most 259 characters.";
  } else {
    char code[16];
    // The code is shown in hex, padded to four digits: error 12 appears as "0x000C".
    std::snprintf(code, sizeof code, "0x%04X", static_cast<unsigned>(error));
    text = u"The file dialog failed (error " + kola::AnsiToWide(code) + u").";
  }
  MessageBoxW(nullptr, text.c_str(), u"File dialog error", MB_OK | MB_ICONERROR);
  return E_FAIL;
}

HRESULT ReportFileFailure(const std::string& path, const std::string& reason, HRESULT hr) {
  try {
    std::string description = reason;
    // A reason that already names the path in double quotes is used as it is; otherwise the part
    // after the last slash or backslash goes in front, so path "C:\m\a.fbx" with reason "bad
    // header" gives "a.fbx: bad header".
    if (reason.find("\"" + path + "\"") == std::string::npos) {
      const size_t slash = path.find_last_of("\\/");
      description = (slash == std::string::npos ? path : path.substr(slash + 1)) + ": " + reason;
    }
    return kola::ReportError(u"KOLABridge", kola::AnsiToWide(description), hr);
  } catch (const std::bad_alloc&) {
    // If building the text runs out of memory, the caller still gets hr, only without a report.
    return hr;
  }
}
