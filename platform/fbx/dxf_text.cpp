#include "platform/fbx/dxf_text.h"

#include <string_view>

#include "platform/fbx/text_lines.h"

namespace fbx {

namespace {

bool IsCornerCode(std::string_view line) { return line == "71" || line == "72" || line == "73" || line == "74"; }
bool IsNegativeWhole(std::string_view line) {
  return line.size() > 1 && line[0] == '-' && line.find_first_not_of("0123456789", 1) == std::string_view::npos;
}

}  // namespace

size_t MakeDxfFaceIndicesPositive(std::string& text) {
  // Each line is read against the one before it rather than by its place in a code/value
  // pair: a damaged file can lose a line, and the parser then pairs lines its own way.
  size_t changed = 0;
  std::string_view previous;
  bool inVertex = false;
  ForEachLine(text, [&](std::string_view line, size_t) {
    if (line.empty()) return;
    if (previous == "0" && IsDxfEntityName(line)) inVertex = line == "VERTEX";
    if (inVertex && IsCornerCode(previous) && IsNegativeWhole(line)) {
      // Blank out the sign: the number keeps its place and the line its length.
      text[static_cast<size_t>(line.data() - text.data())] = ' ';
      ++changed;
    }
    previous = line;
  });
  return changed;
}

}  // namespace fbx
