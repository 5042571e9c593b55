// The registry stand-in: one text file per hive (HKCR.hive, HKCU.hive, HKLM.hive).
//
// The format is UTF-8, one record a line, every line ending in "\n", fields separated by
// one tab:
//
//   kolaBridge registry 1                  header and format version
//   key  <name> <name> ...                 a key, by the names on its path from the hive
//   val  <name> <type> <data>              a value of the key on the closest line above
//                                          (before any key line: of the hive's root)
//
// Types are sz, expand_sz and dword; a dword is written 0x%08X and read as hex (0x...) or
// decimal. A default value has an empty name. Names and string data are escaped so that
// nothing in them can split a line or a field: \\ \t \n \r, and \uXXXX for other control
// characters, DEL and lone surrogates (so any UTF-16 text round-trips, not only valid text).
// Keys are written parents first, children in the order they were created.
//
// Reading is strict, since a hive misread and then saved would lose keys silently: any line
// that does not parse, an unknown type or escape, malformed UTF-8, a raw control character,
// a missing final newline, a duplicate key or value, or a key line whose parent key has not
// appeared above it makes the whole hive ERROR_BADDB, and a damaged hive is never saved over.
#include "platform/win/registry.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/base/alloc_fault.h"
#include "platform/base/case_fold.h"
#include "platform/base/read_file.h"
#include "platform/base/replace_file.h"
#include "platform/base/utf.h"

namespace kola {
enum class Hive : uint8_t { ClassesRoot, CurrentUser, LocalMachine };
}  // namespace kola

struct HKEY__ {
  kola::Hive hive;
  std::vector<std::u16string> path;
};

namespace kola {
namespace {

// Limits as on Windows: they bound what a hand-made or hostile hive file can make us hold.
constexpr size_t kMaxKeyName = 255;
constexpr size_t kMaxValueName = 16383;
constexpr size_t kMaxDepth = 512;
// A hive is small; anything this large is not one of ours and is refused rather than read.
constexpr size_t kMaxHiveBytes = 256u << 20;

constexpr std::string_view kHeader = "kolaBridge registry 1";

struct Value {
  std::u16string name;
  DWORD type = REG_NONE;
  std::u16string text;  // REG_SZ and REG_EXPAND_SZ, without a terminating zero
  DWORD number = 0;     // REG_DWORD
};

struct Key {
  std::u16string name;
  std::vector<Value> values;
  std::vector<std::unique_ptr<Key>> children;

  Key* Child(std::u16string_view n) {
    for (auto& c : children) {
      if (kola::SameAscii(c->name, n)) return c.get();
    }
    return nullptr;
  }
  Value* FindValue(std::u16string_view n) {
    for (auto& v : values) {
      if (kola::SameAscii(v.name, n)) return &v;
    }
    return nullptr;
  }
  bool RemoveChild(const Key* child) {
    for (auto it = children.begin(); it != children.end(); ++it) {
      if (it->get() == child) {
        children.erase(it);
        return true;
      }
    }
    return false;
  }
};

Key* Find(Key& root, const std::vector<std::u16string>& path, size_t count) {
  Key* k = &root;
  for (size_t i = 0; i < count && k; ++i) k = k->Child(path[i]);
  return k;
}

bool ValidKeyName(std::u16string_view name) {
  return !name.empty() && name.size() <= kMaxKeyName && name.find(u'\\') == std::u16string_view::npos &&
         name.find(u'\0') == std::u16string_view::npos;
}

bool ValidValueName(std::u16string_view name) {
  return name.size() <= kMaxValueName && name.find(u'\0') == std::u16string_view::npos;
}

// ---- text escaping ----

using utf::AppendUtf8;

using utf::IsHighSurrogate;
using utf::IsLowSurrogate;

void AppendEscaped(std::string& out, std::u16string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'\\') {
      out += "\\\\";
    } else if (c == u'\t') {
      out += "\\t";
    } else if (c == u'\n') {
      out += "\\n";
    } else if (c == u'\r') {
      out += "\\r";
    } else if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      AppendUtf8(out, 0x10000 + ((char32_t{c} - 0xD800) << 10) + (char32_t{text[i + 1]} - 0xDC00));
      ++i;
    } else if (c < 0x20 || c == 0x7F || IsHighSurrogate(c) || IsLowSurrogate(c)) {
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(c >> shift) & 0xF]);
    } else {
      AppendUtf8(out, c);
    }
  }
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Strict UTF-8 with our escapes; false for anything the writer would never have written.
bool Unescape(std::string_view field, std::u16string& out) {
  out.clear();
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(field[i]); };
  size_t i = 0;
  while (i < field.size()) {
    const unsigned char lead = byte(i);
    if (lead == '\\') {
      if (i + 1 >= field.size()) return false;
      const char e = field[i + 1];
      if (e == '\\') {
        out.push_back(u'\\');
      } else if (e == 't') {
        out.push_back(u'\t');
      } else if (e == 'n') {
        out.push_back(u'\n');
      } else if (e == 'r') {
        out.push_back(u'\r');
      } else if (e == 'u') {
        if (i + 6 > field.size()) return false;
        unsigned value = 0;
        for (size_t k = i + 2; k < i + 6; ++k) {
          const int d = HexDigit(field[k]);
          if (d < 0) return false;
          value = value * 16 + static_cast<unsigned>(d);
        }
        out.push_back(static_cast<char16_t>(value));
        i += 6;
        continue;
      } else {
        return false;
      }
      i += 2;
      continue;
    }
    if (lead < 0x20) return false;
    const utf::Utf8Step step = utf::DecodeUtf8(field, i);
    if (!step.ok) return false;
    utf::AppendUtf16(out, step.c);
    i += step.used;
  }
  return true;
}

// ---- reading and writing hives ----

std::string_view TypeName(DWORD type) {
  switch (type) {
    case REG_SZ:
      return "sz";
    case REG_EXPAND_SZ:
      return "expand_sz";
    default:
      return "dword";
  }
}

bool ParseType(std::string_view name, DWORD& type) {
  if (name == "sz") {
    type = REG_SZ;
  } else if (name == "expand_sz") {
    type = REG_EXPAND_SZ;
  } else if (name == "dword") {
    type = REG_DWORD;
  } else {
    return false;
  }
  return true;
}

bool ParseNumber(std::string_view text, DWORD& value) {
  uint64_t v = 0;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    if (text.size() > 10) return false;
    for (size_t i = 2; i < text.size(); ++i) {
      const int d = HexDigit(text[i]);
      if (d < 0) return false;
      v = v * 16 + static_cast<unsigned>(d);
    }
  } else {
    if (text.empty() || text.size() > 10) return false;
    for (char c : text) {
      if (c < '0' || c > '9') return false;
      v = v * 10 + static_cast<unsigned>(c - '0');
    }
    if (v > 0xFFFFFFFFu) return false;
  }
  value = static_cast<DWORD>(v);
  return true;
}

std::vector<std::string_view> SplitTabs(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (;;) {
    const size_t tab = line.find('\t', start);
    if (tab == std::string_view::npos) {
      fields.push_back(line.substr(start));
      return fields;
    }
    fields.push_back(line.substr(start, tab - start));
    start = tab + 1;
  }
}

bool ParseHive(std::string_view text, Key& root) {
  if (text.empty() || text.back() != '\n') return false;
  size_t pos = text.find('\n');
  if (text.substr(0, pos) != kHeader) return false;
  ++pos;
  Key* current = &root;
  std::vector<std::u16string> path;
  while (pos < text.size()) {
    const size_t end = text.find('\n', pos);
    const std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    const std::vector<std::string_view> fields = SplitTabs(line);
    if (fields[0] == "key") {
      if (fields.size() < 2 || fields.size() - 1 > kMaxDepth) return false;
      path.resize(fields.size() - 1);
      for (size_t i = 1; i < fields.size(); ++i) {
        if (!Unescape(fields[i], path[i - 1]) || !ValidKeyName(path[i - 1])) return false;
      }
      Key* parent = Find(root, path, path.size() - 1);
      if (!parent || parent->Child(path.back())) return false;
      auto child = std::make_unique<Key>();
      child->name = path.back();
      current = child.get();
      parent->children.push_back(std::move(child));
    } else if (fields[0] == "val") {
      if (fields.size() != 4) return false;
      Value v;
      if (!Unescape(fields[1], v.name) || !ValidValueName(v.name)) return false;
      if (!ParseType(fields[2], v.type)) return false;
      if (v.type == REG_DWORD) {
        if (!ParseNumber(fields[3], v.number)) return false;
      } else if (!Unescape(fields[3], v.text)) {
        return false;
      }
      if (current->FindValue(v.name)) return false;
      current->values.push_back(std::move(v));
    } else {
      return false;
    }
  }
  return true;
}

void WriteValues(std::string& out, const Key& key) {
  for (const Value& v : key.values) {
    out += "val\t";
    AppendEscaped(out, v.name);
    out += '\t';
    out += TypeName(v.type);
    out += '\t';
    if (v.type == REG_DWORD) {
      char number[16];
      std::snprintf(number, sizeof number, "0x%08X", static_cast<unsigned>(v.number));
      out += number;
    } else {
      AppendEscaped(out, v.text);
    }
    out += '\n';
  }
}

void WriteKeys(std::string& out, const Key& key, std::vector<const Key*>& path) {
  for (const auto& child : key.children) {
    path.push_back(child.get());
    out += "key";
    for (const Key* k : path) {
      out += '\t';
      AppendEscaped(out, k->name);
    }
    out += '\n';
    WriteValues(out, *child);
    WriteKeys(out, *child, path);
    path.pop_back();
  }
}

std::string FormatHive(const Key& root) {
  std::string out(kHeader);
  out += '\n';
  WriteValues(out, root);
  std::vector<const Key*> path;
  WriteKeys(out, root, path);
  return out;
}

std::filesystem::path HivePath(Hive hive) {
  const char* file = hive == Hive::ClassesRoot ? "HKCR.hive" : hive == Hive::CurrentUser ? "HKCU.hive" : "HKLM.hive";
  return std::filesystem::path(RegistryFolder()) / file;
}

LSTATUS LoadHive(Hive hive, Key& root) {
  const std::string path = HivePath(hive).string();
  // Sized as it is opened and read no further than a hive may be, so a huge file is refused
  // without being held, one swapped in under the name too.
  std::string text;
  bool openFailed = false;
  const int error = ReadWholeFile(path, text, /*regularOnly=*/true, &openFailed, kMaxHiveBytes);
  if (openFailed) {
    if (error == ENOENT || error == ENOTDIR) return ERROR_SUCCESS;  // no hive yet: an empty one
    return error == EACCES ? ERROR_ACCESS_DENIED : ERROR_BADDB;
  }
  if (error != 0 || !ParseHive(text, root)) return ERROR_BADDB;
  return ERROR_SUCCESS;
}

// The whole hive goes to a new file beside the old one, which replaces it only once
// complete, so readers see the old hive or the new one and never a part of either.
LSTATUS SaveHive(Hive hive, const Key& root) {
  const std::string text = FormatHive(root);
  const std::filesystem::path path = HivePath(hive);
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return ERROR_CANTWRITE;
  std::string reason;
  return ReplaceFileWith(path.string(), text, reason) ? ERROR_SUCCESS : ERROR_CANTWRITE;
}

// ---- handles ----

std::mutex& RegistryMutex() {
  static std::mutex mutex;
  return mutex;
}

// Handles handed out and not yet closed: a handle is looked up here before it is used, so a
// stale or made-up one is refused instead of being read.
std::unordered_set<const HKEY__*>& LiveHandles() {
  static auto* handles = new std::unordered_set<const HKEY__*>;
  return *handles;
}

bool PredefinedHive(HKEY key, Hive& hive) {
  if (key == HKEY_CLASSES_ROOT) {
    hive = Hive::ClassesRoot;
  } else if (key == HKEY_CURRENT_USER) {
    hive = Hive::CurrentUser;
  } else if (key == HKEY_LOCAL_MACHINE) {
    hive = Hive::LocalMachine;
  } else {
    return false;
  }
  return true;
}

// A subkey path as names. Empty or null is the key itself; one trailing separator is
// tolerated, an empty name elsewhere is not.
LSTATUS SplitPath(LPCOLESTR subKey, std::vector<std::u16string>& names) {
  names.clear();
  if (!subKey || !*subKey) return ERROR_SUCCESS;
  std::u16string_view rest(subKey);
  if (rest.back() == u'\\') rest.remove_suffix(1);
  for (;;) {
    const size_t sep = rest.find(u'\\');
    const std::u16string_view name = rest.substr(0, sep);
    if (!ValidKeyName(name)) return ERROR_INVALID_PARAMETER;
    names.emplace_back(name);
    if (sep == std::u16string_view::npos) break;
    rest.remove_prefix(sep + 1);
  }
  return ERROR_SUCCESS;
}

// One call's view of the registry: the hive as read now and the key the handle names.
struct Session {
  Hive hive = Hive::ClassesRoot;
  std::vector<std::u16string> path;
  Key root;
  Key* key = nullptr;

  LSTATUS Begin(HKEY handle) {
    if (!HandleHive(handle)) return ERROR_INVALID_HANDLE;
    if (const LSTATUS status = LoadHive(hive, root)) return status;
    key = Find(root, path, path.size());
    return key ? ERROR_SUCCESS : ERROR_KEY_DELETED;
  }
  // Begin for a call that may save: other processes' changes to the hive wait until this
  // one's read, change and save are done, so neither loses the other's. A lock that cannot
  // be taken (the folder takes no new file, or a symlink or a folder is at the lock's name)
  // does not stop a call that saves nothing, but fails any save: a change made without the
  // lock could undo a change made at once by another process.
  LSTATUS BeginChange(HKEY handle) {
    if (!HandleHive(handle)) return ERROR_INVALID_HANDLE;
    const std::filesystem::path file = HivePath(hive);
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    std::string reason;
    if (ec) {
      lockStatus = ERROR_CANTWRITE;
    } else if (!lock.Lock(file.string(), reason)) {
      lockStatus = ERROR_ACCESS_DENIED;
    }
    return Begin(handle);
  }
  LSTATUS Save() const { return lockStatus != ERROR_SUCCESS ? lockStatus : SaveHive(hive, root); }

 private:
  FileLock lock;
  LSTATUS lockStatus = ERROR_SUCCESS;

  bool HandleHive(HKEY handle) {
    if (!PredefinedHive(handle, hive)) {
      if (!handle || !LiveHandles().count(handle)) return false;
      hive = handle->hive;
      path = handle->path;
    }
    return true;
  }
};

LSTATUS MakeHandle(const Session& s, const std::vector<std::u16string>& names, HKEY* result) {
  if (AllocationShouldFail()) return ERROR_OUTOFMEMORY;
  auto handle = std::make_unique<HKEY__>();
  handle->hive = s.hive;
  handle->path = s.path;
  handle->path.insert(handle->path.end(), names.begin(), names.end());
  LiveHandles().insert(handle.get());
  *result = handle.release();
  return ERROR_SUCCESS;
}

void DropHandle(HKEY handle) {
  LiveHandles().erase(handle);
  delete handle;
}

// Every entry point runs under one lock (a call reads, changes and saves a hive as a whole)
// and turns an allocation failure into its code rather than letting it cross the API.
template <class Body>
LSTATUS UnderLock(Body&& body) {
  try {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    return body();
  } catch (const std::bad_alloc&) {
    return ERROR_OUTOFMEMORY;
  } catch (const std::length_error&) {
    return ERROR_OUTOFMEMORY;
  }
}

}  // namespace

std::string RegistryFolder() {
  const char* dir = std::getenv("KOLA_REGISTRY_DIR");
  if (dir && *dir) return dir;
  const char* data = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is invalid and ignored, as the XDG rules say.
  if (data && *data == '/') return std::string(data) + "/kolaBridge/registry";
  std::string home;
  if (const char* env = std::getenv("HOME"); env && *env) {
    home = env;
  } else {
    // No HOME (a service, a stripped environment): the account's home, as the shell would.
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir) {
      home = found->pw_dir;
    }
  }
  return home + "/.local/share/kolaBridge/registry";
}

std::string HiveFile(HKEY key) {
  Hive hive;
  return PredefinedHive(key, hive) ? HivePath(hive).string() : std::string();
}

}  // namespace kola

using kola::UnderLock;
using kola::Session;

LSTATUS RegCreateKeyExW(HKEY key, LPCOLESTR subKey, DWORD reserved, LPOLESTR /*keyClass*/, DWORD options,
                        REGSAM /*access*/, void* /*security*/, HKEY* result, DWORD* disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  if (reserved != 0 || options != REG_OPTION_NON_VOLATILE) return ERROR_INVALID_PARAMETER;
  return UnderLock([&]() -> LSTATUS {
    std::vector<std::u16string> names;
    if (const LSTATUS status = kola::SplitPath(subKey, names)) return status;
    Session s;
    if (const LSTATUS status = s.BeginChange(key)) return status;
    if (s.path.size() + names.size() > kola::kMaxDepth) return ERROR_INVALID_PARAMETER;
    bool created = false;
    kola::Key* k = s.key;
    for (std::u16string& name : names) {
      kola::Key* child = k->Child(name);
      if (!child) {
        auto fresh = std::make_unique<kola::Key>();
        fresh->name = name;
        child = fresh.get();
        k->children.push_back(std::move(fresh));
        created = true;
      }
      name = child->name;  // the handle keeps the spelling the key already has
      k = child;
    }
    HKEY handle = nullptr;
    if (const LSTATUS status = kola::MakeHandle(s, names, &handle)) return status;
    if (created) {
      if (const LSTATUS status = s.Save()) {
        kola::DropHandle(handle);
        return status;
      }
    }
    *result = handle;
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
  });
}

LSTATUS RegOpenKeyExW(HKEY key, LPCOLESTR subKey, DWORD options, REGSAM /*access*/, HKEY* result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  if (options != 0) return ERROR_INVALID_PARAMETER;
  return UnderLock([&]() -> LSTATUS {
    std::vector<std::u16string> names;
    if (const LSTATUS status = kola::SplitPath(subKey, names)) return status;
    Session s;
    if (const LSTATUS status = s.Begin(key)) return status;
    kola::Key* k = s.key;
    for (std::u16string& name : names) {
      k = k->Child(name);
      if (!k) return ERROR_FILE_NOT_FOUND;
      name = k->name;
    }
    return kola::MakeHandle(s, names, result);
  });
}

LSTATUS RegSetValueExW(HKEY key, LPCOLESTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size) {
  if (reserved != 0 || (!data && size != 0)) return ERROR_INVALID_PARAMETER;
  kola::Value v;
  if (name) v.name = name;
  if (!kola::ValidValueName(v.name)) return ERROR_INVALID_PARAMETER;
  v.type = type;
  if (type == REG_DWORD) {
    if (size != sizeof(DWORD)) return ERROR_INVALID_PARAMETER;
    std::memcpy(&v.number, data, sizeof(DWORD));
  } else if (type == REG_SZ || type == REG_EXPAND_SZ) {
    if (size % sizeof(char16_t) != 0) return ERROR_INVALID_PARAMETER;
    try {
      v.text.resize(size / sizeof(char16_t));
    } catch (const std::bad_alloc&) {
      return ERROR_OUTOFMEMORY;
    }
    if (size != 0) std::memcpy(v.text.data(), data, size);
    if (!v.text.empty() && v.text.back() == u'\0') v.text.pop_back();
  } else {
    return ERROR_INVALID_PARAMETER;
  }
  return UnderLock([&]() -> LSTATUS {
    Session s;
    if (const LSTATUS status = s.BeginChange(key)) return status;
    if (kola::Value* existing = s.key->FindValue(v.name)) {
      v.name = existing->name;
      *existing = std::move(v);
    } else {
      s.key->values.push_back(std::move(v));
    }
    return s.Save();
  });
}

LSTATUS RegQueryValueExW(HKEY key, LPCOLESTR name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size) {
  if (reserved || (data && !size)) return ERROR_INVALID_PARAMETER;
  return UnderLock([&]() -> LSTATUS {
    Session s;
    if (const LSTATUS status = s.Begin(key)) return status;
    const kola::Value* v = s.key->FindValue(name ? std::u16string_view(name) : std::u16string_view());
    if (!v) return ERROR_FILE_NOT_FOUND;
    if (type) *type = v->type;
    // A hive is capped well below 4 GiB, so the size always fits a DWORD.
    const DWORD needed = v->type == REG_DWORD ? DWORD{sizeof(DWORD)}
                                              : static_cast<DWORD>((v->text.size() + 1) * sizeof(char16_t));
    if (!data) {
      if (size) *size = needed;
      return ERROR_SUCCESS;
    }
    if (*size < needed) {
      *size = needed;
      return ERROR_MORE_DATA;
    }
    if (v->type == REG_DWORD) {
      std::memcpy(data, &v->number, sizeof(DWORD));
    } else {
      std::memcpy(data, v->text.data(), v->text.size() * sizeof(char16_t));
      std::memset(data + v->text.size() * sizeof(char16_t), 0, sizeof(char16_t));
    }
    *size = needed;
    return ERROR_SUCCESS;
  });
}

LSTATUS RegDeleteKeyW(HKEY key, LPCOLESTR subKey) {
  if (!subKey) return ERROR_INVALID_PARAMETER;
  return UnderLock([&]() -> LSTATUS {
    std::vector<std::u16string> names;
    if (const LSTATUS status = kola::SplitPath(subKey, names)) return status;
    Session s;
    if (const LSTATUS status = s.BeginChange(key)) return status;
    names.insert(names.begin(), s.path.begin(), s.path.end());
    if (names.empty()) return ERROR_ACCESS_DENIED;  // a hive's root cannot go
    kola::Key* target = kola::Find(s.root, names, names.size());
    if (!target) return ERROR_FILE_NOT_FOUND;
    if (!target->children.empty()) return ERROR_ACCESS_DENIED;
    kola::Find(s.root, names, names.size() - 1)->RemoveChild(target);
    return s.Save();
  });
}

LSTATUS RegDeleteTreeW(HKEY key, LPCOLESTR subKey) {
  return UnderLock([&]() -> LSTATUS {
    std::vector<std::u16string> names;
    if (const LSTATUS status = kola::SplitPath(subKey, names)) return status;
    Session s;
    if (const LSTATUS status = s.BeginChange(key)) return status;
    if (names.empty()) {
      if (s.key->children.empty() && s.key->values.empty()) return ERROR_SUCCESS;
      s.key->children.clear();
      s.key->values.clear();
      return s.Save();
    }
    kola::Key* parent = kola::Find(*s.key, names, names.size() - 1);
    kola::Key* target = parent ? parent->Child(names.back()) : nullptr;
    if (!target) return ERROR_FILE_NOT_FOUND;
    parent->RemoveChild(target);
    return s.Save();
  });
}

LSTATUS RegDeleteValueW(HKEY key, LPCOLESTR name) {
  return UnderLock([&]() -> LSTATUS {
    Session s;
    if (const LSTATUS status = s.BeginChange(key)) return status;
    const kola::Value* v = s.key->FindValue(name ? std::u16string_view(name) : std::u16string_view());
    if (!v) return ERROR_FILE_NOT_FOUND;
    s.key->values.erase(s.key->values.begin() + (v - s.key->values.data()));
    return s.Save();
  });
}

LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPOLESTR name, DWORD* nameLength, DWORD* reserved, LPOLESTR keyClass,
                      DWORD* classLength, void* /*lastWriteTime*/) {
  if (!name || !nameLength || reserved) return ERROR_INVALID_PARAMETER;
  return UnderLock([&]() -> LSTATUS {
    Session s;
    if (const LSTATUS status = s.Begin(key)) return status;
    if (index >= s.key->children.size()) return ERROR_NO_MORE_ITEMS;
    const std::u16string& found = s.key->children[index]->name;
    const DWORD length = static_cast<DWORD>(found.size());
    if (*nameLength <= length) {
      *nameLength = length + 1;
      return ERROR_MORE_DATA;
    }
    std::memcpy(name, found.data(), found.size() * sizeof(char16_t));
    name[length] = 0;
    *nameLength = length;
    if (keyClass && classLength && *classLength > 0) keyClass[0] = 0;
    if (classLength) *classLength = 0;
    return ERROR_SUCCESS;
  });
}

LSTATUS RegQueryInfoKeyCounts(HKEY key, DWORD* subKeys, DWORD* values) {
  return UnderLock([&]() -> LSTATUS {
    Session s;
    if (const LSTATUS status = s.Begin(key)) return status;
    if (subKeys) *subKeys = static_cast<DWORD>(s.key->children.size());
    if (values) *values = static_cast<DWORD>(s.key->values.size());
    return ERROR_SUCCESS;
  });
}

LSTATUS RegCloseKey(HKEY key) {
  kola::Hive hive;
  if (kola::PredefinedHive(key, hive)) return ERROR_SUCCESS;
  return UnderLock([&]() -> LSTATUS {
    if (!key || !kola::LiveHandles().count(key)) return ERROR_INVALID_HANDLE;
    kola::DropHandle(key);
    return ERROR_SUCCESS;
  });
}
