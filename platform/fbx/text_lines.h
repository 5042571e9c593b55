// Line by line over a text format's bytes (OBJ, DXF), as their parsers read them: each line
// without its line end and the blanks around it.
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

// A DXF line that names an entity after a "0" group, rather than a group code (a number):
// a layer named "0" is followed by a code, so it starts no entity.
inline bool IsDxfEntityName(std::string_view line) {
  return !line.empty() && line.find_first_not_of("+-.0123456789eE") != std::string_view::npos;
}

}  // namespace fbx
