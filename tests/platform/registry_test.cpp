/*
 * Exercises the registry API that this platform emulates with hive files, one file per predefined
 * root, inside the folder named by KOLA_REGISTRY_DIR. Tests make the Win32-style calls, then
 * inspect results and raw files through the fixture helpers. They cover case-insensitive paths
 * that keep their first spelling, subkeys in creation order, buffer-size rules, value types,
 * deleted and bad handles, and the hive's line format. Every call rereads the hive, and a change
 * is made under a lock file and replaces the hive whole. Failed, refused or concurrent writes
 * therefore leave either the old file or every change. Damaged hives are refused with ERROR_BADDB
 * and never overwritten.
 */
#include "platform/win/registry.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>

#include "platform/base/alloc_fault.h"
#include "tests/platform/registry_fixture.h"
#include "tests/support/process.h"

namespace {

using Registry = kola_test::RegistryFolderTest;

// Closes a key at the end of a scope.
struct Key {
  // Copying is deleted so one handle is never closed twice; a test that closes h itself clears it
  // first.
  HKEY h = nullptr;
  Key() = default;
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  // h stays null after a failed open or create, so there is nothing to close.
  ~Key() {
    if (h) RegCloseKey(h);
  }
};

// disposition, when given, reports whether the key was newly created or already existed.
LSTATUS Create(HKEY parent, const char16_t* path, Key& key, DWORD* disposition = nullptr) {
  return RegCreateKeyExW(parent, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key.h,
                         disposition);
}

// Writes the text without a terminating zero. The size is in bytes, two per char, and type lets
// REG_EXPAND_SZ use the same path.
LSTATUS SetString(HKEY key, const char16_t* name, std::u16string_view text, DWORD type = REG_SZ) {
  return RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(text.data()),
                        static_cast<DWORD>(text.size() * sizeof(char16_t)));
}

LSTATUS SetNumber(HKEY key, const char16_t* name, DWORD value) {
  return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

// Counts newline bytes, which equals the number of records in a hive file, header included.
size_t Lines(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

TEST_F(Registry, CreatesOpensAndDeletesKeysWithoutRegardToCase) {
  Key bridge;
  DWORD disposition = 0;
  ASSERT_EQ(Create(HKEY_CURRENT_USER, u"Software\\Kola\\Bridge", bridge, &disposition), ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);

  Key again;
  // A different spelling with a trailing backslash opens the same key.
  ASSERT_EQ(Create(HKEY_CURRENT_USER, u"SOFTWARE\\kola\\bridge\\", again, &disposition), ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);

  // A second spelling opens the same keys and keeps the first spelling.
  Key other;
  // Other is created through the spellings "software" and "KOLA", yet the listing below still
  // shows Software and Kola as first made.
  ASSERT_EQ(Create(HKEY_CURRENT_USER, u"software\\KOLA\\Other", other), ERROR_SUCCESS);
  Key kola;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Kola", 0, KEY_READ, &kola.h), ERROR_SUCCESS);
  EXPECT_EQ(Registry::SubKeys(kola.h), (std::vector<std::u16string>{u"Bridge", u"Other"}));
  EXPECT_EQ(Registry::SubKeys(HKEY_CURRENT_USER), (std::vector<std::u16string>{u"Software"}));

  // '/' is part of a name, not a separator.
  Key slash;
  ASSERT_EQ(Create(kola.h, u"a/b", slash), ERROR_SUCCESS);
  EXPECT_EQ(Registry::SubKeys(kola.h), (std::vector<std::u16string>{u"Bridge", u"Other", u"a/b"}));

  // Each hive is its own file.
  EXPECT_FALSE(Registry::KeyExists(HKEY_LOCAL_MACHINE, u"Software"));
  EXPECT_FALSE(Registry::KeyExists(HKEY_CLASSES_ROOT, u"Software"));
  // Only HKCU was written, so only its file exists; reading other hives creates no file.
  EXPECT_EQ(FolderEntries(), std::set<std::string>{"HKCU.hive"});

  Key missing;
  // A failed open reports the missing key and leaves the out handle null.
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Nothing", 0, KEY_READ, &missing.h), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(missing.h, nullptr);

  EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"software\\kola\\OTHER"), ERROR_SUCCESS);
  // Other was already removed through another spelling just above.
  EXPECT_EQ(RegDeleteKeyW(kola.h, u"Other"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteKeyW(kola.h, u"a/b"), ERROR_SUCCESS);
  EXPECT_EQ(Registry::SubKeys(kola.h), (std::vector<std::u16string>{u"Bridge"}));
}

TEST_F(Registry, SubkeysAreEnumeratedInCreationOrderWithBufferSizes) {
  Key root;
  ASSERT_EQ(Create(HKEY_CLASSES_ROOT, u"Order", root), ERROR_SUCCESS);
  // Created out of alphabetical order, to show the listing follows creation order rather than
  // sorting.
  for (const char16_t* name : {u"zeta", u"Alpha", u"mid"}) {
    Key k;
    ASSERT_EQ(Create(root.h, name, k), ERROR_SUCCESS);
  }
  EXPECT_EQ(Registry::SubKeys(root.h), (std::vector<std::u16string>{u"zeta", u"Alpha", u"mid"}));

  char16_t name[8];
  DWORD length = 5;  // "Alpha" needs 6 with its zero
  // A buffer that is too small reports ERROR_MORE_DATA and sets length to the size needed.
  EXPECT_EQ(RegEnumKeyExW(root.h, 1, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  EXPECT_EQ(length, 6u);
  // Retrying with the returned 6 succeeds and gives back 5, the name's length without its zero.
  EXPECT_EQ(RegEnumKeyExW(root.h, 1, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(length, 5u);
  EXPECT_EQ(std::u16string_view(name), u"Alpha");
  length = 8;
  // Index 3 is one past the three subkeys.
  EXPECT_EQ(RegEnumKeyExW(root.h, 3, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

  DWORD subKeys = 0;
  // values starts at a non-zero number to prove the call overwrites it with 0.
  DWORD values = 9;
  EXPECT_EQ(RegQueryInfoKeyCounts(root.h, &subKeys, &values), ERROR_SUCCESS);
  EXPECT_EQ(subKeys, 3u);
  EXPECT_EQ(values, 0u);
}

TEST_F(Registry, ValuesOfEachTypeAndTheDefaultValue) {
  Key key;
  ASSERT_EQ(Create(HKEY_CURRENT_USER, u"Values", key), ERROR_SUCCESS);
  ASSERT_EQ(SetString(key.h, u"Name", u"kolaBridge"), ERROR_SUCCESS);  // given without its zero
  // The passed length of 9 includes the terminating zero, and the next query shows it is not
  // stored twice.
  ASSERT_EQ(SetString(key.h, u"Path", std::u16string_view(u"%HOME%\\x", 9), REG_EXPAND_SZ), ERROR_SUCCESS);
  ASSERT_EQ(SetNumber(key.h, u"Count", 0xDEADBEEF), ERROR_SUCCESS);
  ASSERT_EQ(SetString(key.h, nullptr, u"default"), ERROR_SUCCESS);

  EXPECT_EQ(Registry::StringAt(key.h, nullptr, u"name"), u"kolaBridge");
  EXPECT_EQ(Registry::NumberAt(key.h, nullptr, u"COUNT"), 0xDEADBEEFu);
  EXPECT_EQ(Registry::StringAt(key.h, nullptr, u""), u"default");  // empty name is the default too
  EXPECT_EQ(Registry::StringAt(key.h, nullptr, nullptr), u"default");

  DWORD type = 0;
  DWORD size = 0;
  ASSERT_EQ(RegQueryValueExW(key.h, u"Path", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_EXPAND_SZ);
  EXPECT_EQ(size, 18u);  // "%HOME%\x" and the zero it was given, stored once

  // Replacing a value may change its type; deleting it makes it missing.
  ASSERT_EQ(SetNumber(key.h, u"Name", 7), ERROR_SUCCESS);
  EXPECT_EQ(Registry::NumberAt(key.h, nullptr, u"Name"), 7u);
  DWORD values = 0;
  EXPECT_EQ(RegQueryInfoKeyCounts(key.h, nullptr, &values), ERROR_SUCCESS);
  EXPECT_EQ(values, 4u);
  // Value names match without regard to case, so the second delete finds nothing.
  EXPECT_EQ(RegDeleteValueW(key.h, u"NAME"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueW(key.h, u"Name"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegQueryValueExW(key.h, u"Name", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
  // A null value name deletes the default value.
  EXPECT_EQ(RegDeleteValueW(key.h, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueExW(key.h, nullptr, nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);

  // A key's values go with it.
  ASSERT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"Values"), ERROR_SUCCESS);
  Key fresh;
  ASSERT_EQ(Create(HKEY_CURRENT_USER, u"Values", fresh), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryInfoKeyCounts(fresh.h, nullptr, &values), ERROR_SUCCESS);
  EXPECT_EQ(values, 0u);
}

TEST_F(Registry, QueriesReportTheSizeNeededAndNeverOverrunTheBuffer) {
  Key key;
  ASSERT_EQ(Create(HKEY_CURRENT_USER, u"Sizes", key), ERROR_SUCCESS);
  // sizeof includes the zero, so the stored value is 8 bytes.
  const char16_t withZero[] = u"abc";
  ASSERT_EQ(RegSetValueExW(key.h, u"s", 0, REG_SZ, reinterpret_cast<const BYTE*>(withZero), sizeof withZero),
            ERROR_SUCCESS);
  ASSERT_EQ(SetNumber(key.h, u"d", 42), ERROR_SUCCESS);

  DWORD type = 0;
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(key.h, u"s", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 8u);

  BYTE buffer[16];
  std::memset(buffer, 0xAB, sizeof buffer);
  // One byte too short: the call fails and reports 8, and the 0xAB fill shows that no byte was
  // written.
  size = 7;
  EXPECT_EQ(RegQueryValueExW(key.h, u"s", nullptr, &type, buffer, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(buffer[0], 0xAB);
  size = sizeof buffer;
  EXPECT_EQ(RegQueryValueExW(key.h, u"s", nullptr, &type, buffer, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(std::memcmp(buffer, withZero, sizeof withZero), 0);
  // The byte just after the data is still the fill, so the copy did not overrun.
  EXPECT_EQ(buffer[8], 0xAB);

  size = 3;
  // A DWORD needs 4 bytes, so 3 is refused and the size needed is reported.
  EXPECT_EQ(RegQueryValueExW(key.h, u"d", nullptr, &type, buffer, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(RegQueryValueExW(key.h, u"d", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);  // just "is it there"
  // A data buffer given without a size pointer is refused.
  EXPECT_EQ(RegQueryValueExW(key.h, u"d", nullptr, &type, buffer, nullptr), ERROR_INVALID_PARAMETER);

  // An empty string is stored and comes back as a lone zero.
  ASSERT_EQ(RegSetValueExW(key.h, u"e", 0, REG_SZ, nullptr, 0), ERROR_SUCCESS);
  EXPECT_EQ(Registry::StringAt(key.h, nullptr, u"e"), u"");
}

TEST_F(Registry, BadArgumentsAreRefusedAndWriteNothing) {
  Key key;
  ASSERT_EQ(Create(HKEY_CURRENT_USER, u"Args", key), ERROR_SUCCESS);
  const std::string before = ReadFile(Hive("HKCU.hive"));
  const DWORD number = 1;
  const BYTE* n = reinterpret_cast<const BYTE*>(&number);
  const char16_t odd[] = u"ab";
  // A 256-char name, and a path of 521 components made from "d" plus 520 more "\d", are both
  // refused below.
  const std::u16string longName(256, u'k');
  const std::u16string longPath = [] {
    std::u16string p = u"d";
    for (int i = 0; i < 520; ++i) p += u"\\d";
    return p;
  }();

  // A REG_DWORD must be exactly 4 bytes with data present, types 3 and 7 are refused, and an odd
  // byte count cannot hold whole UTF-16 chars.
  EXPECT_EQ(RegSetValueExW(key.h, u"v", 0, REG_DWORD, n, 3), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegSetValueExW(key.h, u"v", 0, REG_DWORD, n, 8), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegSetValueExW(key.h, u"v", 0, REG_DWORD, nullptr, 4), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegSetValueExW(key.h, u"v", 0, 3 /* binary */, n, 4), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegSetValueExW(key.h, u"v", 0, 7 /* multi-string */, n, 4), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegSetValueExW(key.h, u"v", 0, REG_SZ, reinterpret_cast<const BYTE*>(odd), 3), ERROR_INVALID_PARAMETER);

  // Leading, doubled and lone backslashes would each make an empty name component.
  for (const char16_t* path : {u"\\lead", u"a\\\\b", u"\\", longName.c_str(), longPath.c_str()}) {
    Key k;
    EXPECT_EQ(Create(HKEY_CURRENT_USER, path, k), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(k.h, nullptr);
  }
  EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u""), ERROR_ACCESS_DENIED);  // a hive's root stays
  EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, nullptr), ERROR_INVALID_PARAMETER);
  // None of the refused calls touched the hive file.
  EXPECT_EQ(ReadFile(Hive("HKCU.hive")), before);
}

TEST_F(Registry, KeysWithSubkeysAreDeletedOnlyAsATree) {
  Key leaf;
  ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, u"Tree\\Branch\\Leaf", leaf), ERROR_SUCCESS);
  ASSERT_EQ(SetNumber(leaf.h, u"x", 1), ERROR_SUCCESS);
  // A plain delete of a key that has subkeys is refused with ERROR_ACCESS_DENIED at every level
  // above the leaf.
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Tree"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Tree\\Branch"), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(Registry::KeyExists(HKEY_LOCAL_MACHINE, u"Tree\\Branch\\Leaf"));

  Key tree;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Tree", 0, KEY_ALL_ACCESS, &tree.h), ERROR_SUCCESS);
  ASSERT_EQ(SetNumber(tree.h, u"kept", 1), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteTreeW(tree.h, nullptr), ERROR_SUCCESS);  // empties the key, keeps it
  // Both counts start at 1, so a zero sum proves the call wrote them.
  DWORD subKeys = 1;
  DWORD values = 1;
  EXPECT_EQ(RegQueryInfoKeyCounts(tree.h, &subKeys, &values), ERROR_SUCCESS);
  EXPECT_EQ(subKeys + values, 0u);

  // Builds a new subtree, then deletes it through a lowercase path; Tree itself goes with
  // everything below it.
  ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, u"Tree\\Again\\Deep", leaf), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"tree"), ERROR_SUCCESS);
  EXPECT_FALSE(Registry::KeyExists(HKEY_LOCAL_MACHINE, u"Tree"));
  // A second delete of the gone tree reports it missing.
  EXPECT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"Tree"), ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, HandlesToDeletedKeysAndBadHandlesAreRefused) {
  Key key;
  ASSERT_EQ(Create(HKEY_CURRENT_USER, u"Gone\\Child", key), ERROR_SUCCESS);
  // The handle in key stays open while the key it names is deleted.
  ASSERT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"Gone\\Child"), ERROR_SUCCESS);

  DWORD size = 0;
  Key sub;
  // Every call through a handle to a deleted key returns ERROR_KEY_DELETED, and none creates
  // anything.
  EXPECT_EQ(SetNumber(key.h, u"x", 1), ERROR_KEY_DELETED);
  EXPECT_EQ(RegQueryValueExW(key.h, u"x", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
  EXPECT_EQ(Create(key.h, u"Sub", sub), ERROR_KEY_DELETED);
  EXPECT_EQ(RegOpenKeyExW(key.h, nullptr, 0, KEY_READ, &sub.h), ERROR_KEY_DELETED);
  EXPECT_EQ(RegQueryInfoKeyCounts(key.h, &size, nullptr), ERROR_KEY_DELETED);
  EXPECT_EQ(RegDeleteKeyW(key.h, u""), ERROR_KEY_DELETED);
  EXPECT_FALSE(Registry::KeyExists(HKEY_CURRENT_USER, u"Gone\\Child\\Sub"));  // nothing came back
  // Closing such a handle still succeeds.
  EXPECT_EQ(RegCloseKey(key.h), ERROR_SUCCESS);

  // Closed, null and made-up handles are never read.
  HKEY closed = key.h;
  key.h = nullptr;
  int local = 0;
  // A closed handle, null, a stack address and one PredefinedKey value are each refused by every
  // call, close included.
  for (HKEY bad : {closed, static_cast<HKEY>(nullptr), reinterpret_cast<HKEY>(&local),
                   PredefinedKey(0x80000005u)}) {
    EXPECT_EQ(SetNumber(bad, u"x", 1), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegQueryInfoKeyCounts(bad, &size, nullptr), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(bad), ERROR_INVALID_HANDLE);
  }
  // Closing a predefined root is accepted.
  EXPECT_EQ(RegCloseKey(HKEY_CLASSES_ROOT), ERROR_SUCCESS);

  // A handle remembers more than 32 bits of its address.
  Key opened;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Gone", 0, KEY_READ, &opened.h), ERROR_SUCCESS);
  // Keeps only the low 32 bits of a live handle. When the address needs more bits, that cut-down
  // value must not pass as the live handle.
  HKEY truncated = reinterpret_cast<HKEY>(reinterpret_cast<uintptr_t>(opened.h) & 0xFFFFFFFFu);
  if (truncated != opened.h) {
    EXPECT_EQ(RegQueryInfoKeyCounts(truncated, &size, nullptr), ERROR_INVALID_HANDLE);
  }
}

TEST_F(Registry, EveryCallReadsTheHiveAgain) {
  Key key;
  ASSERT_EQ(Create(HKEY_CURRENT_USER, u"Software\\Kola", key), ERROR_SUCCESS);
  ASSERT_EQ(SetString(key.h, u"Name", u"first"), ERROR_SUCCESS);
  ASSERT_EQ(SetNumber(key.h, u"Count", 42), ERROR_SUCCESS);
  // The hive format is a header line followed by one record per line, fields separated by tabs. A
  // key record holds its full path, its values follow it, and dwords are written as 0x plus eight
  // hex digits, so 42 becomes 0x0000002A.
  EXPECT_EQ(ReadFile(Hive("HKCU.hive")),
            "kolaBridge registry 1\n"
            "key\tSoftware\n"
            "key\tSoftware\tKola\n"
            "val\tName\tsz\tfirst\n"
            "val\tCount\tdword\t0x0000002A\n");

  // Another process changed the file: an open handle sees the new content.
  WriteFile(Hive("HKCU.hive"),
            "kolaBridge registry 1\n"
            "val\tRootValue\tdword\t7\n"
            "key\tSoftware\n"
            "key\tSoftware\tKola\n"
            "val\tName\tsz\tsecond\n"
            "val\t\texpand_sz\t%x%\n"
            "key\tSoftware\tKola\tNew\n");
  // The already-open handle reads the rewritten file: Name changed, Count is gone, and a value
  // before any key line belongs to the root.
  EXPECT_EQ(Registry::StringAt(key.h, nullptr, u"Name"), u"second");
  EXPECT_EQ(Registry::NumberAt(key.h, nullptr, u"Count"), std::nullopt);
  EXPECT_EQ(Registry::NumberAt(HKEY_CURRENT_USER, nullptr, u"RootValue"), 7u);
  EXPECT_EQ(Registry::SubKeys(key.h), std::vector<std::u16string>{u"New"});
  DWORD type = 0;
  // An empty name field is the default value, here with type expand_sz.
  EXPECT_EQ(RegQueryValueExW(key.h, nullptr, nullptr, &type, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_EXPAND_SZ);

  // Removing the file empties the hive, and the handle's key with it.
  std::filesystem::remove(Hive("HKCU.hive"));
  // With the file gone the key no longer exists, so writes through the handle report it deleted.
  EXPECT_EQ(SetNumber(key.h, u"x", 1), ERROR_KEY_DELETED);
}

TEST_F(Registry, FolderComesFromTheEnvironmentAndIsCreatedOnWrite) {
  const std::filesystem::path nested = folder_ / "a" / "b";
  ::setenv("KOLA_REGISTRY_DIR", nested.c_str(), 1);
  // KOLA_REGISTRY_DIR is used exactly as given.
  EXPECT_EQ(kola::RegistryFolder(), nested.string());
  EXPECT_FALSE(Registry::KeyExists(HKEY_CURRENT_USER, u"X"));  // a missing folder is an empty registry
  Key key;
  ASSERT_EQ(Create(HKEY_CURRENT_USER, u"X", key), ERROR_SUCCESS);
  // Creating a key made both missing folder levels and the hive file.
  EXPECT_TRUE(std::filesystem::is_regular_file(nested / "HKCU.hive"));

  const char* savedXdg = std::getenv("XDG_DATA_HOME");
  const char* savedHome = std::getenv("HOME");
  const std::string xdg = savedXdg ? savedXdg : "";
  const std::string home = savedHome ? savedHome : "";
  ::unsetenv("KOLA_REGISTRY_DIR");
  ::setenv("XDG_DATA_HOME", "/data", 1);
  ::setenv("HOME", "/home/u", 1);
  // With KOLA_REGISTRY_DIR unset, an absolute XDG_DATA_HOME decides the folder.
  EXPECT_EQ(kola::RegistryFolder(), "/data/kolaBridge/registry");
  ::setenv("XDG_DATA_HOME", "relative", 1);
  // A relative XDG_DATA_HOME is ignored, and the path falls back to HOME/.local/share, exactly as
  // when the variable is unset.
  EXPECT_EQ(kola::RegistryFolder(), "/home/u/.local/share/kolaBridge/registry");
  ::unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(kola::RegistryFolder(), "/home/u/.local/share/kolaBridge/registry");
  // Restores both variables as they were, unsetting any that was absent before.
  savedXdg ? ::setenv("XDG_DATA_HOME", xdg.c_str(), 1) : ::unsetenv("XDG_DATA_HOME");
  savedHome ? ::setenv("HOME", home.c_str(), 1) : ::unsetenv("HOME");
}

TEST_F(Registry, SavingReplacesTheHiveWholeAndLeavesNoTemporaryFile) {
  Key key;
  ASSERT_EQ(Create(HKEY_CURRENT_USER, u"Atomic", key), ERROR_SUCCESS);
  // Twenty saves and then a delete. Afterwards the folder must hold only the hive, with no
  // temporary or lock file left.
  for (DWORD i = 0; i < 20; ++i) ASSERT_EQ(SetNumber(key.h, u"n", i), ERROR_SUCCESS);
  ASSERT_EQ(RegDeleteValueW(key.h, u"n"), ERROR_SUCCESS);
  EXPECT_EQ(FolderEntries(), std::set<std::string>{"HKCU.hive"});
}

TEST_F(Registry, FailedSaveKeepsTheOldHive) {
  Key key;
  ASSERT_EQ(Create(HKEY_CURRENT_USER, u"Kept", key), ERROR_SUCCESS);
  ASSERT_EQ(SetString(key.h, u"v", u"old"), ERROR_SUCCESS);
  const std::string before = ReadFile(Hive("HKCU.hive"));

  // A file size limit makes the write fail part-way, even for root.
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // SIGXFSZ is ignored so that exceeding the limit makes the write fail rather than kill the
  // process.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // 40 bytes is less than the hive needs with a 200-char value, so the write stops part-way.
  small.rlim_cur = 40;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const LSTATUS status = SetString(key.h, u"v", std::u16string(200, u'n'));
  Key created;
  const LSTATUS createStatus = Create(key.h, u"New", created);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  // Both the value write and the key create report ERROR_CANTWRITE. The old hive stays the only
  // file and still reads "old".
  EXPECT_EQ(status, ERROR_CANTWRITE);
  EXPECT_EQ(createStatus, ERROR_CANTWRITE);
  EXPECT_EQ(created.h, nullptr);
  EXPECT_EQ(ReadFile(Hive("HKCU.hive")), before);
  EXPECT_EQ(FolderEntries(), std::set<std::string>{"HKCU.hive"});
  EXPECT_EQ(Registry::StringAt(key.h, nullptr, u"v"), u"old");
}

TEST_F(Registry, ReadOnlyFolderKeepsTheOldHive) {
  Key key;
  ASSERT_EQ(Create(HKEY_CURRENT_USER, u"Kept", key), ERROR_SUCCESS);
  const std::string before = ReadFile(Hive("HKCU.hive"));
  // The owner can still list the folder but can no longer create files in it.
  std::filesystem::permissions(folder_.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  if (::access(folder_.path().c_str(), W_OK) == 0) GTEST_SKIP() << "a read-only folder is still writable (root)";
  EXPECT_EQ(SetString(key.h, u"v", u"new"), ERROR_ACCESS_DENIED);  // no lock file can be made
  EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"Kept"), ERROR_ACCESS_DENIED);
  Key existing;
  EXPECT_EQ(Create(HKEY_CURRENT_USER, u"Kept", existing), ERROR_SUCCESS);  // opening writes nothing
  EXPECT_EQ(ReadFile(Hive("HKCU.hive")), before);
  EXPECT_EQ(FolderEntries(), std::set<std::string>{"HKCU.hive"});
}

// Processes changing one hive at once (the installer, the host) each read, change and save
// it as one step, so none loses another's values; and the hive keeps the mode it was given.
TEST_F(Registry, ProcessesChangingOneHiveLoseNothing) {
  Key key;
  ASSERT_EQ(Create(HKEY_CURRENT_USER, u"Shared", key), ERROR_SUCCESS);
  // The 0600 mode must survive the saves below, even though each save replaces the file.
  ASSERT_EQ(::chmod(Hive("HKCU.hive").c_str(), 0600), 0);
  constexpr int kProcesses = 4;
  constexpr int kEach = 15;
  // Each child writes 15 names of its own and returns how many writes failed. For example, child 1
  // writing index 2 uses the name "pbc".
  RunInChildrenAtOnce(kProcesses, [&](int p) {
    int failed = 0;
    for (int i = 0; i < kEach; ++i) {
      const std::u16string name = u"p" + std::u16string(1, static_cast<char16_t>(u'a' + p)) +
                                  std::u16string(1, static_cast<char16_t>(u'a' + i));
      failed += SetNumber(key.h, name.c_str(), static_cast<DWORD>(i)) != ERROR_SUCCESS;
    }
    return failed;
  });
  DWORD values = 0;
  ASSERT_EQ(RegQueryInfoKeyCounts(key.h, nullptr, &values), ERROR_SUCCESS);
  // 4 children times 15 names gives 60 values, so no save lost another child's work.
  EXPECT_EQ(values, static_cast<DWORD>(kProcesses * kEach));
  struct stat info {};
  ASSERT_EQ(::stat(Hive("HKCU.hive").c_str(), &info), 0);
  // Compares the low twelve mode bits: permissions plus setuid, setgid and sticky.
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  // Not even the lock file is left behind.
  EXPECT_EQ(FolderEntries(), std::set<std::string>{"HKCU.hive"});
}

// A symlink planted at the lock's name is not followed: the lock is not taken, so every
// change is refused (it could undo another process's change) and the hive stays as it was.
TEST_F(Registry, ChangesWithoutTheHiveLockAreRefused) {
  Key key;
  ASSERT_EQ(Create(HKEY_CURRENT_USER, u"Locked\\Inner", key), ERROR_SUCCESS);
  ASSERT_EQ(SetString(key.h, u"v", u"old"), ERROR_SUCCESS);
  const std::string before = ReadFile(Hive("HKCU.hive"));
  WriteFile(Hive("elsewhere"), "keep");
  // The lock's name, the hive name plus ".lock", now points at another file.
  std::filesystem::create_symlink(Hive("elsewhere"), Hive("HKCU.hive.lock"));

  Key created;
  // Every kind of change is refused while the lock cannot be taken, and no key is created.
  EXPECT_EQ(SetString(key.h, u"v", u"new"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(SetNumber(key.h, u"n", 1), ERROR_ACCESS_DENIED);
  EXPECT_EQ(Create(HKEY_CURRENT_USER, u"Fresh", created), ERROR_ACCESS_DENIED);
  EXPECT_EQ(created.h, nullptr);
  EXPECT_EQ(RegDeleteValueW(key.h, u"v"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"Locked\\Inner"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, u"Locked"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(ReadFile(Hive("HKCU.hive")), before);
  // The symlink's target was neither followed nor written.
  EXPECT_EQ(ReadFile(Hive("elsewhere")), "keep");
  EXPECT_EQ(FolderEntries(), (std::set<std::string>{"HKCU.hive", "HKCU.hive.lock", "elsewhere"}));

  // What changes nothing still works: reading, and opening a key that is there.
  Key opened;
  EXPECT_EQ(Create(HKEY_CURRENT_USER, u"Locked\\Inner", opened), ERROR_SUCCESS);
  EXPECT_EQ(Registry::StringAt(opened.h, nullptr, u"v"), u"old");

  // A FIFO at the lock's name is refused at once, never waited on.
  std::filesystem::remove(Hive("HKCU.hive.lock"));
  ASSERT_EQ(::mkfifo(Hive("HKCU.hive.lock").c_str(), 0600), 0);
  EXPECT_EQ(SetString(key.h, u"v", u"new"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(ReadFile(Hive("HKCU.hive")), before);
}

TEST_F(Registry, DamagedHivesAreRefusedAndNeverOverwritten) {
  // h is the header the reader accepts; most cases below add one bad line after it.
  const std::string h = "kolaBridge registry 1\n";
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"empty file", ""},
      {"other header", "REGEDIT4\n"},
      {"newer version", "kolaBridge registry 2\n"},
      {"header without newline", "kolaBridge registry 1"},
      {"last line cut short", h + "key\tA"},
      {"blank line", h + "\n"},
      {"unknown record", h + "kex\tA\n"},
      {"key without a name", h + "key\n"},
      {"empty key name", h + "key\tA\t\n"},
      {"parent missing", h + "key\tA\tB\n"},
      {"duplicate key", h + "key\tA\nkey\ta\n"},
      {"backslash in a key name", h + "key\tA\\\\B\n"},
      {"zero in a key name", h + "key\tA\\u0000\n"},
      {"key name too long", h + "key\t" + std::string(256, 'k') + "\n"},
      {"unknown escape", h + "key\tA\\q\n"},
      {"escape at the end", h + "key\tA\\\n"},
      {"short \\u escape", h + "key\tA\\u12\n"},
      {"bad hex in \\u escape", h + "key\tA\\u12G4\n"},
      {"raw carriage return", h + "key\tA\r\n"},
      {"raw control character", h + "key\tA\x01\n"},
      {"malformed UTF-8", h + "key\tA\xC3\n"},
      {"overlong UTF-8", h + "key\t\xC0\xAF\n"},
      {"encoded surrogate", h + "key\t\xED\xA0\x80\n"},
      {"unknown value type", h + "key\tA\nval\tx\tbinary\t00\n"},
      {"value missing its data", h + "key\tA\nval\tx\tsz\n"},
      {"value with an extra field", h + "key\tA\nval\tx\tsz\ta\tb\n"},
      {"duplicate value", h + "key\tA\nval\tx\tsz\ta\nval\tX\tdword\t1\n"},
      {"dword too large", h + "val\tx\tdword\t4294967296\n"},
      {"dword with nine hex digits", h + "val\tx\tdword\t0x123456789\n"},
      {"dword not a number", h + "val\tx\tdword\t12abc\n"},
      {"dword empty", h + "val\tx\tdword\t\n"},
      {"bare 0x", h + "val\tx\tdword\t0x\n"},
  };
  // Each damaged text must make every entry point, reading or writing, return ERROR_BADDB and
  // leave the file exactly as written.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(Hive("HKCU.hive"), c.text);
    Key key;
    DWORD count = 0;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"A", 0, KEY_READ, &key.h), ERROR_BADDB);
    EXPECT_EQ(Create(HKEY_CURRENT_USER, u"B", key), ERROR_BADDB);
    EXPECT_EQ(key.h, nullptr);
    EXPECT_EQ(SetNumber(HKEY_CURRENT_USER, u"x", 1), ERROR_BADDB);
    EXPECT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, nullptr), ERROR_BADDB);
    EXPECT_EQ(RegQueryInfoKeyCounts(HKEY_CURRENT_USER, &count, nullptr), ERROR_BADDB);
    EXPECT_EQ(ReadFile(Hive("HKCU.hive")), c.text);
  }
  // Refusing a damaged hive created no lock or temporary file.
  EXPECT_EQ(FolderEntries(), std::set<std::string>{"HKCU.hive"});

  // A hand-made hive in the forms the reader accepts besides its own.
  WriteFile(Hive("HKCU.hive"), h + "key\tA\nval\tx\tdword\t0xbeef\nval\ty\tdword\t4294967295\nval\tz\tsz\t\\u00e9\n");
  EXPECT_EQ(Registry::NumberAt(HKEY_CURRENT_USER, u"A", u"x"), 0xBEEFu);
  EXPECT_EQ(Registry::NumberAt(HKEY_CURRENT_USER, u"A", u"y"), 0xFFFFFFFFu);
  EXPECT_EQ(Registry::StringAt(HKEY_CURRENT_USER, u"A", u"z"), u"\u00E9");
}

TEST_F(Registry, NamesAndDataWithAnyCharactersRoundTrip) {
  const char16_t lone[] = {u'x', 0xD800, u'y', 0};
  const std::u16string names[] = {
      u"line\nbreak", u"tab\there",   u"cr\rlf\n",  u"back\\slash", u"quote'\"%PCT%",    u"W\u00FCrfel \u20AC",
      u"\U0001F600",  u"\x01\x7F\x1F", lone,         u" spaced ",   u"val\t0x1\tdword", u"key\tA",
  };
  Key root;
  ASSERT_EQ(Create(HKEY_CLASSES_ROOT, u"Odd", root), ERROR_SUCCESS);
  std::vector<std::u16string> keyNames;
  for (const std::u16string& name : names) {
    // Key names cannot hold '\': it separates them.
    std::u16string keyName = name;
    // '\' becomes '|' only in the key name; the value name and its data keep it.
    std::replace(keyName.begin(), keyName.end(), u'\\', u'|');
    keyNames.push_back(keyName);
    Key k;
    ASSERT_EQ(Create(root.h, keyName.c_str(), k), ERROR_SUCCESS);
    ASSERT_EQ(SetString(k.h, name.c_str(), name), ERROR_SUCCESS);
    // The default value holds an embedded zero. All 11 chars are passed explicitly so the string
    // is not cut short at the zero.
    ASSERT_EQ(SetString(k.h, nullptr, std::u16string(u"zero\0inside", 11)), ERROR_SUCCESS);
  }
  // Every record stayed on its own line: header, "Odd", and one key line and two values per name.
  EXPECT_EQ(Lines(ReadFile(Hive("HKCR.hive"))), 2 + 3 * std::size(names));

  // Key names come back exactly as given, in creation order.
  EXPECT_EQ(Registry::SubKeys(root.h), keyNames);
  for (size_t i = 0; i < std::size(names); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Registry::StringAt(root.h, keyNames[i].c_str(), names[i].c_str()), names[i]);
    EXPECT_EQ(Registry::StringAt(root.h, keyNames[i].c_str(), nullptr), std::u16string(u"zero\0inside", 11));
  }
}

TEST_F(Registry, FailedHandleAllocationWritesNothing) {
  {
    // Allocation failure is in force only inside this scope, and the create must report
    // ERROR_OUTOFMEMORY with h left null.
    kola::ScopedAllocationFailure failure(1);
    Key key;
    EXPECT_EQ(Create(HKEY_CURRENT_USER, u"NoMemory", key), ERROR_OUTOFMEMORY);
    EXPECT_EQ(key.h, nullptr);
  }
  EXPECT_FALSE(Registry::KeyExists(HKEY_CURRENT_USER, u"NoMemory"));
  // An empty folder shows the failed create saved nothing.
  EXPECT_TRUE(FolderEntries().empty());
}

}  // namespace
