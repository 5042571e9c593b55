/*
 * Splits an installer command line into arguments with shell-like single and double quoting.
 * Quotes arguments back so that the split returns them unchanged. Tests arguments for the folder
 * prefix and the package extension.
 */
#include "installer/command_line.h"

namespace kola::installer {

SplitResult SplitCommandLine(std::string_view text) {
  SplitResult result;
  // Only blanks are trimmed, so text of spaces alone leaves one empty argument after the name.
  size_t begin = text.find_first_not_of(' ');
  if (begin == std::string_view::npos) begin = text.size();
  size_t end = text.find_last_not_of(' ');
  end = end == std::string_view::npos ? begin : end + 1;
  text = text.substr(begin, end - begin);

  // Slot 1 starts empty and collects characters until a blank outside quotes: a  'b c' gives the
  // name, a, and b c.
  result.arguments = {"kolaBridgeSetup", ""};
  bool single = false;
  bool dbl = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A quote opens or closes only its own kind and is dropped; inside the other kind it is an
    // ordinary character.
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
      // An argument reaching 259 characters fails the split with no message.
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
  // Together with the check at each break, a successful split holds at most 99 slots, name
  // included.
  if (result.arguments.size() >= MAX_ARGUMENTS) {
    result.message = "too many arguments. Increase MAX_ARGUMENTS\n";
    return result;
  }
  result.ok = true;
  return result;
}

namespace {

// The argument as the split reads it back: in single quotes, or in double quotes when it
// holds an apostrophe, with each double quote of it then standing alone in single quotes.
std::string QuoteArgument(const std::string& argument) {
  // Plain only when nonempty, starting above a blank and not DEL, and free of blanks and quotes; a
  // b becomes 'a b'.
  const bool plain = !argument.empty() && static_cast<unsigned char>(argument[0]) > ' ' && argument[0] != '\x7f' &&
                     argument.find_first_of(" \"'") == std::string::npos;
  if (plain) return argument;
  if (argument.find('\'') == std::string::npos) return "'" + argument + "'";
  std::string quoted = "\"";
  // Each double quote closes the double quoting, stands alone in single quotes and reopens it:
  // a"b's becomes "a"'"'"b's".
  for (const char c : argument) quoted += c == '"' ? std::string("\"'\"'\"") : std::string(1, c);
  return quoted + "\"";
}

}  // namespace

JoinedLine JoinArguments(const std::vector<std::string>& arguments) {
  JoinedLine joined;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string quoted = QuoteArgument(arguments[i]);
    const size_t needed = joined.line.size() + (i ? 1 : 0) + quoted.size();
    // The limit counts the joining blank; the first argument that does not fit ends the loop, so
    // shorter ones after it are left out too.
    if (needed > kCommandLineBuffer - 1) {
      joined.leftOut.assign(arguments.begin() + static_cast<std::ptrdiff_t>(i), arguments.end());
      break;
    }
    if (i) joined.line += ' ';
    joined.line += quoted;
  }
  return joined;
}

bool IsInstallDirArgument(std::string_view argument) {
  // A case-sensitive I: followed by at least four characters.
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
