// The registry. Each hive is one plain text file in the registry folder: the folder named by
// KOLA_REGISTRY_DIR, else "$XDG_DATA_HOME/kolaBridge/registry", else
// "$HOME/.local/share/kolaBridge/registry". Every call reads the hive afresh and every
// change saves it whole through a temporary file and a rename (kola::ReplaceFile: the
// hive keeps its mode), so several processes (the installer, the host, the plug-in's
// registration) see one another's changes and a failure never leaves a half-written hive.
// A call that changes a hive holds the hive's lock file (NAME.hive.lock) from its read to
// its save, so changes made at once by several processes are all kept. A change whose lock
// cannot be taken (a read-only folder, a symlink or a folder at the lock's name) gives
// ERROR_ACCESS_DENIED and leaves the hive as it was; a call that turns out to change
// nothing (opening an existing key with RegCreateKeyExW) still succeeds. A damaged hive
// file gives ERROR_BADDB and is never overwritten. Key names compare without regard to
// ASCII case, as on Windows.
//
// A key handle remembers its hive and path, so a key deleted and created again at the same
// path is the same key to handles opened before (any other call on a handle whose key is
// gone gives ERROR_KEY_DELETED). Only `\` separates the names in a subkey path: `/` is a
// legal character in a Windows key name and is kept as one. The file format is described
// in registry.cpp.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/error.h"

struct HKEY__;
using HKEY = HKEY__*;
using REGSAM = DWORD;

// The predefined keys, sign-extended to pointer width as on 64-bit Windows.
inline HKEY PredefinedKey(uint32_t value) {
  return reinterpret_cast<HKEY>(static_cast<intptr_t>(static_cast<int32_t>(value)));
}
#define HKEY_CLASSES_ROOT PredefinedKey(0x80000000u)
#define HKEY_CURRENT_USER PredefinedKey(0x80000001u)
#define HKEY_LOCAL_MACHINE PredefinedKey(0x80000002u)

inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_DWORD = 4;

inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Creates `subKey` (and the keys above it) below `key`, or opens it when it exists.
// `disposition` (may be null) says which.
LSTATUS RegCreateKeyExW(HKEY key, LPCOLESTR subKey, DWORD reserved, LPOLESTR keyClass, DWORD options,
                        REGSAM access, void* security, HKEY* result, DWORD* disposition);
// Opens an existing key; ERROR_FILE_NOT_FOUND when it is not there. A null or empty
// `subKey` opens `key` itself anew.
LSTATUS RegOpenKeyExW(HKEY key, LPCOLESTR subKey, DWORD options, REGSAM access, HKEY* result);
// A null or empty `name` is the key's default value. REG_SZ and REG_EXPAND_SZ data are
// UTF-16 bytes (the terminating zero may be included); REG_DWORD data is 4 bytes.
LSTATUS RegSetValueExW(HKEY key, LPCOLESTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
// With `data` null, only the type and the size needed are given. When `*size` is too small,
// ERROR_MORE_DATA and `*size` becomes the size needed. Strings come with their terminating
// zero, counted in the size.
LSTATUS RegQueryValueExW(HKEY key, LPCOLESTR name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size);
// Deletes a key that has no subkeys (its values go with it); ERROR_ACCESS_DENIED when it
// has subkeys, as on Windows.
LSTATUS RegDeleteKeyW(HKEY key, LPCOLESTR subKey);
LSTATUS RegDeleteValueW(HKEY key, LPCOLESTR name);
// The `index`-th subkey's name, in the order the keys were created. `*nameLength` is the
// buffer size in characters on entry and the name's length without its zero on return;
// with ERROR_MORE_DATA it becomes the buffer size needed, zero included. A key class is
// always empty and `lastWriteTime` is left alone.
LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPOLESTR name, DWORD* nameLength, DWORD* reserved,
                      LPOLESTR keyClass, DWORD* classLength, void* lastWriteTime);
// Deletes `subKey` with all its subkeys and values; with a null or empty `subKey`, empties
// `key` itself (its subkeys and values go, the key stays).
LSTATUS RegDeleteTreeW(HKEY key, LPCOLESTR subKey);
// How many subkeys and values `key` has; either pointer may be null.
LSTATUS RegQueryInfoKeyCounts(HKEY key, DWORD* subKeys, DWORD* values);
LSTATUS RegCloseKey(HKEY key);

namespace kola {
// The folder the hives are kept in (see above).
std::string RegistryFolder();
// The file that holds the hive of a predefined key (HKEY_CURRENT_USER and the like), to name
// it in messages; empty for any other key.
std::string HiveFile(HKEY key);
}  // namespace kola
