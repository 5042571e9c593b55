// A line of a text format's bytes without the blanks around it (and a CR left by a CRLF line
// end), as DXF's parser compares its values.
#pragma once

#include <string_view>

namespace fbx {

inline std::string_view TrimLine(std::string_view line) {
  const size_t first = line.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace fbx
