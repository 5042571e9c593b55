#include "host/module.h"

#include "platform/win/locale.h"

namespace {
// Built before every other static object of the library that has exit work, so that it is
// destroyed after them: the host pointers are released before the module goes.
__attribute__((init_priority(1000))) kolaBridgeDLL g_module;
}  // namespace

kolaBridgeDLL& Module() { return g_module; }
kola::AtlModule& ModuleBase() { return g_module; }

const std::array<ObjectMapEntry, 8> kObjectMap = {{
    {&CLSID_ZpKOLAPlugin, "ZpKOLAPlugin"},
    {&CLSID_ZsCommandFactory, "ZsCommandFactory"},
    {&CLSID_ZiKOLAPlugin, "ZiKOLAPlugin"},
    {&CLSID_ZcKOLACreateToolbar, "ZcKOLACreateToolbar"},
    {&CLSID_ZcKOLAExport, "ZcKOLAExport"},
    {&CLSID_ZcKOLAImport, "ZcKOLAImport"},
    {&CLSID_ZsDataObjectFactory, "ZsDataObjectFactory"},
    {&CLSID_ZsNodeFactory, "ZsNodeFactory"},
}};

HINSTANCE kolaBridgeDLL::Instance() const noexcept {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(this), &module);
  return module;
}

HRESULT CopyName(const OLECHAR* text, BSTR* out) {
  if (!out) return kNullNameResult;
  *out = SysAllocString(text);
  return *out ? S_OK : E_OUTOFMEMORY;
}
