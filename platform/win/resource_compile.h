// The resource compiler: a resource script (its format is given at the top of
// resource_compile.cpp) in, the C++ source that holds its resources out. kola_rc runs it at
// build time; the library is for fuzzing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace kola::rc {

// The characters of a -D name and of a version file's bare key.
inline constexpr const char* kWordCharacters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_";

// A refusal, its message "file:line: error: what".
struct Failure {
  std::string message;
};

// Where a line came from, for messages.
struct Place {
  std::string file;
  size_t line = 0;
};

// Every failure goes through here; a line of 0 leaves the line out.
[[noreturn]] void Fail(const Place& place, const std::string& what);

struct Resource {
  std::u16string typeName;  // empty: typeId
  uint16_t typeId = 0;
  std::u16string name;  // empty: nameId
  uint16_t nameId = 0;
  std::vector<uint8_t> data;
  Place place;
};

struct Options {
  std::string script;
  std::string output;
  std::string depfile;
  std::map<std::string, std::string> defines;  // ${NAME} in a file's name, by NAME
};

struct Compiled {
  std::vector<Resource> resources;
  std::vector<std::filesystem::path> inputs;  // every file read, for the depfile
};

// Reads and compiles options.script and every file it names; throws Failure on the first
// error.
Compiled CompileScript(const Options& options);

// The C++ source for `compiled`, its comment naming `scriptName`.
std::string Emit(const Compiled& compiled, const std::string& scriptName);

}  // namespace kola::rc
