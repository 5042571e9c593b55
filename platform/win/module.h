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
#include <string>

#include "platform/base/error.h"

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

// Paths are UTF-8 (narrow) or UTF-16 (wide); a name without a slash is looked up by the
// dynamic loader as dlopen does. Null on failure, with the reason in GetLastError. Loading
// a module already loaded gives the same handle and counts one more FreeLibrary to unload
// it. FreeLibrary of a module the program was linked with succeeds and leaves it loaded.
// A file (named by a path) that ends before what its headers describe is refused with
// ERROR_BAD_EXE_FORMAT before it is mapped, by these and by the version information calls.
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
// The module's absolute file path; the length copied without the zero. When `size` is too
// small the path is cut to `size` - 1 characters and a zero and `size` is returned, with
// ERROR_INSUFFICIENT_BUFFER, as on Windows; 0 on failure.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);

// `module` null is the program. Types and names are ids or texts, texts compared without
// regard to case; the text "#123" is the id 123. Null with ERROR_RESOURCE_DATA_NOT_FOUND
// (the module has no resources), ERROR_RESOURCE_TYPE_NOT_FOUND or
// ERROR_RESOURCE_NAME_NOT_FOUND. The handle and the data stay valid while the module is
// loaded; LoadResource and SizeofResource refuse a handle of a module since unloaded.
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
// The module is mapped without calling its DllMain, as Windows maps a file as data to read
// it. GetFileVersionInfoW refuses a `size` smaller than the block (ERROR_INSUFFICIENT_BUFFER)
// rather than cutting it. VerQueryValueW reads nothing past the length the block's root
// gives and answers FALSE for a damaged block; a text's length is in characters with its
// zero, anything else's in bytes.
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

// The dynamic loader's message for this thread's last LoadLibrary that dlopen refused (a
// missing dependency or symbol), or that was refused as cut short, which the Windows error
// code alone cannot say.
std::string LastLoaderMessage();

}  // namespace kola
