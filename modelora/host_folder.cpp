/*
 * Prepares and reads a host folder. InitHostFolder makes the folder's plug-in list path, writes an
 * empty list there only if none exists, and records the folder's absolute path under a registry
 * key of the current user. RecordedHostFolder reads that value back. ReadPluginList parses the
 * list in a given folder into the packages marked as loaded.
 */
#include "modelora/host_folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/win/codepage.h"
#include "platform/win/registry.h"
#include "platform/xml/document.h"
#include "platform/zephra/install.h"

namespace modelora {

namespace fs = std::filesystem;

std::string PluginListPathIn(const std::string& folder) { return (fs::path(folder) / kPluginListRelativePath).string(); }

namespace {

bool WriteNewFile(const std::string& path, std::string_view bytes, std::string& error) {
  // O_EXCL makes the call fail if the file already exists, so an existing list is never
  // overwritten here.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ok = ::close(fd) == 0 && ok;
  // A short write or a failed close removes the file, so no partial list is left behind.
  if (!ok) {
    error = path + ": cannot be written";
    ::unlink(path.c_str());
  }
  return ok;
}

bool RecordFolder(const std::string& folder, std::string& error) {
  HKEY key = nullptr;
  LSTATUS status =
      RegCreateKeyExW(HKEY_CURRENT_USER, kHostRegistryKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (status == ERROR_SUCCESS) {
    const std::u16string value = kola::AnsiToWide(folder);
    // The byte count includes the terminating null, so a two-character folder is stored as six
    // bytes.
    status = RegSetValueExW(key, kHostFolderValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                            static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
    RegCloseKey(key);
  }
  if (status != ERROR_SUCCESS) error = "the registry could not record the host folder (error " + std::to_string(status) + ")";
  return status == ERROR_SUCCESS;
}

}  // namespace

bool InitHostFolder(const std::string& folder, std::string& error) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(folder, ec).lexically_normal();
  if (ec) {
    error = folder + ": " + ec.message();
    return false;
  }
  const fs::path list = absolute / kPluginListRelativePath;
  fs::create_directories(list.parent_path(), ec);
  if (ec) {
    error = list.parent_path().string() + ": " + ec.message();
    return false;
  }
  if (!fs::exists(list, ec) && !WriteNewFile(list.string(), kEmptyPluginList, error)) return false;
  std::string text = absolute.string();
  // The normal form of "dir/" keeps a trailing separator; the recorded folder has none.
  if (text.size() > 1 && text.back() == '/') text.pop_back();
  return RecordFolder(text, error);
}

std::string RecordedHostFolder(std::string& error) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kHostRegistryKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
    error = "no host folder is recorded";
    return {};
  }
  DWORD type = 0;
  DWORD size = 0;
  // The first query only asks for the size; the second reads into a buffer of that many bytes.
  LSTATUS status = RegQueryValueExW(key, kHostFolderValue, nullptr, &type, nullptr, &size);
  std::u16string value(size / sizeof(char16_t), u'\0');
  if (status == ERROR_SUCCESS && size > 0) {
    status = RegQueryValueExW(key, kHostFolderValue, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size);
  }
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || type != REG_SZ) {
    error = "the recorded host folder could not be read";
    return {};
  }
  // The value is trimmed to the bytes actually returned and then cut at its first null.
  value.resize(std::min(value.size(), size / sizeof(char16_t)));
  value = value.substr(0, value.find(u'\0'));
  // An empty value sets error but still returns the empty string.
  if (value.empty()) error = "the recorded host folder is empty";
  return kola::WideToAnsi(value);
}

bool ReadPluginList(const std::string& folder, std::vector<ListedPackage>& out, std::string& error) {
  // out is emptied first, so on failure it holds nothing.
  out.clear();
  const std::string path = PluginListPathIn(folder);
  std::string bytes;
  std::string reason;
  if (!kola::xml::ReadFile(path, bytes, reason)) {
    error = path + ": " + reason;
    return false;
  }
  const auto document = kola::xml::Document::Parse(bytes, reason);
  if (!document) {
    error = path + ": " + reason;
    return false;
  }
  for (kola::xml::Node data : document->ElementsByTagName("ZS_DATA")) {
    // Only entries with STATUS LOADED and a non-empty PATH are listed.
    if (document->GetAttribute(data, "STATUS").value_or("") != "LOADED") continue;
    const auto listed = document->GetAttribute(data, "PATH");
    if (!listed || listed->empty()) continue;
    ListedPackage package;
    package.name = document->GetAttribute(data, "NAME").value_or("");
    package.path = *listed;
    const fs::path file(*listed);
    package.file = file.is_absolute() ? file.string() : (fs::path(folder) / file).string();
    out.push_back(std::move(package));
  }
  return true;
}

}  // namespace modelora
