/*
 * Serves host scripts by late binding. GetIDsOfNames turns names into numbers from one flat table.
 * Invoke checks the argument block, places each argument by its parameter position, converts the
 * arguments and calls the matching method. Import and Export take the file given, or ask the user
 * for one in a file dialog, then have the host make and run its import or export command on it.
 * Type information is loaded from the library's own file on each request. When a called method
 * fails, the error information it left on the thread is copied into the caller's exception record.
 */
#include "host/script_object.h"

#include <array>
#include <string>

#include "host/commands.h"
#include "host/host_connection.h"
#include "host/host_mesh.h"
#include "platform/com/errorinfo.h"
#include "platform/com/typelib.h"
#include "platform/com/variant.h"
#include "platform/win/codepage.h"
#include "platform/win/dialogs.h"
#include "platform/win/locale.h"
#include "platform/zephra/ui.h"
#include "scene/fbx_scene.h"

namespace {

// One flat table for members and parameters alike, searched from the top without regard
// to letter case, so a parameter name asked as a member gives the parameter's number.
struct DispatchName {
  const char16_t* name;
  DISPID id;
};
constexpr DispatchName kNames[] = {
    {u"ShowImportOBJSettings", 1}, {u"ShowExportOBJSettings", 2}, {u"object", 0}, {u"file", 1},
    {u"use_settings", 2},          {u"Import", 3},                {u"Export", 4},
};

bool SameName(std::u16string_view a, std::u16string_view b) {
  return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.data(), static_cast<INT>(a.size()), b.data(),
                        static_cast<INT>(b.size())) == CSTR_EQUAL;
}

bool IsEmptyName(BSTR text) {
  const kola::ComBstr empty(u"");
  return VarBstrCmp(text, empty.Get(), LOCALE_USER_DEFAULT, 0) == VARCMP_EQ;
}

constexpr OLECHAR kSceneFilter[] =
    u"Kaydara FBX Files (*.fbx)\0*.fbx\0"
    u"3D Studio Scene (*.3ds)\0*.3ds\0"
    u"Drawing Interchange Format (*.dxf)\0*.dxf\0"
    u"Collada Fil Format(*.dae)\0*.dae\0"
    u"Wavefront Obj Files (*.obj)\0*.obj\0"
    u"All Files\0*.*\0";
constexpr OLECHAR kObjFilter[] = u"Wavefront Obj Files (*.obj)\0*.obj\0All Files\0*.*\0";

// The file to work on: `file` itself, or the one the user picks. S_FALSE when cancelled; a
// failure when the dialog failed (the user has been told).
HRESULT ChooseFile(BSTR file, bool save, const OLECHAR* filter, const OLECHAR* title, const OLECHAR* extension,
                   DWORD flags, std::u16string& chosen) {
  // A file given by the script is used as it is, without checking that it exists; only an empty
  // one opens the dialog.
  if (!IsEmptyName(file)) {
    chosen.assign(kola::BstrView(file));
    return S_OK;
  }
  OLECHAR buffer[260] = {};
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof(OPENFILENAMEW);
  dialog.lpstrFilter = filter;
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = buffer;
  dialog.nMaxFile = 260;
  dialog.lpstrTitle = title;
  dialog.lpstrDefExt = extension;
  dialog.Flags = flags;
  if (!(save ? GetSaveFileNameW(&dialog) : GetOpenFileNameW(&dialog))) return NoFileChosen();
  chosen = buffer;
  return S_OK;
}

// Has the host make the file command I, hands it the file and has the host run it.
template <typename I>
HRESULT RunFileCommand(const std::u16string& file) {
  kola::ComPtr<I> command;
  HRESULT hr = CreateHostCommand(&command);
  if (FAILED(hr)) return hr;
  if (!command) return E_FAIL;
  // The file name is set through I, but the host runs the command through IZsCommand, so both must
  // be available before anything is changed.
  kola::ComPtr<IZsCommand> runnable;
  hr = command.As(runnable);
  if (FAILED(hr)) return hr;
  const kola::ComBstr name(file);
  if (name.IsNull()) return E_OUTOFMEMORY;
  hr = command->SetFileName(name.Get());
  if (FAILED(hr)) return hr;
  // The command service is optional at connection; without it the command is made and named but
  // never run.
  if (!g_commandService) return E_FAIL;
  hr = g_commandService->ExecuteCommand(runnable.Get());
  return FAILED(hr) ? hr : S_OK;
}

// Reads the type library out of the library's own file each time; a path of 260 characters or more
// fails as E_FAIL.
HRESULT LoadOwnTypeInfo(ITypeInfo** info) {
  OLECHAR path[260];
  const DWORD length = GetModuleFileNameW(Module().Instance(), path, 260);
  if (length == 0 || length >= 260) return E_FAIL;
  kola::ComPtr<ITypeLib> library;
  const HRESULT hr = LoadTypeLib(path, &library);
  if (FAILED(hr)) return hr;
  return library->GetTypeInfoOfGuid(IID_IZiKolaPlugin, info);
}

}  // namespace

void* ZiKOLAPlugin::QueryExtra(REFIID iid) {
  return iid == IID_IDispatch ? static_cast<IDispatch*>(this) : nullptr;
}

HRESULT ZiKOLAPlugin::GetItemName(BSTR* name) {
  if (!name) return E_POINTER;
  *name = SysAllocString(kItemName);
  return *name ? S_OK : E_OUTOFMEMORY;
}

HRESULT ZiKOLAPlugin::GetGuid(GUID* id) {
  if (!id) return E_POINTER;
  *id = IID_IZiKolaPlugin;
  return S_OK;
}

HRESULT ZiKOLAPlugin::GetName(BSTR* name) { return CopyName(kName, name); }

HRESULT ZiKOLAPlugin::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  kola::ComPtr<ITypeInfo> info;
  *count = SUCCEEDED(LoadOwnTypeInfo(&info)) ? 1 : 0;
  return S_OK;
}

HRESULT ZiKOLAPlugin::GetTypeInfo(UINT index, LCID, ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  if (index != 0) return DISP_E_BADINDEX;
  return LoadOwnTypeInfo(info);
}

HRESULT ZiKOLAPlugin::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  if (count > 0 && (!names || !ids)) return E_POINTER;
  for (UINT i = 0; i < count; ++i) {
    // A null name becomes an empty view, which matches no entry and ends the lookup with
    // DISP_E_UNKNOWNNAME.
    const std::u16string_view name = names[i] ? std::u16string_view(names[i]) : std::u16string_view();
    const DispatchName* found = nullptr;
    for (const DispatchName& entry : kNames) {
      if (SameName(name, entry.name)) {
        found = &entry;
        break;
      }
    }
    // The first unknown name stops the loop: ids before it are already written, the ones after it
    // are not.
    if (!found) return DISP_E_UNKNOWNNAME;
    ids[i] = found->id;
  }
  return S_OK;
}

HRESULT ZiKOLAPlugin::Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result,
                             EXCEPINFO* excepInfo, UINT* argErr) {
  if (!params) return DISP_E_BADVARTYPE;
  // Three is the most any member takes, which also keeps every slot index below within the
  // three-entry array.
  if (params->cArgs > 3) return DISP_E_BADPARAMCOUNT;
  // The argument block is checked before anything in it is used.
  if (params->cNamedArgs > params->cArgs) return DISP_E_BADPARAMCOUNT;
  if ((params->cArgs > 0 && !params->rgvarg) || (params->cNamedArgs > 0 && !params->rgdispidNamedArgs)) {
    return E_INVALIDARG;
  }
  if (result) VariantInit(result);

  const UINT count = params->cArgs;
  const auto refuse = [argErr](UINT index) {
    if (argErr) *argErr = index;
    return DISP_E_PARAMNOTFOUND;
  };
  // Slot k holds parameter (count - 1 - k), as in a call that passes everything by position.
  std::array<const VARIANT*, 3> slots{};
  UINT firstNamed = 0;
  // A property put passes its value first, named DISPID_PROPERTYPUT; it takes slot 0, the last
  // parameter, and is not matched as a named parameter.
  if (params->cNamedArgs > 0 && params->rgdispidNamedArgs[0] == DISPID_PROPERTYPUT) {
    slots[0] = &params->rgvarg[0];
    firstNamed = 1;
  }
  for (UINT i = firstNamed; i < params->cNamedArgs; ++i) {
    const DISPID p = params->rgdispidNamedArgs[i];
    // Named arguments sit at the front of rgvarg with their parameter numbers alongside. With
    // three arguments, a named "file" (parameter 1) lands in slot 3 - 1 - 1 = 1. A number outside
    // 0..count-1, or a parameter named twice, is refused.
    if (p < 0 || static_cast<UINT>(p) >= count) return refuse(i);
    const UINT slot = count - 1 - static_cast<UINT>(p);
    if (slots[slot]) return refuse(i);
    slots[slot] = &params->rgvarg[i];
  }
  // Positional arguments follow the named ones, last parameter first, so rgvarg[i] already belongs
  // in slot i; a slot a named argument took is a clash.
  for (UINT i = params->cNamedArgs; i < count; ++i) {
    if (slots[i]) return refuse(i);
    slots[i] = &params->rgvarg[i];
  }

  // Error information left on the thread by something before this call is not its.
  Ignore(SetErrorInfo(0, nullptr));
  HRESULT hr;
  switch (member) {
    case 1:
    case 2:
      // The count is checked before the method runs: members 1 and 2 take none, 3 and 4 exactly
      // three.
      if (count != 0) return DISP_E_BADPARAMCOUNT;
      hr = member == 1 ? ShowImportOBJSettings() : ShowExportOBJSettings();
      break;
    case 3:
    case 4: {
      if (count != 3) return DISP_E_BADPARAMCOUNT;
      // Converted copies: the caller's arguments stay as they were.
      kola::ComVariant converted[3];
      // Indexed by slot: slot 0 is use_settings as a long, and slots 1 and 2 are file and object
      // as strings.
      const VARTYPE types[3] = {VT_I4, VT_BSTR, VT_BSTR};
      for (UINT slot : {2u, 1u, 0u}) {
        if (FAILED(VariantChangeType(converted[slot].Receive(), slots[slot], 0, types[slot]))) {
          if (argErr) *argErr = slot;
          return DISP_E_TYPEMISMATCH;
        }
      }
      BSTR object = converted[2]->bstrVal;
      BSTR file = converted[1]->bstrVal;
      const INT useSettings = converted[0]->lVal;
      hr = member == 3 ? Import(object, file, useSettings) : Export(object, file, useSettings);
      break;
    }
    default:
      return DISP_E_MEMBERNOTFOUND;
  }
  // Only failures fill the exception record; when the method left no error information, only scode
  // is set.
  if (FAILED(hr) && excepInfo) {
    excepInfo->pfnDeferredFillIn = nullptr;
    excepInfo->scode = hr;
    kola::ComPtr<IErrorInfo> error;
    if (GetErrorInfo(0, &error) == S_OK && error) {
      Ignore(error->GetSource(&excepInfo->bstrSource));
      Ignore(error->GetDescription(&excepInfo->bstrDescription));
      Ignore(error->GetHelpFile(&excepInfo->bstrHelpFile));
      Ignore(error->GetHelpContext(&excepInfo->dwHelpContext));
    }
  }
  return hr;
}

HRESULT ZiKOLAPlugin::ShowImportOBJSettings() {
  kola::ComPtr<IZsUIService> ui;
  const HRESULT hr = FindHostService(&ui);
  if (FAILED(hr)) return hr;
  kola::ComPtr<IUnknown> panels;
  Ignore(ui->GetPanelStack(&panels));
  return S_OK;
}

HRESULT ZiKOLAPlugin::Import(BSTR, BSTR file, INT) {
  try {
    std::u16string chosen;
    // An empty file opens the dialog with the scene formats listed, and fbx is the default
    // extension.
    const HRESULT hr = ChooseFile(file, false, kSceneFilter, u"Open FBX file", u"fbx", OFN_EXPLORER, chosen);
    // S_FALSE from a cancelled dialog is handed back as it is, so a cancel runs no command and is
    // not reported as an error.
    if (hr != S_OK) return hr;
    return RunFileCommand<IZcKOLAImport>(chosen);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT ZiKOLAPlugin::Export(BSTR, BSTR file, INT) {
  try {
    std::u16string chosen;
    const HRESULT hr =
        ChooseFile(file, true, kSceneFilter, u"Export file", u"fbx", OFN_EXPLORER | OFN_OVERWRITEPROMPT, chosen);
    if (hr != S_OK) return hr;
    return RunFileCommand<IZcKOLAExport>(chosen);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT ZiKOLAPlugin::ImportObj(BSTR, BSTR file, INT) {
  try {
    std::u16string chosen;
    HRESULT hr = ChooseFile(file, false, kObjFilter, u"Open Obj file", u"obj", OFN_EXPLORER, chosen);
    if (hr != S_OK) return hr;
    // The file is loaded through its ANSI code page path and converted, then its meshes are handed
    // to the host in one call; nothing reaches the host if loading or conversion fails.
    FBXScene scene(1);
    hr = scene.Load(kola::WideToAnsi(chosen));
    if (FAILED(hr)) return hr;
    hr = scene.ConvertScene();
    if (FAILED(hr)) return hr;
    hr = CreateHostMeshes(scene.TakeMeshes(), nullptr);
    return FAILED(hr) ? hr : S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}
