#include "platform/fbx/dxf_text.h"

#include <algorithm>
#include <vector>

#include "platform/fbx/text_lines.h"

namespace fbx {

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsPlainInteger(std::string_view text) {
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

bool IsNegativeWhole(std::string_view line) {
  return line.size() > 1 && line[0] == '-' && line.find_first_not_of("0123456789", 1) == std::string_view::npos;
}

bool IsEof(const DxfGroup& group) { return group.code == 0 && TrimLine(group.value) == "EOF"; }

// Past the line that holds `value`, and its line end.
size_t PastLine(std::string_view text, std::string_view value) {
  size_t end = static_cast<size_t>(value.data() - text.data()) + value.size();
  if (end < text.size() && text[end] == '\r') ++end;
  if (end < text.size() && text[end] == '\n') ++end;
  return end;
}

}  // namespace

int32_t DxfInteger(std::string_view text) {
  size_t at = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) at = 1;
  uint32_t value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    value = value * 10u + static_cast<uint32_t>(text[at] - '0');
  }
  return static_cast<int32_t>(negative ? 0u - value : value);
}

DxfGroups::DxfGroups(std::string_view text, Groups groups) : text_(text), groups_(groups) { NextLine(); }

bool DxfGroups::NextLine() {
  if (at_ >= text_.size()) return false;
  size_t end = at_;
  while (end < text_.size() && text_[end] != '\n' && text_[end] != '\r') ++end;
  line_ = text_.substr(at_, end - at_);
  ++number_;
  at_ = end;
  if (end < text_.size()) {
    at_ = end + 1;
    if (text_[end] == '\r' && at_ < text_.size() && text_[at_] == '\n') ++at_;
    // The blanks that start the next line; a last character that is no blank goes with
    // them, as the parser's line splitter steps back over it only when more follows.
    while (at_ < text_.size()) {
      if (!IsBlank(text_[at_++])) {
        if (at_ < text_.size()) --at_;
        break;
      }
    }
  }
  return true;
}

bool DxfGroups::Next(DxfGroup& group) {
  // The parser reads a pair whenever a line is left, and stops once it has read the last.
  if (ended_ || number_ == 0) return false;
  group.code = DxfInteger(line_);
  // A UTF-8 byte-order mark before the first code is no damage: the parser reads that
  // code as 0, which a file's first code is.
  group.codeLine = TrimLine(number_ == 1 && line_.starts_with(kUtf8Mark) ? line_.substr(kUtf8Mark.size()) : line_);
  group.plainCode = IsPlainInteger(group.codeLine);
  group.line = number_;
  if (NextLine()) {
    value_ = line_;
    if (NextLine() && !value_.empty() && value_[0] == '{' && (groups_ == Groups::kAnyCode || group.code == 102)) {
      bool more = true;
      while (more && !line_.empty() && line_[0] != '}') more = NextLine();
      if (more) NextLine();
    }
  }
  group.value = value_;
  ended_ = at_ >= text_.size();
  return true;
}

size_t DxfDrawingEnd(std::string_view text) {
  DxfGroups groups(text);
  for (DxfGroup group; groups.Next(group);) {
    if (IsEof(group)) return PastLine(text, group.value);
  }
  return text.size();
}

PreparedDxf PrepareDxfText(std::string& text) {
  // Paired as the format pairs them, which is how the parser pairs the text once prepared.
  size_t end = text.size();
  std::vector<std::string_view> braced;
  DxfGroups groups(text, DxfGroups::Groups::kCode102);
  for (DxfGroup group; groups.Next(group);) {
    if (IsEof(group)) {
      end = PastLine(text, group.value);
      break;
    }
    if (group.code != 102 && group.value.starts_with('{')) braced.push_back(group.value);
  }
  PreparedDxf prepared;
  prepared.changed = end < text.size() || !braced.empty();
  if (!prepared.changed) return prepared;
  size_t run = 0, longest = 0;
  for (size_t at = 0; at < end; ++at) {
    run = text[at] == '\x01' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  const std::string marker(longest + 1, '\x01');
  std::string out;
  out.reserve(end + braced.size() * marker.size());
  size_t at = 0;
  for (const std::string_view value : braced) {
    const size_t brace = static_cast<size_t>(value.data() - text.data());
    out.append(text, at, brace - at).append(marker);
    prepared.names.emplace(marker + std::string(value), std::string(value));
    at = brace;
  }
  out.append(text, at, end - at);
  text = std::move(out);
  return prepared;
}

size_t MakeDxfFaceIndicesPositive(std::string& text) {
  // A face record runs from its VERTEX to the next entity (the next group 0).
  size_t changed = 0;
  bool inVertex = false;
  DxfGroups groups(text);
  for (DxfGroup group; groups.Next(group);) {
    if (group.code == 0) {
      inVertex = group.value == "VERTEX";
    } else if (const std::string_view index = TrimLine(group.value);
               inVertex && group.code >= 71 && group.code <= 74 && IsNegativeWhole(index)) {
      // Blank out the sign: the number keeps its place and the line its length, and the
      // parser skips the blank that starts the line.
      text[static_cast<size_t>(index.data() - text.data())] = ' ';
      ++changed;
    }
  }
  return changed;
}

}  // namespace fbx
