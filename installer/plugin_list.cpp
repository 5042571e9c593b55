/*
 * Enters a package in the host's XML plug-in list. ReadPackage loads the package library and reads
 * its name, description, version and GUID into a PackageEntry. AddToPluginList then locks the list
 * file, reads it, edits it and replaces it. The edit parses the whole list, drops any earlier
 * ZS_PLUGIN with the same GUID text and appends a new one, so installing the same package twice
 * leaves one entry. Every step reports through a shared error string, and each caller prefixes it
 * with the path it was working on.
 */
#include "installer/plugin_list.h"

#include <cstdio>

#include "platform/base/replace_file.h"
#include "platform/com/bstr.h"
#include "platform/com/ptr.h"
#include "platform/win/codepage.h"
#include "platform/win/module.h"
#include "platform/zephra/package.h"

namespace kola::installer {

// Each field is printed in hex without padding, so a Data1 of 0x0000ABCD becomes ABCD. The longest
// result is 38 characters, well inside the 64-byte buffer.
std::string GuidText(const GUID& id) {
  char text[64];
  std::snprintf(text, sizeof text, "{%X-%X-%X-%X%X-%X%X%X%X%X%X}", id.Data1, static_cast<unsigned>(id.Data2),
                static_cast<unsigned>(id.Data3), static_cast<unsigned>(id.Data4[0]),
                static_cast<unsigned>(id.Data4[1]), static_cast<unsigned>(id.Data4[2]),
                static_cast<unsigned>(id.Data4[3]), static_cast<unsigned>(id.Data4[4]),
                static_cast<unsigned>(id.Data4[5]), static_cast<unsigned>(id.Data4[6]),
                static_cast<unsigned>(id.Data4[7]));
  return text;
}

bool RemovePluginEntry(xml::Document& doc, const std::string& guidText, std::string& error) {
  // Returns at the first match, so the element list is not walked again after a node is removed
  // from the document. A list with no match counts as success.
  for (xml::Node plugin : doc.ElementsByTagName("ZS_PLUGIN")) {
    const auto value = doc.GetAttribute(plugin, "ZS_GUID");
    if (!value || *value != guidText) continue;
    xml::Node parent = doc.Parent(plugin);
    if (!parent) {
      error = "ZS_PLUGIN has no parent";
      return false;
    }
    return doc.RemoveChild(parent, plugin, error);
  }
  return true;
}

bool AddPluginEntry(xml::Document& doc, const PackageEntry& entry, std::string& error) {
  const auto extensions = doc.ElementsByTagName("ZS_EXTENSIONS");
  if (extensions.empty()) {
    error = "the list has no ZS_EXTENSIONS element";
    return false;
  }
  xml::Node data = doc.CreateElement("ZS_DATA", error);
  // The first failing call stops the chain and leaves its message in error. Version 3 is written
  // as VERSION="v.3".
  if (!data || !doc.SetAttribute(data, "STATUS", "LOADED", error) ||
      !doc.SetAttribute(data, "NAME", entry.name, error) || !doc.SetAttribute(data, "DESC", entry.description, error) ||
      !doc.SetAttribute(data, "PATH", entry.path, error) ||
      !doc.SetAttribute(data, "VERSION", "v." + std::to_string(entry.version), error)) {
    return false;
  }
  xml::Node plugin = doc.CreateElement("ZS_PLUGIN", error);
  // ZS_DATA goes inside the new ZS_PLUGIN before that is attached under the first ZS_EXTENSIONS.
  return plugin && doc.SetAttribute(plugin, "ZS_GUID", entry.guidText, error) &&
         doc.AppendChild(plugin, data, error) && doc.AppendChild(extensions.front(), plugin, error);
}

bool EditPluginList(std::string_view list, const PackageEntry& entry, std::string& out, std::string& error) {
  auto doc = xml::Document::Parse(list, error);
  // Removing before adding lets a reinstall replace the package's earlier entry instead of listing
  // it twice.
  if (!doc || !RemovePluginEntry(*doc, entry.guidText, error) || !AddPluginEntry(*doc, entry, error)) return false;
  out = doc->Serialize();
  return true;
}

namespace {

// Unloads the library on every path, after every interface of it has been released.
struct Library {
  HMODULE module = nullptr;
  ~Library() {
    if (module) FreeLibrary(module);
  }
};

// Non-negative HRESULTs count as success. A failure becomes a message naming the step and the
// HRESULT as eight hex digits.
bool Check(HRESULT hr, const char* what, std::string& error) {
  if (hr >= 0) return true;
  char text[96];
  std::snprintf(text, sizeof text, "%s failed (0x%08X)", what, static_cast<unsigned>(hr));
  error = text;
  return false;
}

}  // namespace

bool ReadPackage(const std::string& packagePath, PackageEntry& entry, std::string& error) {
  // Declared before the interface pointers below, so those are released first and the library is
  // freed after them on every return path.
  Library library;
  // A path without a folder is in the current folder, not on the loader's search path.
  const std::string loadPath = packagePath.find('/') == std::string::npos ? "./" + packagePath : packagePath;
  library.module = LoadLibraryA(loadPath.c_str());
  if (!library.module) {
    const std::string reason = kola::LastLoaderMessage();
    // Messages from this function omit the package path; InstallPackage puts it in front.
    error = "cannot be loaded" + (reason.empty() ? std::string() : ": " + reason);
    return false;
  }
  using GetPackage = HRESULT (*)(IZsUnknownPackage**);
  const auto get = reinterpret_cast<GetPackage>(GetProcAddress(library.module, "GetZephraPackage"));
  if (!get) {
    error = "is no package (it has no GetZephraPackage)";
    return false;
  }
  kola::ComPtr<IZsUnknownPackage> package;
  if (!Check(get(&package), "GetZephraPackage", error)) return false;
  if (!package) {
    error = "GetZephraPackage gave no package";
    return false;
  }
  kola::ComPtr<IZsPackageDesc> desc;
  kola::ComPtr<IZsObject> object;
  // The package object must answer both interfaces. The description and version come from one, the
  // name and GUID from the other.
  if (!Check(package.As(desc), "IZsPackageDesc", error) || !Check(package.As(object), "IZsObject", error)) {
    return false;
  }
  kola::ComBstr description;
  kola::ComBstr name;
  INT version = 0;
  GUID id{};
  if (!Check(desc->GetDescription(&description), "GetDescription", error) ||
      !Check(desc->GetVersion(&version), "GetVersion", error) || !Check(object->GetName(&name), "GetName", error) ||
      !Check(object->GetGuid(&id), "GetGuid", error)) {
    return false;
  }
  entry.description = kola::WideToAnsi(description.View());
  entry.name = kola::WideToAnsi(name.View());
  entry.version = version;
  entry.guidText = GuidText(id);
  // The path is stored as given, not in the ./ form used for loading.
  entry.path = packagePath;
  return true;
}

bool AddToPluginList(const std::string& listPath, const PackageEntry& entry, std::string& error) {
  // Held from the read to the replace: installers running at once each add to what the
  // one before them saved.
  FileLock lock;
  // Each failure keeps the step's message and adds which package was not entered. Read and edit
  // errors also name the list file.
  if (!lock.Lock(listPath, error)) {
    error += "; " + entry.path + " was not entered";
    return false;
  }
  std::string list;
  std::string edited;
  if (!xml::ReadFile(listPath, list, error) || !EditPluginList(list, entry, edited, error)) {
    error = listPath + ": " + error + "; " + entry.path + " was not entered";
    return false;
  }
  if (!ReplaceFileWith(listPath, edited, error)) {
    error += "; " + entry.path + " was not entered";
    return false;
  }
  return true;
}

bool InstallPackage(const std::string& listPath, const std::string& packagePath, std::string& error) {
  PackageEntry entry;
  if (!ReadPackage(packagePath, entry, error)) {
    error = packagePath + ": " + error;
    return false;
  }
  return AddToPluginList(listPath, entry, error);
}

}  // namespace kola::installer
