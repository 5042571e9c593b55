// The DXF text checks: the file ends in its EOF marker, every group code is a number, and
// what the parser reads of the sections, blocks and entities is the whole of them:
// POLYLINE counts fit the file, every POLYLINE ends where it should, face records name
// real vertices, and no block it places places another. Also whether the file holds
// anything. Groups are read as the parser pairs them (DxfGroups), codes as numbers.
#include <map>
#include <optional>
#include <vector>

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

// Assimp 5.2's DXF parser step by step: each Parse* below follows its function of that
// name, reading the groups it reads and stopping where it stops, so that each check sees
// the entities as the parser builds them.
class DxfWalk {
 public:
  explicit DxfWalk(std::string_view text) : groups_(text), most_(text.size() / kSmallestVertexEntity) {}

  Result Run() {
    // The main loop: sections by their names, to the EOF group.
    while (!end_) {
      if (At(2, "BLOCKS")) {
        ParseBlocks();
      } else if (At(2, "ENTITIES")) {
        ParseEntities();
      } else if (At(2, "CLASSES") || At(2, "TABLES") || At(2, "HEADER")) {
        while (!end_ && !At(0, "ENDSEC")) Next();
      } else if (At(0, "EOF")) {
        break;
      } else {
        Next();
      }
    }
    if (refusal_) return *refusal_;
    return CheckInsertions();
  }

 private:
  struct Block {
    std::string_view name;
    size_t line = 0;        // of its BLOCK
    size_t insertLine = 0;  // of the first INSERT in it; 0: none
  };
  struct Insertion {
    std::string_view name;
    size_t line = 0;
  };

  // The next group; false past the last one, or once the file is refused.
  bool Next() {
    if (end_) return false;
    if (!groups_.Next(group_)) {
      end_ = true;
      return false;
    }
    if (!group_.plainCode) {
      // A line lost or run into the next shifts every pair after it: values are read as
      // codes and codes as values, and the parser reads something else than was written.
      Refuse("is damaged: line " + std::to_string(group_.line) + " holds \"" + Shown(group_.codeLine) +
             "\" where a DXF group code belongs (a line end may have been lost)");
      return false;
    }
    return true;
  }
  bool At(int32_t code) const { return !end_ && group_.code == code; }
  bool At(int32_t code, std::string_view value) const { return At(code) && group_.value == value; }
  bool AtFace() const { return At(0, "3DFACE") || At(0, "LINE") || At(0, "3DLINE"); }
  // The line of the group's value: where an entity's name stands.
  size_t ValueLine() const { return group_.line + 1; }
  void Refuse(std::string why) {
    if (!refusal_) refusal_ = Result::Refuse(std::move(why));
    end_ = true;
  }

  void ParseBlocks() {
    while (!end_ && !At(0, "ENDSEC")) {
      if (At(0, "BLOCK")) {
        const size_t line = ValueLine();
        Next();
        ParseBlock(line);
      } else {
        Next();
      }
    }
  }

  void ParseBlock(size_t line) {
    Block& block = blocks_.emplace_back(Block{{}, line, 0});
    while (!end_ && !At(0, "ENDBLK")) {
      // Any name group the block's entities leave unread names the block.
      if (At(2)) block.name = group_.value;
      if (At(0, "INSERT")) {
        // The parser places no block within a block: it skips the rest of this one.
        block.insertLine = ValueLine();
        while (!end_ && !At(0, "ENDBLK")) Next();
        return;
      }
      ParseEntity();
    }
  }

  void ParseEntities() {
    while (!end_ && !At(0, "ENDSEC")) {
      if (At(0, "INSERT")) {
        Insertion& insertion = insertions_.emplace_back(Insertion{{}, ValueLine()});
        Next();
        for (; !end_ && !At(0); Next()) {
          if (At(2)) insertion.name = group_.value;
        }
      } else {
        ParseEntity();
      }
    }
  }

  // One step over the entities of a block or of the ENTITIES section, past an INSERT: a
  // POLYLINE or a face whole, any other group alone.
  void ParseEntity() {
    if (At(0, "POLYLINE")) {
      const size_t polyline = ValueLine();
      Next();
      ParsePolyLine(polyline);
    } else if (AtFace()) {
      Next();
      ParseFace();
    } else {
      Next();
    }
  }

  void ParseFace() {
    while (!end_ && !At(0)) Next();
  }

  // From the group after the POLYLINE's name, to the SEQEND that follows a VERTEX or to the
  // end of the section: whatever else comes first is read into the polyline, and an
  // entity among it is lost.
  void ParsePolyLine(size_t line) {
    std::optional<std::pair<std::string_view, size_t>> swallowed;
    bool vertices = false;
    while (!end_ && !At(0, "ENDSEC")) {
      if (At(0, "VERTEX")) {
        vertices = true;
        const size_t vertex = ValueLine();
        Next();
        ParseVertex(vertex);
        if (At(0, "SEQEND")) break;
        continue;
      }
      // A SEQEND that ends no VERTEX ends no POLYLINE either, but neither it nor the EOF
      // group holds anything.
      if (At(0) && group_.value != "SEQEND" && group_.value != "EOF" && !swallowed) {
        swallowed.emplace(group_.value, ValueLine());
      }
      if (At(71) || At(72)) {
        // Only the number's leading digits count, as the parser takes them.
        const auto count = static_cast<uint32_t>(DxfInteger(group_.value));
        if (count > most_) {
          return Refuse("is damaged: a POLYLINE announces " + Shown(TrimLine(group_.value)) +
                        (At(71) ? " vertices" : " faces") + " on line " + std::to_string(ValueLine()) +
                        ", more than the file can hold");
        }
      }
      Next();
    }
    if (swallowed) {
      Refuse("is damaged: the POLYLINE on line " + std::to_string(line) +
             (vertices ? " has no SEQEND after its vertices" : " has no vertices") + ", so the " +
             Shown(TrimLine(swallowed->first)) + " on line " + std::to_string(swallowed->second) +
             " would be read as part of it");
    }
  }

  // A VERTEX: a point, or a face record when it names corners (groups 71 to 74, in the
  // order given, four at most). The parser drops a corner that names vertex 0 (a triangle
  // becomes a line, and a mesh of one face is dropped whole); only a fourth corner may be
  // 0, which makes the face a triangle.
  void ParseVertex(size_t line) {
    int corners = 0;
    for (; !end_ && !At(0); Next()) {
      if (group_.code < 71 || group_.code > 74 || corners == 4) continue;
      if (++corners < 4 && DxfInteger(group_.value) == 0) {
        return Refuse("is damaged: the face record (VERTEX) on line " + std::to_string(line) +
                      " names vertex 0 as its corner " + std::to_string(corners) + " (line " +
                      std::to_string(ValueLine()) + "); vertices are counted from 1");
      }
    }
  }

  // The parser places the blocks the entities insert, one level deep; a block whose
  // reading stopped at an INSERT would come in part.
  Result CheckInsertions() const {
    // A name that several blocks take means the last of them.
    std::map<std::string_view, const Block*> byName;
    for (const Block& block : blocks_) byName[block.name] = &block;
    for (const Insertion& insertion : insertions_) {
      const auto it = byName.find(insertion.name);
      if (it == byName.end() || it->second->insertLine == 0) continue;
      const Block& block = *it->second;
      return Result{false, ImportError::kUnsupportedFormat,
                    "places a block within a block: the INSERT on line " + std::to_string(insertion.line) +
                        " places the block on line " + std::to_string(block.line) +
                        ", which holds another INSERT (line " + std::to_string(block.insertLine) +
                        "); blocks within blocks cannot be read here"};
    }
    return Result::Accept();
  }

  DxfGroups groups_;
  DxfGroup group_;  // before the first: code 0 without a value, as the parser starts
  const Count most_;
  bool end_ = false;
  std::optional<Result> refusal_;
  std::vector<Block> blocks_;
  std::vector<Insertion> insertions_;
};

}  // namespace

Result CheckDxfText(std::string_view text) {
  const size_t last = text.find_last_not_of(" \t\r\n");
  const std::string_view tail = text.substr(0, last == std::string_view::npos ? 0 : last + 1);
  if (!tail.ends_with("EOF")) {
    return Result::Refuse("is damaged: the DXF file ends before its EOF marker (it may have been cut short)");
  }
  // The blank lines after the marker are no groups.
  return DxfWalk(tail).Run();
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
