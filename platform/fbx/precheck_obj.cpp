// The OBJ text check: the file starts as OBJ does, and every index of a face, line or point
// names an entry the file holds.
#include <array>
#include <optional>

#include "platform/fbx/obj_text.h"
#include "platform/fbx/precheck_support.h"
#include "platform/fbx/text_lines.h"

namespace fbx::precheck {
namespace {

enum List : size_t { kPositions, kTextureCoordinates, kNormals };
// Each list's entry named once and more than once.
constexpr std::array<std::array<const char*, 2>, 3> kListNames = {
    {{"vertex", "vertices"}, {"texture coordinate", "texture coordinates"}, {"normal", "normals"}}};

// The list a statement adds to, if it is one of the three that indices name.
std::optional<List> ListOf(std::string_view keyword) {
  if (keyword == "v") return kPositions;
  if (keyword == "vt") return kTextureCoordinates;
  if (keyword == "vn") return kNormals;
  return std::nullopt;
}

// One index as the parser takes it: a sign and digits, what follows them ignored; nothing
// for an empty or non-numeric part, which names no entry.
struct Index {
  bool negative;
  Count value;
};
std::optional<Index> ParseIndex(std::string_view part) {
  const bool negative = part.starts_with('-');
  if (negative || part.starts_with('+')) part.remove_prefix(1);
  const size_t digits = part.find_first_not_of("0123456789");
  const std::optional<Count> value = Number(part.substr(0, digits));
  if (!value || *value == 0) return std::nullopt;
  return Index{negative, *value};
}

}  // namespace

Result CheckObjText(std::string_view text) {
  if (const auto foreign = ObjForeignFirstStatement(text)) {
    return Result::Refuse("is not an OBJ file: its first statement, on line " + std::to_string(*foreign) +
                          ", is none of OBJ's");
  }
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  // A positive index may name an entry given further on; a negative one counts back from
  // the entries given so far.
  std::array<Count, 3> total{};
  ForEachLine(text, [&](std::string_view line, size_t) {
    if (const auto list = ListOf(line.substr(0, line.find_first_of(" \t")))) ++total[*list];
  });
  std::array<Count, 3> sofar{};
  std::optional<Result> bad;
  ForEachLine(text, [&](std::string_view line, size_t number) {
    if (bad) return;
    const std::string_view keyword = line.substr(0, line.find_first_of(" \t"));
    if (const auto list = ListOf(keyword)) {
      ++sofar[*list];
      return;
    }
    if (keyword != "f" && keyword != "l" && keyword != "p") return;
    std::string_view rest = line.substr(keyword.size());
    while (!bad) {
      const size_t start = rest.find_first_not_of(" \t");
      if (start == std::string_view::npos) break;
      rest.remove_prefix(start);
      const size_t end = std::min(rest.find_first_of(" \t"), rest.size());
      std::string_view corner = rest.substr(0, end);
      rest.remove_prefix(end);
      for (size_t part = 0; part < 3 && !bad; ++part) {
        const size_t slash = std::min(corner.find('/'), corner.size());
        const std::optional<Index> index = ParseIndex(corner.substr(0, slash));
        corner.remove_prefix(std::min(slash + 1, corner.size()));
        if (!index) continue;
        const Count held = index->negative ? sofar[part] : total[part];
        if (index->value <= held) continue;
        bad = Result::Refuse("is damaged: line " + std::to_string(number) + " names " + kListNames[part][0] + " " +
                             (index->negative ? "-" : "") + Str(index->value) + ", past the " + Str(held) + " " +
                             kListNames[part][held == 1 ? 0 : 1] + " the file holds" +
                             (index->negative ? " before it" : ""));
      }
    }
  });
  return bad ? std::move(*bad) : Result::Accept();
}

}  // namespace fbx::precheck
