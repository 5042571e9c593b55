// A fresh, empty registry folder for each test, named through KOLA_REGISTRY_DIR.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/win/registry.h"
#include "tests/support/temp_folder.h"

namespace kola_test {

class RegistryFolderTest : public ::testing::Test {
 protected:
  // Points the registry code at this test's own temporary folder, so every hive file a test writes
  // lands there and tests share no state.
  void SetUp() override { ::setenv("KOLA_REGISTRY_DIR", folder_.path().c_str(), 1); }
  void TearDown() override {
    // A test may leave the folder read-only, and then it could not be emptied.
    std::error_code ec;
    // Errors go into ec, so TearDown never throws even if the folder is already gone.
    std::filesystem::permissions(folder_.path(), std::filesystem::perms::owner_all, ec);
    ::unsetenv("KOLA_REGISTRY_DIR");
  }

  // Hive files are named after their root, for example HKCU.hive.
  std::filesystem::path Hive(const char* name) const { return folder_ / name; }

  std::string ReadFile(const std::filesystem::path& path) const {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as raw bytes. A missing file reads as an empty string, because the
    // stream never opens.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  void WriteFile(const std::filesystem::path& path, const std::string& text) const {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
  }
  std::set<std::string> FolderEntries() const {
    std::set<std::string> names;
    // Lists names one level deep, so tests can check that no lock or temporary file was left
    // behind.
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) names.insert(entry.path().filename());
    return names;
  }

  // The names of `key`'s subkeys, in order.
  static std::vector<std::u16string> SubKeys(HKEY key) {
    std::vector<std::u16string> names;
    // Stops at the first status other than success and expects it to be ERROR_NO_MORE_ITEMS, so an
    // error part-way through fails the test instead of just shortening the list.
    for (DWORD i = 0;; ++i) {
      char16_t name[256];
      // length goes in as the buffer size in chars and comes back as the name's length without its
      // zero.
      DWORD length = 256;
      const LSTATUS status = RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr);
      if (status != ERROR_SUCCESS) {
        EXPECT_EQ(status, ERROR_NO_MORE_ITEMS);
        break;
      }
      names.emplace_back(name, length);
    }
    return names;
  }

  static bool KeyExists(HKEY root, const char16_t* path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
  }

  // A string value of root\path, or nothing when the key or value is missing.
  static std::optional<std::u16string> StringAt(HKEY root, const char16_t* path, const char16_t* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
    DWORD type = 0;
    DWORD size = 0;
    std::optional<std::u16string> result;
    // The first query only asks for the size in bytes. A missing value, or a value of another
    // type, yields nullopt.
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_SZ) {
      // size counts bytes including the terminating zero. For example, a stored "abc" gives 8
      // bytes, so the string holds 4 chars.
      std::u16string text(size / 2, u'\0');
      if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size) ==
              ERROR_SUCCESS &&
          !text.empty()) {
        text.pop_back();  // the terminating zero
        result = text;
      }
    }
    RegCloseKey(key);
    return result;
  }

  static std::optional<DWORD> NumberAt(HKEY root, const char16_t* path, const char16_t* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
    DWORD type = 0;
    DWORD value = 0;
    // A REG_DWORD is four bytes. A larger value fails the query, and any other type is rejected
    // below, so both read as nullopt.
    DWORD size = sizeof value;
    const LSTATUS status = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_DWORD) return std::nullopt;
    return value;
  }

  TempFolder folder_{"kola-registry"};
};

}  // namespace kola_test
