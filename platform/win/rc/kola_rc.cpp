// kola_rc, the resource compiler's command line: compiles a resource script (its format is
// given at the top of platform/win/resource_compile.cpp) into a C++ source.
//
//   kola_rc [-D NAME=path]... [--depfile FILE] -o OUTPUT.cpp SCRIPT
//
// Any error exits with status 1 and "file:line: error: what". Nothing is written unless the
// whole script compiled, and then through a temporary file and a rename.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/win/resource_compile.h"

namespace {

namespace fs = std::filesystem;

using kola::rc::Compiled;
using kola::rc::Fail;
using kola::rc::Failure;
using kola::rc::kWordCharacters;
using kola::rc::Options;
using kola::rc::Place;

std::string DepfilePath(const fs::path& path) {
  std::string out;
  for (char c : path.string()) {
    if (c == ' ' || c == '#' || c == '\\') out.push_back('\\');
    if (c == '$') out.push_back('$');
    out.push_back(c);
  }
  return out;
}

// Builds one rule whose target is the output's absolute path and whose prerequisites are the
// compiled inputs, each on its own continued line.
std::string Depfile(const std::string& output, const std::vector<fs::path>& inputs) {
  std::string out = DepfilePath(fs::absolute(output)) + ":";
  for (const fs::path& input : inputs) out += " \\\n  " + DepfilePath(input);
  return out + "\n";
}

// Writes beside the target and renames over it, so no reader ever sees half a file.
void WriteAtomically(const std::string& target, const std::string& content) {
  const Place place{target, 0};
  // The process id in the temporary name keeps two runs writing the same target from sharing one
  // temporary file.
  const std::string temporary = target + ".tmp" + std::to_string(::getpid());
  std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
  if (!out) Fail(place, std::string("cannot write: ") + std::strerror(errno));
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  out.close();
  std::error_code error;
  // Checked after close, so a failure while flushing on close is caught too; the half-written
  // temporary is removed before failing.
  if (!out) {
    fs::remove(temporary, error);
    Fail(place, "cannot write the whole file");
  }
  // A failed rename removes the temporary with a separate error code, so the rename's own error
  // stays for the message.
  fs::rename(temporary, target, error);
  if (error) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    Fail(place, "cannot rename the finished file into place: " + error.message());
  }
}

[[noreturn]] void Usage(const std::string& why) {
  throw Failure{"kola_rc: " + why + "\nusage: kola_rc [-D NAME=path]... [--depfile FILE] -o OUTPUT.cpp SCRIPT"};
}

// Options may come in any order; the first non-option argument is the script and a second one is
// refused; a later define of the same name replaces the earlier one.
Options ParseArguments(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    // Consumes the following argument as this option's value, so the loop does not see it again.
    const auto next = [&]() -> std::string {
      if (i + 1 >= argc) Usage(std::string(arg) + " needs a value");
      return argv[++i];
    };
    if (arg == "-o") {
      options.output = next();
    } else if (arg == "--depfile") {
      options.depfile = next();
    } else if (arg.substr(0, 2) == "-D") {
      // Both "-DNAME=path" and "-D NAME=path" are accepted.
      const std::string define = arg.size() > 2 ? std::string(arg.substr(2)) : next();
      const size_t equals = define.find('=');
      const std::string name = define.substr(0, std::min(equals, define.size()));
      // The name must be non-empty and only word characters, so "-D=x" and "-D X" (no '=') go to
      // Usage; an empty path after '=' is allowed.
      if (equals == std::string::npos || name.empty() ||
          name.find_first_not_of(kWordCharacters) != std::string::npos) {
        Usage("-D takes NAME=path, not '" + define + "'");
      }
      options.defines[name] = define.substr(equals + 1);
    } else if (!arg.empty() && arg[0] == '-') {
      Usage("unknown option '" + std::string(arg) + "'");
    } else if (options.script.empty()) {
      options.script = arg;
    } else {
      Usage("more than one script");
    }
  }
  // Only the script and -o are required; --depfile and defines are optional.
  if (options.script.empty() || options.output.empty()) Usage("a script and -o OUTPUT are needed");
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Options options = ParseArguments(argc, argv);
    const Compiled compiled = kola::rc::CompileScript(options);
    const std::string source = kola::rc::Emit(compiled, fs::path(options.script).filename().string());
    // Both files are written only after CompileScript and Emit succeed, so a failing script writes
    // neither.
    if (!options.depfile.empty()) WriteAtomically(options.depfile, Depfile(options.output, compiled.inputs));
    WriteAtomically(options.output, source);
    return 0;
  } catch (const Failure& failure) {
    std::cerr << failure.message << '\n';
  } catch (const std::exception& error) {
    std::cerr << "kola_rc: error: " << error.what() << '\n';
  }
  return 1;
}
