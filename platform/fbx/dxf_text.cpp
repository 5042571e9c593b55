#include "platform/fbx/dxf_text.h"

#include <string_view>

namespace fbx {

namespace {

std::string_view Trim(std::string_view s) {
  const size_t first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

bool IsCornerCode(std::string_view line) { return line == "71" || line == "72" || line == "73" || line == "74"; }
bool IsNegativeWhole(std::string_view line) {
  return line.size() > 1 && line[0] == '-' && line.find_first_not_of("0123456789", 1) == std::string_view::npos;
}
bool IsNumber(std::string_view line) { return line.find_first_not_of("+-.0123456789eE") == std::string_view::npos; }

}  // namespace

size_t MakeDxfFaceIndicesPositive(std::string& text) {
  // Each line is read against the one before it rather than by its place in a code/value
  // pair: a damaged file can lose a line, and the parser then pairs lines its own way. An
  // entity starts where a "0" line is followed by a name (a code is a number, so a layer
  // named "0" does not count).
  size_t at = 0, changed = 0;
  std::string_view previous;
  bool inVertex = false;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string_view line = Trim(std::string_view(text).substr(at, end - at));
    at = end + 1;
    if (line.empty()) continue;
    if (previous == "0" && !IsNumber(line)) inVertex = line == "VERTEX";
    if (inVertex && IsCornerCode(previous) && IsNegativeWhole(line)) {
      // Blank out the sign: the number keeps its place and the line its length.
      text[static_cast<size_t>(line.data() - text.data())] = ' ';
      ++changed;
    }
    previous = line;
  }
  return changed;
}

}  // namespace fbx
