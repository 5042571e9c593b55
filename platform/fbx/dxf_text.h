// DXF text as the parser we hand it to (Assimp 5.2) reads it, and what the DXF reader does
// to a file's text before that parser sees it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace fbx {

// A group code and its value, paired the way the parser pairs lines. Every pass over DXF
// groups reads them through DxfGroups, so that it sees the file as the parser does:
// - a line ends at LF, CR or CR LF;
// - blanks (spaces, tabs) that start a line are skipped, except on the file's first line;
//   blanks that end a line are kept;
// - the code is the line's leading whole number, as an int (wrapping past 32 bits), and
//   0 when it starts with none: "071", "71" and " 71" are one code, "00" is 0;
// - a value that starts with '{' opens an application group: the lines after it, through
//   the first that is empty or starts with '}', are skipped (the parser takes every such
//   value for one; the format opens them with group 102 only, see PrepareDxfText);
// - a line left over at the end without a value is not read.
struct DxfGroup {
  int32_t code = 0;
  // The code line holds a whole number and nothing but blanks around it; when it does
  // not, the file is damaged (a lost or merged line makes values read as codes).
  bool plainCode = false;
  std::string_view codeLine;  // without its blanks
  std::string_view value;     // as the parser compares it; a view into the text
  size_t line = 0;            // of the code, from 1
};

class DxfGroups {
 public:
  // Which values that start with '{' open an application group: every one, as the parser
  // reads them, or group 102's alone, as the format has them.
  enum class Groups { kAnyCode, kCode102 };
  explicit DxfGroups(std::string_view text, Groups groups = Groups::kAnyCode);
  // The next group; false at the end of the text.
  bool Next(DxfGroup& group);

 private:
  bool NextLine();

  std::string_view text_;
  size_t at_ = 0;
  size_t number_ = 0;
  std::string_view line_;
  std::string_view value_;
  bool ended_ = false;
  Groups groups_;
};

// A number as the parser reads an integer value or code: an optional sign and the digits
// that follow it, wrapping past 32 bits; 0 without digits.
int32_t DxfInteger(std::string_view text);

// Where the drawing ends: past the line of its first group 0 "EOF". What follows (a ^Z,
// padding, notes) is no part of it; the parser stops at that group as well, unless a
// section is left open before it. The text's size when there is no such group.
size_t DxfDrawingEnd(std::string_view text);

// What the DXF reader does to a text file before the parser sees it, beyond the face
// indices below:
// - the text is cut where the drawing ends (DxfDrawingEnd);
// - a value that starts with '{' outside group 102 (a layer or block name, a text) is data,
//   but the parser would take it for an application group and skip the lines after it,
//   often to the end of the file. A marker that occurs nowhere else in the text (a run of
//   0x01 bytes) is put before its brace, which keeps the lines paired as they are and the
//   names distinct.
struct PreparedDxf {
  bool changed = false;
  // Each value given a marker, as the parser reads it, with the file's own: the names of
  // the layers (the parser's meshes and nodes) come back as the file gives them.
  std::map<std::string, std::string> names;
};
PreparedDxf PrepareDxfText(std::string& text);

// A polyface mesh's face records (VERTEX entities) name their corners with groups 71 to 74;
// a negative index marks the edge after that corner as invisible. Assimp takes the indices
// as unsigned, so it drops such faces, and a large one makes it allocate gigabytes. The
// indices are made positive in place; edge visibility is not read anyway. Returns how many
// were changed.
size_t MakeDxfFaceIndicesPositive(std::string& text);

}  // namespace fbx
