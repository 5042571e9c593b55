// Modules and their resources. A module handle is the module's load address, as on Windows;
// LoadLibrary and FreeLibrary stand on dlopen and dlclose and call the module's exported
// DllMain with process attach and detach, as the Windows loader does: a DllMain that
// refuses the attach makes LoadLibrary fail with ERROR_DLL_INIT_FAILED.
//
// Resources are compiled into the module that owns them at build time (the resource
// compiler writes a source file with the data and a table), and that source registers its
// table with the platform when the module is loaded, so FindResource can find a resource by
// (module handle, type, name) however many modules are loaded.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/com/types.h"

struct HINSTANCE__;
using HMODULE = HINSTANCE__*;
using HINSTANCE = HMODULE;
struct HRSRC__;
using HRSRC = HRSRC__*;
using HGLOBAL = void*;
using FARPROC = void (*)();
using LPWSTR = OLECHAR*;
using LPCWSTR = const OLECHAR*;

// A resource type or name is either a text or a small integer carried in the pointer.
inline LPCWSTR MakeIntResource(uint16_t id) { return reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(id)); }
inline bool IsIntResource(LPCWSTR name) { return (reinterpret_cast<uintptr_t>(name) >> 16) == 0; }
#define MAKEINTRESOURCEW(id) MakeIntResource(static_cast<uint16_t>(id))
#define RT_BITMAP MakeIntResource(2)
#define RT_STRING MakeIntResource(6)
#define RT_RCDATA MakeIntResource(10)
#define RT_VERSION MakeIntResource(16)
#define RT_MANIFEST MakeIntResource(24)

inline constexpr DWORD DLL_PROCESS_DETACH = 0;
inline constexpr DWORD DLL_PROCESS_ATTACH = 1;
using DllMainFunction = BOOL (*)(HINSTANCE module, DWORD reason, void* reserved);

inline constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
inline constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
inline constexpr DWORD ERROR_RESOURCE_DATA_NOT_FOUND = 1812;
inline constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;
inline constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;
inline constexpr DWORD ERROR_DLL_INIT_FAILED = 1114;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER_CODE = 122;

DWORD GetLastError();
void SetLastError(DWORD code);

// Paths are UTF-8 (narrow) or UTF-16 (wide); a name without a slash is looked up by the
// dynamic loader as dlopen does. Null on failure, with the reason in GetLastError.
HMODULE LoadLibraryA(const char* path);
HMODULE LoadLibraryW(LPCWSTR path);
FARPROC GetProcAddress(HMODULE module, const char* name);
BOOL FreeLibrary(HMODULE module);

inline constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT = 0x2;
inline constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS = 0x4;
// Null `name`: the program's own module.
HMODULE GetModuleHandleW(LPCWSTR name);
// With GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, `name` is an address inside the module.
BOOL GetModuleHandleExW(DWORD flags, LPCWSTR name, HMODULE* module);
// The module's file path; the length copied without the zero, truncated (with
// ERROR_INSUFFICIENT_BUFFER) when `size` is too small; 0 on failure.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
void* LockResource(HGLOBAL data);
DWORD SizeofResource(HMODULE module, HRSRC resource);
// String `id` of the module's string table into `buffer` (zero-terminated, truncated to
// `size` - 1). With `size` 0, `*buffer` receives a read-only pointer to the string itself.
// The length copied; 0 when there is no such string.
int LoadStringW(HMODULE module, UINT id, LPWSTR buffer, int size);

// Version information of a module file (the RT_VERSION resource 1, laid out as
// VS_VERSIONINFO), read through VerQueryValueW with "\\" (the fixed part),
// "\\VarFileInfo\\Translation" and "\\StringFileInfo\\040904e4\\InternalName" and the like.
DWORD GetFileVersionInfoSizeW(LPCWSTR path, DWORD* handle);
BOOL GetFileVersionInfoW(LPCWSTR path, DWORD handle, DWORD size, void* data);
BOOL VerQueryValueW(const void* block, LPCWSTR subBlock, void** buffer, UINT* length);

struct VS_FIXEDFILEINFO {
  DWORD dwSignature;  // 0xFEEF04BD
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;
  DWORD dwFileVersionLS;
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
};

namespace kola {

// One compiled resource. A type or name is a text (`typeName`/`name` non-null) or an id.
struct ResourceEntry {
  const char16_t* typeName;
  uint16_t typeId;
  const char16_t* name;
  uint16_t nameId;
  uint16_t language;
  const uint8_t* data;
  uint32_t size;
};

struct ResourceTable {
  const ResourceEntry* entries;
  size_t count;
};

// Called by the compiled resource source of a module when the module is loaded and
// unloaded. The owning module is the one whose image holds `table`.
void RegisterModuleResources(const ResourceTable* table);
void UnregisterModuleResources(const ResourceTable* table);

}  // namespace kola
