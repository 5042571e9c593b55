// Line by line over a text format's bytes (OBJ), as its parser reads them: each line
// without its line end and the blanks around it. DXF's parser splits lines its own way
// (dxf_text.h).
#pragma once

#include <cstddef>
#include <string_view>

namespace fbx {

inline std::string_view TrimLine(std::string_view line) {
  const size_t first = line.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
}

// Calls visit(line, number) for each line, trimmed, numbered from 1. The views point into
// `text`.
template <typename Visit>
void ForEachLine(std::string_view text, Visit&& visit) {
  size_t at = 0, number = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    visit(TrimLine(text.substr(at, end - at)), ++number);
    at = end + 1;
  }
}

}  // namespace fbx
