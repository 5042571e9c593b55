// The DXF text checks: the file ends in its EOF marker, every group code is a number,
// POLYLINE counts fit the file, and whether the file holds anything. Groups are read as
// the parser pairs them (DxfGroups), codes as numbers.
#include "platform/fbx/dxf_text.h"
#include "platform/fbx/precheck_support.h"
#include "platform/fbx/text_lines.h"

namespace fbx::precheck {
namespace {

// Assimp reserves room for the vertices (group 71) and faces (group 72) a POLYLINE
// announces, taking a negative number for a huge one. Each is a VERTEX entity of the file,
// which takes at least this many bytes ("0", "VERTEX" and their line ends).
constexpr Count kSmallestVertexEntity = 9;

// A line as a message shows it: the start of a long one.
std::string Shown(std::string_view line) {
  constexpr size_t kMost = 40;
  return line.size() <= kMost ? std::string(line) : std::string(line.substr(0, kMost)) + "...";
}

Result CheckGroups(std::string_view text) {
  const Count most = text.size() / kSmallestVertexEntity;
  // The parser reads a POLYLINE from its name to the SEQEND that ends a VERTEX, or to the
  // end of the section; every 71 and 72 in it outside a VERTEX (even in an entity it does
  // not know, or one whose name was damaged) is read as the polyline's counts.
  bool inPolyline = false, inVertex = false;
  DxfGroups groups(text);
  for (DxfGroup group; groups.Next(group);) {
    if (!group.plainCode) {
      // A line lost or run into the next shifts every pair after it: values are read as
      // codes and codes as values, and the parser reads something else than was written.
      return Result::Refuse("is damaged: line " + std::to_string(group.line) + " holds \"" + Shown(group.codeLine) +
                            "\" where a DXF group code belongs (a line end may have been lost)");
    }
    if (group.code == 0) {
      if (inVertex) {
        inVertex = false;
        if (group.value == "SEQEND") {
          inPolyline = false;
          continue;
        }
      }
      if (group.value == "POLYLINE") {
        inPolyline = true;
      } else if (group.value == "ENDSEC") {
        inPolyline = false;
      } else if (inPolyline && group.value == "VERTEX") {
        inVertex = true;
      }
      continue;
    }
    if (inPolyline && !inVertex && (group.code == 71 || group.code == 72)) {
      // Only the number's leading digits count, as the parser takes them.
      const auto count = static_cast<uint32_t>(DxfInteger(group.value));
      if (count > most) {
        return Result::Refuse("is damaged: a POLYLINE announces " + Shown(TrimLine(group.value)) +
                              (group.code == 71 ? " vertices" : " faces") + " on line " + std::to_string(group.line + 1) +
                              ", more than the file can hold");
      }
    }
  }
  return Result::Accept();
}

}  // namespace

Result CheckDxfText(std::string_view text) {
  const size_t last = text.find_last_not_of(" \t\r\n");
  const std::string_view tail = text.substr(0, last == std::string_view::npos ? 0 : last + 1);
  if (!tail.ends_with("EOF")) {
    return Result::Refuse("is damaged: the DXF file ends before its EOF marker (it may have been cut short)");
  }
  // The blank lines after the marker are no groups.
  return CheckGroups(tail);
}

bool HoldsNothingDxf(std::string_view bytes) {
  // Nothing only when the parser meets no entity on its way to the EOF marker, in a file
  // whose structure is whole: a code that is no number, a section it does not know or a
  // section left open may be damage that hides entities.
  enum class Section { kNone, kNaming, kSkipped, kSteppedThrough, kBlocks, kEntities };
  Section section = Section::kNone;
  DxfGroups groups(bytes);
  for (DxfGroup group; groups.Next(group);) {
    if (!group.plainCode) return false;
    if (section == Section::kNaming) {
      if (group.code != 2) return false;
      const std::string_view name = group.value;
      if (name == "ENTITIES") {
        section = Section::kEntities;
      } else if (name == "BLOCKS") {
        section = Section::kBlocks;
      } else if (name == "HEADER" || name == "CLASSES" || name == "TABLES") {
        section = Section::kSkipped;  // the parser skips these whole, to their ENDSEC
      } else if (name == "OBJECTS" || name == "THUMBNAILIMAGE" || name == "ACDSDATA") {
        section = Section::kSteppedThrough;
      } else {
        return false;
      }
      continue;
    }
    // Outside the sections it skips, the parser starts reading entities at any such name.
    if (group.code == 2 && section != Section::kSkipped && (group.value == "ENTITIES" || group.value == "BLOCKS")) {
      return false;
    }
    if (group.code != 0) continue;
    if (section == Section::kNone) {
      if (group.value == "EOF") return true;
      if (group.value != "SECTION") return false;
      section = Section::kNaming;
    } else if (group.value == "ENDSEC") {
      section = Section::kNone;
    } else if (group.value == "SECTION" || group.value == "EOF") {
      return false;  // the section's ENDSEC is lost
    } else if (section == Section::kEntities) {
      return false;
    } else if (section == Section::kBlocks && group.value != "BLOCK" && group.value != "ENDBLK") {
      return false;
    }
  }
  return false;
}

}  // namespace fbx::precheck
