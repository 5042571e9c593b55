/*
 * Applies one fixed package entry to arbitrary bytes read as a plugin list, and traps when an edit
 * that succeeds writes output that the same edit then refuses.
 */
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "installer/plugin_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kola::installer::PackageEntry entry{"{17531634-6B96-4939-8B19-17DF5B7C539F}", "n", "d", "p.zsx", 1};
  std::string out, error;
  if (kola::installer::EditPluginList({reinterpret_cast<const char*>(data), size}, entry, out, error)) {
    // What the edit writes must parse again.
    std::string again;
    if (!kola::installer::EditPluginList(out, entry, again, error)) __builtin_trap();
  }
  return 0;
}
