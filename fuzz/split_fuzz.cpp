/*
 * Splits the input as a command line and checks its bounds: a successful split keeps its argument
 * count under MAX_ARGUMENTS, and every argument, even on failure, stays under kArgumentBuffer.
 * Then the arguments after the first are joined, the line must fit kCommandLineBuffer, and
 * splitting it again must give back the ones that fit.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "installer/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto result = kola::installer::SplitCommandLine({reinterpret_cast<const char*>(data), size});
  if (result.ok && (result.arguments.size() > kola::installer::MAX_ARGUMENTS - 1)) __builtin_trap();
  for (const auto& argument : result.arguments) {
    if (argument.size() >= kola::installer::kArgumentBuffer) __builtin_trap();
  }
  if (!result.ok) return 0;
  // Joined again, the arguments that fit split back into exactly themselves.
  const std::vector<std::string> given(result.arguments.begin() + 1, result.arguments.end());
  const auto joined = kola::installer::JoinArguments(given);
  if (joined.line.size() >= kola::installer::kCommandLineBuffer) __builtin_trap();
  // The arguments that were left out are dropped from the end of the list, so what stays is the
  // leading part that the joined line holds.
  std::vector<std::string> kept(given.begin(), given.end() - static_cast<std::ptrdiff_t>(joined.leftOut.size()));
  // When every argument was left out, the second split is expected to give one empty argument
  // after its first.
  if (kept.empty()) kept.emplace_back();
  const auto again = kola::installer::SplitCommandLine(joined.line);
  if (!again.ok || std::vector<std::string>(again.arguments.begin() + 1, again.arguments.end()) != kept) {
    __builtin_trap();
  }
  return 0;
}
