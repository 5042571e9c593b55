// The type library compiler: our description text (its format is given at the top of
// typelib_compile.cpp) in, the binary image that LoadTypeLib reads out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kola {

struct TypeLibError {
  uint32_t line = 0;  // 1-based line of the description the error is about
  std::string message;
};

// Compiles `text` (UTF-8). True with `image` set; false with `error` set and `image`
// untouched when the description is refused.
bool CompileTypeLib(std::string_view text, std::vector<std::byte>& image, TypeLibError& error);

}  // namespace kola
