/*
 * Keeps one row per built-in format, pairing its FileFormat with the factories for its reader and
 * writer, and derives from those rows both the format list callers search and the reader and
 * writer vectors the registry is built from. A row's reader and writer numbers are the slots its
 * objects take in those vectors, so the order of the rows decides which row a lookup finds first
 * but not where an object lands. WriterForPath and AsciiFbxWriter scan the formats in row order
 * and return the first match.
 */
#include "platform/fbx/format_table.h"

#include <algorithm>
#include <array>

#include "platform/fbx/formats.h"

namespace fbx {

namespace {

struct Row {
  FileFormat format;
  // Null only in rows whose writer-only format has reader -1; Made skips those rows before it
  // would call the factory.
  std::unique_ptr<Reader> (*makeReader)();
  std::unique_ptr<Writer> (*makeWriter)();
};

// Reader numbers: FBX (native), DXF, OBJ, 3DS, COLLADA. Writer numbers: FBX binary (native),
// FBX ASCII, FBX encrypted, DXF, 3DS, OBJ, COLLADA.
const std::array<Row, 7> kRows{{
    {{"fbx", true, false, 0, 0}, MakeFbxReader, MakeFbxBinaryWriter},
    {{"fbx", true, true, -1, 1}, nullptr, MakeFbxAsciiWriter},
    {{"fbx", true, false, -1, 2},
     nullptr,
     [] {
       return MakeUnavailableWriter("FBX encrypted (*.fbx)", true,
                                    "encrypted FBX cannot be written: its encryption is not available here");
     }},
    {{"dxf", false, true, 1, 3}, [] { return MakeAssimpReader("Autocad DXF (*.dxf)", {"dxf"}); }, MakeDxfWriter},
    {{"3ds", false, false, 3, 4}, [] { return MakeAssimpReader("3D Studio 3DS (*.3ds)", {"3ds"}); }, Make3dsWriter},
    {{"obj", false, true, 2, 5}, MakeObjReader, MakeObjWriter},
    {{"dae", false, true, 4, 6}, [] { return MakeAssimpReader("Collada DAE (*.dae)", {"dae"}); }, MakeColladaWriter},
}};

// Copies each row's format once during static initialisation, so FileFormats can hand out a span
// of plain FileFormat values without the factory pointers.
const std::array<FileFormat, kRows.size()> kFormats = [] {
  std::array<FileFormat, kRows.size()> formats{};
  std::transform(kRows.begin(), kRows.end(), formats.begin(), [](const Row& r) { return r.format; });
  return formats;
}();

}  // namespace

std::span<const FileFormat> FileFormats() { return kFormats; }

int WriterForPath(std::string_view path) {
  for (const FileFormat& f : kFormats) {
    // Requiring the path to be longer than the ending leaves room for the dot tested below: "fbx"
    // alone is skipped, ".fbx" matches, and "a/scene.obj" gives tail "obj" with '.' before it, so
    // writer 5.
    if (f.writer < 0 || path.size() <= f.ending.size()) continue;
    const std::string_view tail = path.substr(path.size() - f.ending.size());
    if (tail == f.ending && path[path.size() - f.ending.size() - 1] == '.') return f.writer;
  }
  return -1;
}

int AsciiFbxWriter() {
  for (const FileFormat& f : kFormats) {
    // With the current rows this is the second FBX row, writer 1.
    if (f.fbx && f.ascii && f.writer >= 0) return f.writer;
  }
  return -1;
}

namespace {

// The rows' readers or writers, each at the number its row gives it.
template <typename T>
std::vector<std::unique_ptr<T>> Made(int FileFormat::*number, std::unique_ptr<T> (*Row::*make)()) {
  std::vector<std::unique_ptr<T>> made;
  for (const Row& r : kRows) {
    const int at = r.format.*number;
    if (at < 0) continue;
    // Grows the vector to cover `at`, leaving null in any slot no row claims; the current rows
    // fill readers 0 to 4 and writers 0 to 6 without gaps.
    if (made.size() <= static_cast<size_t>(at)) made.resize(static_cast<size_t>(at) + 1);
    // A later row with the same number would replace the earlier row's object.
    made[static_cast<size_t>(at)] = (r.*make)();
  }
  return made;
}

}  // namespace

std::vector<std::unique_ptr<Reader>> MakeBuiltInReaders() { return Made(&FileFormat::reader, &Row::makeReader); }
std::vector<std::unique_ptr<Writer>> MakeBuiltInWriters() { return Made(&FileFormat::writer, &Row::makeWriter); }

}  // namespace fbx
