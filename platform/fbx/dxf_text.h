// DXF text as the parser we hand it to (Assimp 5.2) reads it, and what the DXF reader does
// to a file's text before that parser sees it.
#pragma once

#include <cstddef>
#include <cstdint>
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
//   the first that is empty or starts with '}', are skipped;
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
  explicit DxfGroups(std::string_view text);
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
};

// A number as the parser reads an integer value or code: an optional sign and the digits
// that follow it, wrapping past 32 bits; 0 without digits.
int32_t DxfInteger(std::string_view text);

// A polyface mesh's face records (VERTEX entities) name their corners with groups 71 to 74;
// a negative index marks the edge after that corner as invisible. Assimp takes the indices
// as unsigned, so it drops such faces, and a large one makes it allocate gigabytes. The
// indices are made positive in place; edge visibility is not read anyway. Returns how many
// were changed.
size_t MakeDxfFaceIndicesPositive(std::string& text);

}  // namespace fbx
