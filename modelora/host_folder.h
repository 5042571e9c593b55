// The host's folder on disk: its plug-in list, and the registry value that records where it
// is, as an installation of the host leaves them.
#pragma once

#include <string>
#include <vector>

namespace modelora {

// The list a fresh host folder holds: a document with one ZS_EXTENSIONS and no plug-ins.
inline constexpr const char* kEmptyPluginList =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ZS_EXTENSIONS>\n</ZS_EXTENSIONS>\n";

std::string PluginListPathIn(const std::string& folder);

// Makes `folder` (and its parents) a host folder: an empty plug-in list unless it has one
// already (a list that is there is never replaced), and the folder, made absolute, recorded
// in the current user's registry. False with `error` saying what failed.
bool InitHostFolder(const std::string& folder, std::string& error);

// The folder the registry records; empty with `error` when there is none.
std::string RecordedHostFolder(std::string& error);

struct ListedPackage {
  std::string name;  // NAME, for messages
  std::string path;  // PATH as the list holds it
  // Where the library is looked for: PATH, or PATH below the host folder when relative,
  // since the host's own folder is where its loader looks first.
  std::string file;
};

// The packages of the list whose ZS_DATA has STATUS "LOADED", in list order. False with
// `error` when the file can't be read or is not a well-formed document; a ZS_DATA without a
// PATH is skipped.
bool ReadPluginList(const std::string& folder, std::vector<ListedPackage>& out, std::string& error);

}  // namespace modelora
