// The registrar's script parser: the input is a registry script as a module keeps it (UTF-8).
// A script that registers is then unregistered, and every run starts from an empty registry.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/com/registrar.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("KOLA_REGISTRY_DIR", kola::fuzz::ScratchFolder().c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<kola::Replacement> replacements{{u"APPID", u"{17531634-6B96-4939-8B19-17DF5B7C539F}"},
                                                    {u"MODULE", u"/opt/kola/kolaBridge.zsx"}};
  const auto script = kola::fuzz::AsText(data, size);
  const HRESULT registered = kola::RunRegistryScript(script, replacements, true);
  const HRESULT unregistered = kola::RunRegistryScript(script, replacements, false);
  // The whole script is checked before anything is written, both ways alike.
  if ((registered == DISP_E_EXCEPTION) != (unregistered == DISP_E_EXCEPTION)) kola::fuzz::Fail();
  std::error_code ignored;
  for (const char* hive : {"HKCR.hive", "HKCU.hive", "HKLM.hive"}) {
    std::filesystem::remove(kola::fuzz::ScratchFolder() / hive, ignored);
  }
  return 0;
}
