// Module loading over the dynamic loader, resource tables registered by the modules that own
// them, and version information read from those tables.
//
// A module handle is the address the module's image starts at: what dladdr gives as
// dli_fbase for any address inside it. One process-wide table (the "loader", guarded by a
// recursive lock that is held across dlopen, DllMain and dlclose, as the Windows loader
// lock is) maps the handles that LoadLibrary handed out to the one dlopen reference held for
// each and to the count of LoadLibrary calls not yet freed. Modules the process was linked
// with are not in it: they stay loaded for the life of the process, as on Windows.
#include "platform/win/module.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/case_fold.h"
#include "platform/win/codepage.h"

namespace {

constexpr DWORD kInvalidParameter = static_cast<DWORD>(ERROR_INVALID_PARAMETER);
constexpr DWORD kInvalidHandle = static_cast<DWORD>(ERROR_INVALID_HANDLE);
constexpr DWORD kFileNotFound = static_cast<DWORD>(ERROR_FILE_NOT_FOUND);

struct LoadedModule {
  void* dl;          // the one dlopen reference the table holds
  DWORD count;       // LoadLibrary calls (and counted GetModuleHandleEx calls) not yet freed
  std::string path;  // absolute, as it was when the module was loaded
};

struct Loader {
  std::recursive_mutex lock;
  std::map<HMODULE, LoadedModule> modules;
};

// Never destroyed: modules may be freed by static destructors that run after ours would.
Loader& TheLoader() {
  static Loader* const loader = new Loader;
  return *loader;
}

HMODULE ModuleAt(const void* address) {
  Dl_info info{};
  if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fbase == nullptr) return nullptr;
  return static_cast<HMODULE>(info.dli_fbase);
}

link_map* LinkMapOf(void* dl) {
  link_map* map = nullptr;
  if (dl == nullptr || dlinfo(dl, RTLD_DI_LINKMAP, &map) != 0) return nullptr;
  return map;
}

// The dynamic section lies inside the image, so it names the image's start.
HMODULE ModuleOf(void* dl) {
  const link_map* map = LinkMapOf(dl);
  return map ? ModuleAt(map->l_ld) : nullptr;
}

HMODULE ProgramModule() {
  static const HMODULE program = [] {
    void* dl = dlopen(nullptr, RTLD_NOW);
    const HMODULE module = ModuleOf(dl);
    if (dl) dlclose(dl);
    return module;
  }();
  return program;
}

std::string Absolute(const std::string& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.lexically_normal().string();
}

std::string ProgramPath() {
  std::error_code error;
  const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : path.string();
}

// The absolute file of a loaded module; nothing for a handle that is not a module's start.
std::optional<std::string> ModulePath(HMODULE module) {
  if (module == ProgramModule()) return ProgramPath();
  {
    Loader& loader = TheLoader();
    const std::lock_guard guard(loader.lock);
    const auto found = loader.modules.find(module);
    if (found != loader.modules.end()) return found->second.path;
  }
  Dl_info info{};
  if (dladdr(module, &info) == 0 || info.dli_fbase != module || info.dli_fname == nullptr || !*info.dli_fname) {
    return std::nullopt;
  }
  return Absolute(info.dli_fname);
}

// A fresh dlopen reference (the caller closes it) to a loaded module that is not in the
// loader's table, for dlsym.
void* OpenLoaded(HMODULE module) {
  if (module == ProgramModule()) return dlopen(nullptr, RTLD_NOW);
  Dl_info info{};
  if (dladdr(module, &info) == 0 || info.dli_fbase != module || info.dli_fname == nullptr) return nullptr;
  return dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
}

// A loaded module whose file is called `fileName` in whatever folder, as Windows finds a
// module by its base name; dlopen matches a bare name only to the name it was loaded by.
HMODULE ModuleNamed(const std::string& fileName) {
  struct Search {
    const std::string* name;
    const void* inside;
  } search{&fileName, nullptr};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* s = static_cast<Search*>(data);
        if (info->dlpi_name == nullptr || std::filesystem::path(info->dlpi_name).filename() != *s->name) return 0;
        for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
          if (info->dlpi_phdr[i].p_type != PT_LOAD) continue;
          s->inside = reinterpret_cast<const void*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
          return 1;
        }
        return 0;
      },
      &search);
  return ModuleAt(search.inside);
}

// dlsym also searches the module's dependencies; like GetProcAddress, we want only what the
// module itself exports.
void* OwnSymbol(void* dl, HMODULE module, const char* name) {
  void* symbol = dlsym(dl, name);
  return symbol && ModuleAt(symbol) == module ? symbol : nullptr;
}

DllMainFunction DllMainOf(void* dl, HMODULE module) {
  void* symbol = OwnSymbol(dl, module, "DllMain");
  DllMainFunction function = nullptr;
  if (symbol) std::memcpy(&function, &symbol, sizeof function);
  return function;
}

// Windows tells a file that is not a module from one that is missing (or whose
// dependencies are).
DWORD LoadFailure(const char* path) {
  if (std::strchr(path, '/') == nullptr) return ERROR_MOD_NOT_FOUND;
  std::ifstream file(path, std::ios::binary);
  char magic[4] = {};
  if (!file || !file.read(magic, 4)) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error) ? ERROR_BAD_EXE_FORMAT : ERROR_MOD_NOT_FOUND;
  }
  return std::memcmp(magic, "\x7f" "ELF", 4) == 0 ? ERROR_MOD_NOT_FOUND : ERROR_BAD_EXE_FORMAT;
}

thread_local std::string t_loaderMessage;

void NoteLoaderMessage() {
  const char* message = dlerror();
  t_loaderMessage = message ? message : "";
}

// Whether `count` entries of `each` bytes from `offset` lie inside a file of `size` bytes.
bool Inside(uint64_t offset, uint64_t count, uint64_t each, uint64_t size) {
  return offset <= size && (each == 0 || count <= (size - offset) / each);
}

// Whether the file holds all that its ELF headers describe: the program headers and every
// segment's bytes, the section headers and every section's bytes. dlopen maps a segment as
// its header describes it, so a cut file is mapped past its end and the first touch there
// is a SIGBUS; Windows refuses such a file before it maps it, and so does this. A file that
// is no ELF object of this machine's class is left to dlopen, which refuses it.
bool CoversItsHeaders(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;  // dlopen says why
  struct stat info {};
  ElfW(Ehdr) header{};
  const ssize_t got = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? ::pread(fd, &header, sizeof header, 0) : -1;
  const auto size = static_cast<uint64_t>(info.st_size);
  const auto readAt = [fd, size](uint64_t offset, void* out, size_t bytes) {
    return Inside(offset, 1, bytes, size) &&
           ::pread(fd, out, bytes, static_cast<off_t>(offset)) == static_cast<ssize_t>(bytes);
  };
  bool covered = true;  // what is no ELF file (or no regular file) is dlopen's to refuse
  if (got < SELFMAG || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) {
  } else if (static_cast<size_t>(got) < sizeof header) {
    covered = false;
  } else if (header.e_ident[EI_CLASS] == (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32)) {
    std::vector<ElfW(Phdr)> segments(header.e_phnum);
    covered = (header.e_phnum == 0 || header.e_phentsize == sizeof(ElfW(Phdr))) &&
              Inside(header.e_phoff, header.e_phnum, sizeof(ElfW(Phdr)), size) &&
              (segments.empty() || readAt(header.e_phoff, segments.data(), segments.size() * sizeof(ElfW(Phdr))));
    for (const ElfW(Phdr)& segment : segments) {
      covered = covered && Inside(segment.p_offset, segment.p_filesz, 1, size);
    }
    // More than 0xFF00 sections: the count is in the first section header's size.
    uint64_t sectionCount = header.e_shnum;
    ElfW(Shdr) first{};
    if (covered && header.e_shoff != 0) {
      covered = header.e_shentsize == sizeof(ElfW(Shdr)) && readAt(header.e_shoff, &first, sizeof first);
      if (sectionCount == 0) sectionCount = first.sh_size;
    }
    if (covered && header.e_shoff != 0) {
      covered = Inside(header.e_shoff, sectionCount, sizeof(ElfW(Shdr)), size);
      for (uint64_t i = 0; covered && i < sectionCount; ++i) {
        ElfW(Shdr) section{};
        covered = readAt(header.e_shoff + i * sizeof section, &section, sizeof section) &&
                  (section.sh_type == SHT_NOBITS || Inside(section.sh_offset, section.sh_size, 1, size));
      }
    }
  }
  ::close(fd);
  return covered;
}

// Refuses a module file that is cut short before the loader maps it; a bare name is left to
// the loader's search.
bool RefuseCutFile(const std::string& path) {
  if (path.find('/') == std::string::npos || CoversItsHeaders(path)) return false;
  t_loaderMessage = path + ": the file ends before what its headers describe (cut short?)";
  SetLastError(ERROR_BAD_EXE_FORMAT);
  return true;
}

// ---- resources ----

struct Resources {
  std::mutex lock;
  std::map<HMODULE, std::vector<const kola::ResourceTable*>> tables;
};

// Never destroyed: a module's registration object may outlive ours at process exit.
Resources& TheResources() {
  static Resources* const resources = new Resources;
  return *resources;
}

// Resource names compare as Windows compares them: without regard to case, here for ASCII
// and Latin-1 letters.
bool SameText(std::u16string_view a, std::u16string_view b) { return kola::SameLatin1(a, b); }

// A type or name as asked for: an id (MAKEINTRESOURCE or "#123") or a text.
struct Key {
  bool isId;
  uint16_t id;
  std::u16string_view text;
};

Key KeyOf(LPCWSTR name) {
  if (IsIntResource(name)) return {true, static_cast<uint16_t>(reinterpret_cast<uintptr_t>(name)), {}};
  const std::u16string_view text(name);
  if (text.size() >= 2 && text.size() <= 6 && text[0] == u'#') {
    uint32_t value = 0;
    bool digits = true;
    for (char16_t c : text.substr(1)) {
      if (c < u'0' || c > u'9') {
        digits = false;
        break;
      }
      value = value * 10 + static_cast<uint32_t>(c - u'0');
    }
    if (digits && value <= 0xFFFF) return {true, static_cast<uint16_t>(value), {}};
  }
  return {false, 0, text};
}

bool Matches(const Key& key, const char16_t* text, uint16_t id) {
  if (key.isId) return text == nullptr && id == key.id;
  return text != nullptr && SameText(key.text, text);
}

// Whether `resource` is an entry of a table still registered; a handle from a module since
// unloaded, or any other pointer, is not.
const kola::ResourceEntry* KnownEntry(HRSRC resource) {
  if (resource == nullptr) return nullptr;
  const auto address = reinterpret_cast<uintptr_t>(resource);
  Resources& resources = TheResources();
  const std::lock_guard guard(resources.lock);
  for (const auto& [module, tables] : resources.tables) {
    for (const kola::ResourceTable* table : tables) {
      const auto first = reinterpret_cast<uintptr_t>(table->entries);
      const uintptr_t offset = address - first;
      if (address >= first && offset / sizeof(kola::ResourceEntry) < table->count &&
          offset % sizeof(kola::ResourceEntry) == 0) {
        return &table->entries[offset / sizeof(kola::ResourceEntry)];
      }
    }
  }
  return nullptr;
}

uint16_t ReadWord(const uint8_t* p) {
  uint16_t value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

// ---- version information ----

constexpr DWORD kFixedSignature = 0xFEEF04BD;
constexpr size_t kNodeHeader = 6;  // wLength, wValueLength, wType

size_t Align4(size_t offset) { return (offset + 3) & ~size_t{3}; }

// One node of a VS_VERSIONINFO block, every part checked to lie within its parent.
struct VersionNode {
  size_t end = 0;
  std::u16string key;
  uint16_t type = 0;
  size_t value = 0;
  size_t valueBytes = 0;
  uint16_t valueLength = 0;  // characters (with the zero) for a text, else bytes
  size_t children = 0;
};

bool ReadVersionNode(const uint8_t* block, size_t offset, size_t limit, VersionNode& node) {
  if (offset > limit || limit - offset < kNodeHeader) return false;
  const uint16_t length = ReadWord(block + offset);
  if (length < kNodeHeader || length > limit - offset) return false;
  node.end = offset + length;
  node.valueLength = ReadWord(block + offset + 2);
  node.type = ReadWord(block + offset + 4);
  if (node.type > 1) return false;
  node.key.clear();
  size_t at = offset + kNodeHeader;
  for (;; at += 2) {
    if (node.end - at < 2) return false;  // no terminating zero inside the node
    const char16_t c = ReadWord(block + at);
    if (c == 0) break;
    node.key.push_back(c);
  }
  node.value = Align4(at + 2);
  node.valueBytes = node.type == 1 ? size_t{node.valueLength} * 2 : node.valueLength;
  if (node.valueBytes > 0 && (node.value > node.end || node.valueBytes > node.end - node.value)) return false;
  if (node.valueBytes == 0) node.value = std::min(node.value, node.end);
  node.children = Align4(node.value + node.valueBytes);
  return true;
}

// Reads RT_VERSION 1 of a module file into `out`. The file is mapped with its static
// initialisers run (they register its resources) but DllMain is not called, as Windows maps
// a file as data to read its version.
bool ReadVersionResource(LPCWSTR path, std::vector<uint8_t>& out) {
  if (path == nullptr) {
    SetLastError(kInvalidParameter);
    return false;
  }
  const std::string file = kola::WideToAnsi(path);
  std::error_code error;
  if (file.empty() || (file.find('/') != std::string::npos && !std::filesystem::exists(file, error))) {
    SetLastError(kFileNotFound);
    return false;
  }
  Loader& loader = TheLoader();
  const std::lock_guard guard(loader.lock);
  void* dl = nullptr;
  HMODULE module = nullptr;
  const std::string program = ProgramPath();
  if (!program.empty() && std::filesystem::equivalent(file, program, error)) {
    module = ProgramModule();
  } else {
    if (RefuseCutFile(file)) return false;
    dl = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (dl == nullptr) {
      NoteLoaderMessage();
      SetLastError(LoadFailure(file.c_str()));
      return false;
    }
    module = ModuleOf(dl);
  }
  bool ok = false;
  if (HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), RT_VERSION)) {
    const auto* entry = reinterpret_cast<const kola::ResourceEntry*>(found);
    // The block's own length must fit the resource, or VerQueryValueW could be led past it.
    if (entry->size >= kNodeHeader && ReadWord(entry->data) >= kNodeHeader && ReadWord(entry->data) <= entry->size) {
      out.assign(entry->data, entry->data + entry->size);
      ok = true;
    } else {
      SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    }
  }
  if (dl) dlclose(dl);
  return ok;
}

}  // namespace

HMODULE LoadLibraryA(const char* path) {
  if (path == nullptr) {
    SetLastError(kInvalidParameter);
    return nullptr;
  }
  if (*path == '\0') {  // dlopen("") would be the program itself
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  if (RefuseCutFile(path)) return nullptr;
  Loader& loader = TheLoader();
  const std::lock_guard guard(loader.lock);
  void* dl = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (dl == nullptr) {
    NoteLoaderMessage();
    SetLastError(LoadFailure(path));
    return nullptr;
  }
  const HMODULE module = ModuleOf(dl);
  if (module == nullptr) {
    dlclose(dl);
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  if (const auto found = loader.modules.find(module); found != loader.modules.end()) {
    dlclose(dl);  // the table's reference keeps it
    ++found->second.count;
    return module;
  }
  const link_map* map = LinkMapOf(dl);
  loader.modules.emplace(module, LoadedModule{dl, 1, Absolute(map && map->l_name && *map->l_name ? map->l_name : path)});
  if (const DllMainFunction main = DllMainOf(dl, module); main && !main(module, DLL_PROCESS_ATTACH, nullptr)) {
    loader.modules.erase(module);
    dlclose(dl);
    SetLastError(ERROR_DLL_INIT_FAILED);
    return nullptr;
  }
  return module;
}

HMODULE LoadLibraryW(LPCWSTR path) {
  if (path == nullptr) {
    SetLastError(kInvalidParameter);
    return nullptr;
  }
  return LoadLibraryA(kola::WideToAnsi(path).c_str());
}

BOOL FreeLibrary(HMODULE module) {
  Loader& loader = TheLoader();
  const std::lock_guard guard(loader.lock);
  const auto found = module ? loader.modules.find(module) : loader.modules.end();
  if (found == loader.modules.end()) {
    if (module != nullptr && ModuleAt(module) == module) return TRUE;  // linked in: stays
    SetLastError(kInvalidHandle);
    return FALSE;
  }
  if (--found->second.count > 0) return TRUE;
  void* dl = found->second.dl;
  if (const DllMainFunction main = DllMainOf(dl, module)) main(module, DLL_PROCESS_DETACH, nullptr);
  loader.modules.erase(module);
  dlclose(dl);
  return TRUE;
}

FARPROC GetProcAddress(HMODULE module, const char* name) {
  if (name == nullptr || IsIntResource(reinterpret_cast<LPCWSTR>(name))) {  // no ordinals here
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  if (module == nullptr) module = ProgramModule();
  Loader& loader = TheLoader();
  const std::lock_guard guard(loader.lock);
  const auto found = loader.modules.find(module);
  const bool listed = found != loader.modules.end();
  void* dl = listed ? found->second.dl : OpenLoaded(module);
  if (dl == nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  void* symbol = OwnSymbol(dl, module, name);
  if (!listed) dlclose(dl);
  if (symbol == nullptr) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  FARPROC function = nullptr;
  std::memcpy(&function, &symbol, sizeof function);
  return function;
}

HMODULE GetModuleHandleW(LPCWSTR name) {
  if (name == nullptr) return ProgramModule();
  const std::string path = kola::WideToAnsi(name);
  void* dl = path.empty() ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  HMODULE module = ModuleOf(dl);
  if (dl) dlclose(dl);
  if (module == nullptr && !path.empty() && path.find('/') == std::string::npos) module = ModuleNamed(path);
  if (module == nullptr) SetLastError(ERROR_MOD_NOT_FOUND);
  return module;
}

BOOL GetModuleHandleExW(DWORD flags, LPCWSTR name, HMODULE* module) {
  constexpr DWORD kKnown = GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS;
  if (module == nullptr || (flags & ~kKnown) != 0) {
    SetLastError(kInvalidParameter);
    return FALSE;
  }
  *module = nullptr;
  const HMODULE found = (flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) ? ModuleAt(name) : GetModuleHandleW(name);
  if (found == nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  if ((flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT) == 0) {
    Loader& loader = TheLoader();
    const std::lock_guard guard(loader.lock);
    if (const auto entry = loader.modules.find(found); entry != loader.modules.end()) ++entry->second.count;
  }
  *module = found;
  return TRUE;
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
  const std::optional<std::string> path = ModulePath(module ? module : ProgramModule());
  if (!path || path->empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  if (buffer == nullptr || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER_CODE);
    return 0;
  }
  const std::u16string wide = kola::AnsiToWide(*path);
  if (wide.size() < size) {
    std::copy(wide.begin(), wide.end(), buffer);
    buffer[wide.size()] = 0;
    return static_cast<DWORD>(wide.size());
  }
  std::copy_n(wide.begin(), size - 1, buffer);
  buffer[size - 1] = 0;
  SetLastError(ERROR_INSUFFICIENT_BUFFER_CODE);
  return size;
}

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
  if (module == nullptr) module = ProgramModule();
  const Key typeKey = KeyOf(type);
  const Key nameKey = KeyOf(name);
  Resources& resources = TheResources();
  const std::lock_guard guard(resources.lock);
  const auto found = resources.tables.find(module);
  if (found == resources.tables.end()) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  bool typeSeen = false;
  for (const kola::ResourceTable* table : found->second) {
    for (size_t i = 0; i < table->count; ++i) {
      const kola::ResourceEntry& entry = table->entries[i];
      if (!Matches(typeKey, entry.typeName, entry.typeId)) continue;
      typeSeen = true;
      if (Matches(nameKey, entry.name, entry.nameId)) {
        return reinterpret_cast<HRSRC>(const_cast<kola::ResourceEntry*>(&entry));
      }
    }
  }
  SetLastError(typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
  return nullptr;
}

HGLOBAL LoadResource(HMODULE, HRSRC resource) {
  const kola::ResourceEntry* entry = KnownEntry(resource);
  if (entry == nullptr) {
    SetLastError(kInvalidHandle);
    return nullptr;
  }
  // Resource data is read-only, as Windows maps it.
  return const_cast<uint8_t*>(entry->data);
}

void* LockResource(HGLOBAL data) { return data; }

DWORD SizeofResource(HMODULE, HRSRC resource) {
  const kola::ResourceEntry* entry = KnownEntry(resource);
  if (entry == nullptr) {
    SetLastError(kInvalidHandle);
    return 0;
  }
  return entry->size;
}

int LoadStringW(HMODULE module, UINT id, LPWSTR buffer, int size) {
  if (buffer == nullptr || size < 0) {
    SetLastError(kInvalidParameter);
    return 0;
  }
  if (size > 0) buffer[0] = 0;
  if (id > 0xFFFF) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
  }
  // Strings are stored sixteen to a block, block id / 16 + 1, each prefixed by its length.
  const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id / 16 + 1), RT_STRING);
  const kola::ResourceEntry* entry = KnownEntry(found);
  if (entry == nullptr) return 0;
  size_t at = 0;
  for (UINT index = 0;; ++index) {
    if (entry->size - at < 2) {
      SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
      return 0;
    }
    const uint16_t length = ReadWord(entry->data + at);
    at += 2;
    if (size_t{length} * 2 > entry->size - at) {
      SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
      return 0;
    }
    if (index == id % 16) {
      if (length == 0) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return 0;
      }
      const auto* text = reinterpret_cast<const char16_t*>(entry->data + at);
      if (size == 0) {
        std::memcpy(buffer, &text, sizeof text);  // `buffer` is really where a pointer goes
        return length;
      }
      const int copied = std::min<int>(length, size - 1);
      std::memcpy(buffer, text, static_cast<size_t>(copied) * 2);
      buffer[copied] = 0;
      return copied;
    }
    at += size_t{length} * 2;
  }
}

DWORD GetFileVersionInfoSizeW(LPCWSTR path, DWORD* handle) {
  if (handle) *handle = 0;
  std::vector<uint8_t> block;
  if (!ReadVersionResource(path, block)) return 0;
  return static_cast<DWORD>(block.size());
}

BOOL GetFileVersionInfoW(LPCWSTR path, DWORD, DWORD size, void* data) {
  if (data == nullptr) {
    SetLastError(kInvalidParameter);
    return FALSE;
  }
  std::vector<uint8_t> block;
  if (!ReadVersionResource(path, block)) return FALSE;
  // A cut copy would still claim its full length to VerQueryValueW: refuse it instead.
  if (block.size() > size) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER_CODE);
    return FALSE;
  }
  std::memcpy(data, block.data(), block.size());
  return TRUE;
}

BOOL VerQueryValueW(const void* block, LPCWSTR subBlock, void** buffer, UINT* length) {
  if (buffer) *buffer = nullptr;
  if (length) *length = 0;
  if (block == nullptr || subBlock == nullptr || buffer == nullptr || length == nullptr) return FALSE;
  const auto* bytes = static_cast<const uint8_t*>(block);
  // The block's end is what its root says; nothing past it is read.
  const size_t limit = ReadWord(bytes);
  VersionNode node;
  if (!ReadVersionNode(bytes, 0, limit, node) || !SameText(node.key, u"VS_VERSION_INFO")) return FALSE;

  const std::u16string_view path(subBlock);
  size_t start = 0;
  bool atRoot = true;
  while (start <= path.size()) {
    const size_t stop = std::min(path.find_first_of(u"\\/", start), path.size());
    const std::u16string_view part = path.substr(start, stop - start);
    start = stop + 1;
    if (part.empty()) continue;
    atRoot = false;
    bool found = false;
    for (size_t at = node.children; Align4(at) < node.end;) {
      VersionNode child;
      if (!ReadVersionNode(bytes, Align4(at), node.end, child)) return FALSE;
      if (SameText(child.key, part)) {
        node = std::move(child);
        found = true;
        break;
      }
      at = child.end;
    }
    if (!found) return FALSE;
  }

  if (atRoot) {
    DWORD signature = 0;
    if (node.valueBytes < sizeof(VS_FIXEDFILEINFO)) return FALSE;
    std::memcpy(&signature, bytes + node.value, sizeof signature);
    if (signature != kFixedSignature) return FALSE;
    *buffer = const_cast<uint8_t*>(bytes + node.value);
    *length = static_cast<UINT>(node.valueBytes);
    return TRUE;
  }
  if (node.type == 1) {
    // A text's length is in characters with its zero; a text without one is not handed out.
    static const char16_t kEmpty[] = u"";
    if (node.valueLength == 0) {
      *buffer = const_cast<char16_t*>(kEmpty);
      return TRUE;
    }
    if (ReadWord(bytes + node.value + node.valueBytes - 2) != 0) return FALSE;
    *buffer = const_cast<uint8_t*>(bytes + node.value);
    *length = node.valueLength;
    return TRUE;
  }
  if (node.valueBytes == 0) return FALSE;
  *buffer = const_cast<uint8_t*>(bytes + node.value);
  *length = static_cast<UINT>(node.valueBytes);
  return TRUE;
}

namespace kola {

std::string LastLoaderMessage() { return t_loaderMessage; }

void RegisterModuleResources(const ResourceTable* table) {
  const HMODULE module = ModuleAt(table);
  if (table == nullptr || module == nullptr) return;
  Resources& resources = TheResources();
  const std::lock_guard guard(resources.lock);
  resources.tables[module].push_back(table);
}

void UnregisterModuleResources(const ResourceTable* table) {
  const HMODULE module = ModuleAt(table);
  if (table == nullptr || module == nullptr) return;
  Resources& resources = TheResources();
  const std::lock_guard guard(resources.lock);
  const auto found = resources.tables.find(module);
  if (found == resources.tables.end()) return;
  std::erase(found->second, table);
  if (found->second.empty()) resources.tables.erase(found);
}

}  // namespace kola
