// The installer's command line: splitting, the argument tests and the list path. Pure
// functions over text, so they can be tested and fuzzed without a process.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kola::installer {

inline constexpr size_t MAX_ARGUMENTS = 100;
inline constexpr size_t kArgumentBuffer = 260;     // 259 characters and a NUL
inline constexpr size_t kCommandLineBuffer = 520;  // 519 bytes and a NUL

struct SplitResult {
  bool ok = false;
  // Slot 0 is the program's own name; the arguments follow.
  std::vector<std::string> arguments;
  // What to print on standard error when the split fails; may be empty.
  std::string message;
};

SplitResult SplitCommandLine(std::string_view commandLine);

struct JoinedLine {
  std::string line;
  // The arguments from the first one that did not fit whole into the buffer on, in order.
  std::vector<std::string> leftOut;
};
// The program's arguments, as the shell passed them, turned into a command line that
// SplitCommandLine splits into exactly these arguments again: each one that holds a blank or
// a quote, is empty or begins with a control character is quoted. The line holds whole
// arguments only: a part of one could name another file.
JoinedLine JoinArguments(const std::vector<std::string>& arguments);

bool IsInstallDirArgument(std::string_view argument);
std::string StripArgumentPrefix(std::string_view argument);
bool HasPackageExtension(std::string_view argument);
std::string MakePluginListPath(std::string_view hostFolder);

}  // namespace kola::installer
