/*
 * Fuzzes the command-line split, trapping when a successful split exceeds its slot limit or any
 * argument fills its buffer.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "installer/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto result = kola::installer::SplitCommandLine({reinterpret_cast<const char*>(data), size});
  if (result.ok && (result.arguments.size() > kola::installer::MAX_ARGUMENTS - 1)) __builtin_trap();
  for (const auto& argument : result.arguments) {
    if (argument.size() >= kola::installer::kArgumentBuffer) __builtin_trap();
  }
  return 0;
}
