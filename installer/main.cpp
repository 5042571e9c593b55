// kolaBridgeSetup [I:host-folder] package.zsx...: enters packages in the host's plug-in list.
#include <cstdio>
#include <string>
#include <vector>

#include "installer/command_line.h"
#include "installer/plugin_list.h"
#include "platform/win/codepage.h"
#include "platform/win/registry.h"
#include "platform/zephra/install.h"

using namespace kola::installer;

namespace {

// The host folder from the current user's registry; empty (with a message) when missing.
std::string HostFolderFromRegistry() {
  HKEY key = nullptr;
  const LSTATUS opened = RegOpenKeyExW(HKEY_CURRENT_USER, kHostRegistryKey, 0, KEY_QUERY_VALUE, &key);
  if (opened == ERROR_BADDB) {
    std::fprintf(stderr, "kolaBridgeSetup: the registry hive %s is damaged\n", kola::HiveFile(HKEY_CURRENT_USER).c_str());
    return {};
  }
  if (opened == ERROR_FILE_NOT_FOUND) {
    std::fprintf(stderr, "kolaBridgeSetup: the host is not installed (no registry key)\n");
    return {};
  }
  if (opened != ERROR_SUCCESS) {
    std::fprintf(stderr, "kolaBridgeSetup: the registry hive %s cannot be read (error %ld)\n",
                 kola::HiveFile(HKEY_CURRENT_USER).c_str(), static_cast<long>(opened));
    return {};
  }
  // The buffer holds 130 UTF-16 units; a longer value fails the query and is reported with the
  // missing case.
  char16_t buffer[130] = {};
  DWORD size = sizeof buffer;
  const LSTATUS status = RegQueryValueExW(key, kHostFolderValue, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) {
    std::fprintf(stderr, "kolaBridgeSetup: the registry value AppDir is missing or too long\n");
    return {};
  }
  // The value may lack a terminator, so it is bounded by the returned byte count and cut at the
  // first NUL.
  std::u16string_view text(buffer, size / sizeof(char16_t));
  text = text.substr(0, text.find(u'\0'));
  std::string folder = kola::WideToAnsi(text);
  // Capped to what the command-line buffer can hold.
  if (folder.size() > kCommandLineBuffer - 1) folder.resize(kCommandLineBuffer - 1);
  if (folder.empty()) std::fprintf(stderr, "kolaBridgeSetup: the registry value AppDir is empty\n");
  return folder;
}

}  // namespace

int main(int argc, char** argv) {
  // argv[0] is dropped; the split supplies its own program name in slot 0.
  const std::vector<std::string> given(argv + (argc > 0 ? 1 : 0), argv + argc);
  // Joining and then splitting again gives the arguments as the installer's own quoting reads
  // them, within the 519-byte buffer.
  const JoinedLine joined = JoinArguments(given);
  const SplitResult split = SplitCommandLine(joined.line);
  if (!split.ok) {
    std::fputs(split.message.c_str(), stderr);
    return -1;
  }
  // What the buffer could not hold is named; without its folder argument the run would
  // enter the packages in another host's list.
  bool folderLeftOut = false;
  for (const std::string& argument : joined.leftOut) {
    // Only folder and package arguments are reported; any other argument left out is dropped
    // silently.
    if (!IsInstallDirArgument(argument) && !HasPackageExtension(argument)) continue;
    std::fprintf(stderr, "kolaBridgeSetup: %s: left out, the command line is longer than %zu bytes\n",
                 argument.c_str(), kCommandLineBuffer - 1);
    folderLeftOut = folderLeftOut || IsInstallDirArgument(argument);
  }
  if (folderLeftOut) return -1;
  std::string folder;
  std::vector<std::string> packages;
  for (size_t i = 1; i < split.arguments.size(); ++i) {
    const std::string& argument = split.arguments[i];
    // The last I: argument wins, and an argument that is both a folder and a package name counts
    // as both.
    if (IsInstallDirArgument(argument)) folder = StripArgumentPrefix(argument);
    if (HasPackageExtension(argument)) packages.push_back(argument);
  }
  // The registry is read only when no folder was given.
  if (folder.empty()) folder = HostFolderFromRegistry();
  if (folder.empty()) return -1;
  const std::string listPath = MakePluginListPath(folder);
  for (const std::string& package : packages) {
    std::string error;
    // A failed package is reported and the rest are still installed; the exit code stays 0.
    if (!InstallPackage(listPath, package, error)) std::fprintf(stderr, "kolaBridgeSetup: %s\n", error.c_str());
  }
  return 0;
}
