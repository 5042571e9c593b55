// The registry's hive reader: the input is the current user's hive file. A hive that reads is
// walked, changed and read back; a damaged one must be refused and left as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/win/registry.h"

namespace {

// Bounds the walk: every call reads the hive afresh.
constexpr int kMaxKeysVisited = 64;

std::string ReadBack(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Walk(HKEY key, int& budget) {
  if (--budget < 0) return;
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && size < 1u << 20) {
    std::basic_string<BYTE> data(size, 0);
    RegQueryValueExW(key, nullptr, nullptr, &type, data.data(), &size);
  }
  for (DWORD index = 0; budget > 0; ++index) {
    OLECHAR name[256];
    DWORD length = 256;
    const LSTATUS status = RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (status != ERROR_SUCCESS) break;
    if (length >= 256 || name[length] != 0) kola::fuzz::Fail();
    HKEY child = nullptr;
    if (RegOpenKeyExW(key, name, 0, KEY_READ, &child) != ERROR_SUCCESS) kola::fuzz::Fail();
    Walk(child, budget);
    RegCloseKey(child);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("KOLA_REGISTRY_DIR", kola::fuzz::ScratchFolder().c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto input = kola::fuzz::AsText(data, size);
  const std::string hive = kola::fuzz::WriteScratchFile("HKCU.hive", input);
  HKEY root = nullptr;
  const LSTATUS opened = RegOpenKeyExW(HKEY_CURRENT_USER, nullptr, 0, KEY_ALL_ACCESS, &root);
  if (opened != ERROR_SUCCESS) {
    // A damaged hive is refused for every call and never saved over.
    HKEY created = nullptr;
    if (opened != ERROR_BADDB ||
        RegCreateKeyExW(HKEY_CURRENT_USER, u"fuzz", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &created, nullptr) !=
            ERROR_BADDB ||
        ReadBack(hive) != input) {
      kola::fuzz::Fail();
    }
    return 0;
  }
  DWORD subKeys = 0, values = 0;
  const LSTATUS status = RegQueryInfoKeyCounts(root, &subKeys, &values);
  const DWORD one = 1;
  const LSTATUS set =
      RegSetValueExW(root, u"fuzz", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
  if (status != ERROR_SUCCESS) {
    if (status != ERROR_BADDB || set != ERROR_BADDB || ReadBack(hive) != input) kola::fuzz::Fail();
  } else {
    int budget = kMaxKeysVisited;
    Walk(root, budget);
    // What the registry saved reads again, with the keys it had.
    DWORD again = 0;
    if (set != ERROR_SUCCESS || RegQueryInfoKeyCounts(root, &again, nullptr) != ERROR_SUCCESS || again != subKeys) {
      kola::fuzz::Fail();
    }
  }
  RegCloseKey(root);
  return 0;
}
