// Entering a package in the host's plug-in list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/com/guid.h"
#include "platform/xml/document.h"

namespace kola::installer {

struct PackageEntry {
  std::string guidText;
  std::string name;
  std::string description;
  std::string path;  // as typed on the command line
  int32_t version = 0;
};

// "{%X-%X-%X-%X%X-%X%X%X%X%X%X}": no leading zeros, as the list's entries are keyed.
std::string GuidText(const GUID& id);

// Removes the first ZS_PLUGIN (anywhere) whose ZS_GUID is exactly `guidText`; false with
// `error` when a DOM call fails.
bool RemovePluginEntry(xml::Document& doc, const std::string& guidText, std::string& error);
// Appends the entry under the first ZS_EXTENSIONS; false with `error` when there is none
// or a DOM call fails.
bool AddPluginEntry(xml::Document& doc, const PackageEntry& entry, std::string& error);

// The whole edit on the list's bytes: false with `error`, `out` unspecified, on any failure.
bool EditPluginList(std::string_view list, const PackageEntry& entry, std::string& out, std::string& error);

// Reads the package's values by loading its library; false with `error`.
bool ReadPackage(const std::string& packagePath, PackageEntry& entry, std::string& error);

// Enters `entry` in the list at `listPath` (read, edited and replaced under the list's
// lock); false with `error` (the list stays as it was).
bool AddToPluginList(const std::string& listPath, const PackageEntry& entry, std::string& error);

// Enters one package; false with `error` (the list stays as it was).
bool InstallPackage(const std::string& listPath, const std::string& packagePath, std::string& error);

}  // namespace kola::installer
