#include "installer/command_line.h"

namespace kola::installer {

SplitResult SplitCommandLine(std::string_view text) {
  SplitResult result;
  size_t begin = text.find_first_not_of(' ');
  if (begin == std::string_view::npos) begin = text.size();
  size_t end = text.find_last_not_of(' ');
  end = end == std::string_view::npos ? begin : end + 1;
  text = text.substr(begin, end - begin);

  result.arguments = {"kolaBridgeSetup", ""};
  bool single = false;
  bool dbl = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"' && !single) {
      dbl = !dbl;
    } else if (c == '\'' && !dbl) {
      single = !single;
    } else if (c == ' ' && !single && !dbl) {
      while (i + 1 < text.size() && text[i + 1] == ' ') ++i;
      // Ending an argument moves to the next slot, which must exist.
      if (result.arguments.size() >= MAX_ARGUMENTS) {
        result.message = "too many arguments. Increase MAX_ARGUMENTS\n";
        return result;
      }
      result.arguments.emplace_back();
    } else {
      if (result.arguments.back().size() + 1 >= kArgumentBuffer) return result;
      result.arguments.back().push_back(c);
    }
  }
  if (single) {
    result.message = "end of string with mismatched single quote (')\n";
    return result;
  }
  if (dbl) {
    result.message = "end of string with mismatched double quote (\")\n";
    return result;
  }
  if (result.arguments.size() >= MAX_ARGUMENTS) {
    result.message = "too many arguments. Increase MAX_ARGUMENTS\n";
    return result;
  }
  result.ok = true;
  return result;
}

std::string JoinArguments(const std::vector<std::string>& arguments) {
  std::string line;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (i) line += ' ';
    line += arguments[i];
  }
  const size_t start = line.find_first_not_of(std::string_view("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d"
                                                               "\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19"
                                                               "\x1a\x1b\x1c\x1d\x1e\x1f\x20\x7f"));
  line.erase(0, start == std::string::npos ? line.size() : start);
  if (line.size() > kCommandLineBuffer - 1) line.resize(kCommandLineBuffer - 1);
  return line;
}

bool IsInstallDirArgument(std::string_view argument) {
  return argument.size() > 5 && argument[0] == 'I' && argument[1] == ':';
}

std::string StripArgumentPrefix(std::string_view argument) {
  return std::string(argument.size() >= 2 ? argument.substr(2) : std::string_view());
}

bool HasPackageExtension(std::string_view a) {
  const size_t n = a.size();
  return n > 4 && a[n - 4] == '.' && (a[n - 3] == 'z' || a[n - 3] == 'Z') && (a[n - 2] == 's' || a[n - 2] == 'S') &&
         (a[n - 1] == 'x' || a[n - 1] == 'X');
}

std::string MakePluginListPath(std::string_view hostFolder) {
  std::string path(hostFolder);
  if (path.empty() || (path.back() != '/' && path.back() != '\\')) path += '/';
  return path + "Md/Scripts/Plugins.xml";
}

}  // namespace kola::installer
