// A module for the module tests: resources of its own (resources.krc), a DllMain whose
// answer the test steers, and an export. What happens to it is appended to the environment
// variable KOLA_TESTMODULE_LOG, which outlives the module: "load" and "unload" from its
// static object, "attach" and "detach" from DllMain ("attach?" when DllMain is handed a
// handle that is not this module's). DllMain refuses the attach while KOLA_TESTMODULE_REFUSE
// is set.
#include <cstdlib>
#include <string>

#include "platform/win/module.h"

namespace {

void Log(const char* event) {
  const char* before = std::getenv("KOLA_TESTMODULE_LOG");
  std::string log = before ? before : "";
  if (!log.empty()) log += ' ';
  log += event;
  setenv("KOLA_TESTMODULE_LOG", log.c_str(), 1);
}

struct Lifetime {
  Lifetime() { Log("load"); }
  ~Lifetime() { Log("unload"); }
  Lifetime(const Lifetime&) = delete;
  Lifetime& operator=(const Lifetime&) = delete;
};
const Lifetime kLifetime;

bool IsThisModule(HINSTANCE module) {
  HMODULE self = nullptr;
  return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&kLifetime), &self) &&
         self == module;
}

}  // namespace

extern "C" BOOL DllMain(HINSTANCE module, DWORD reason, void*) {
  const bool self = IsThisModule(module);
  if (reason == DLL_PROCESS_ATTACH) {
    Log(self ? "attach" : "attach?");
    return std::getenv("KOLA_TESTMODULE_REFUSE") ? FALSE : TRUE;
  }
  if (reason == DLL_PROCESS_DETACH) Log(self ? "detach" : "detach?");
  return TRUE;
}

extern "C" int KolaTestModuleAnswer() { return 42; }
