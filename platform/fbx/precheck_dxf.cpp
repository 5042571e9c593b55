// The DXF text checks: the file ends in its EOF marker, POLYLINE counts fit the file, and
// whether its ENTITIES section holds anything.
#include <algorithm>
#include <optional>

#include "platform/fbx/precheck_support.h"
#include "platform/fbx/text_lines.h"

namespace fbx::precheck {
namespace {

// Assimp reserves room for the vertices (group 71) and faces (group 72) a POLYLINE
// announces, taking a negative number for a huge one. Each is a VERTEX entity of the file,
// which takes at least this many bytes ("0", "VERTEX" and their line ends).
constexpr Count kSmallestVertexEntity = 9;

Result CheckPolylineCounts(std::string_view text) {
  // Between POLYLINE and SEQEND the parser reads every 71 and 72 group outside a VERTEX
  // entity as the polyline's counts, whatever entity name (even a damaged one) stands
  // before it. Each line is read against the one before it rather than by its place in a
  // code/value pair, so that a lost line cannot hide a count; an entity starts where a "0"
  // line is followed by a name (a layer named "0" is followed by a code, a number).
  const Count most = text.size() / kSmallestVertexEntity;
  std::string_view previous;
  bool inPolyline = false, inVertex = false;
  std::optional<Result> refused;
  ForEachLine(text, [&](std::string_view value, size_t line) {
    if (value.empty() || refused) return;
    if (previous == "0" && IsDxfEntityName(value)) {
      if (value == "POLYLINE") inPolyline = true;
      if (value == "SEQEND") inPolyline = false;
      inVertex = value == "VERTEX";
    }
    if (inPolyline && !inVertex && (previous == "71" || previous == "72")) {
      const bool negative = value[0] == '-';
      const std::string_view digits = value.substr(value[0] == '-' || value[0] == '+' ? 1 : 0);
      const size_t length = digits.find_first_not_of("0123456789");
      const Count count = length == 0 ? 0 : Number(digits.substr(0, length)).value_or(0);
      // Only a number is a count, as the parser takes it.
      if (length != 0 && (negative || count > most)) {
        refused = Result::Refuse("is damaged: a POLYLINE announces " + std::string(value) +
                                 (previous == "71" ? " vertices" : " faces") + " on line " + std::to_string(line) +
                                 ", more than the file can hold");
      }
    }
    previous = value;
  });
  if (refused) return *refused;
  return Result::Accept();
}

}  // namespace

Result CheckDxfText(std::string_view text) {
  const std::string_view tail = text.substr(text.size() - std::min<size_t>(text.size(), 64));
  const size_t end = tail.find_last_not_of(" \t\r\n");
  if (end == std::string_view::npos || end < 2 || tail.substr(end - 2, 3) != "EOF") {
    return Result::Refuse("is damaged: the DXF file ends before its EOF marker (it may have been cut short)");
  }
  return CheckPolylineCounts(text);
}

bool HoldsNothingDxf(std::string_view bytes) {
  // An entity starts where a "0" line is followed by a name; a section's name follows
  // its "SECTION" and a "2".
  std::string_view previous, beforePrevious;
  bool inEntities = false, entities = false;
  ForEachLine(bytes, [&](std::string_view line, size_t) {
    if (line.empty()) return;
    if (beforePrevious == "SECTION" && previous == "2") {
      inEntities = line == "ENTITIES";
    } else if (inEntities && previous == "0" && IsDxfEntityName(line)) {
      if (line == "ENDSEC") {
        inEntities = false;
      } else {
        entities = true;
      }
    }
    beforePrevious = previous;
    previous = line;
  });
  return !entities;
}

}  // namespace fbx::precheck
