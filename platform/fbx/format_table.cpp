#include "platform/fbx/format_table.h"

#include <algorithm>
#include <array>

#include "platform/fbx/formats.h"

namespace fbx {

namespace {

struct Row {
  FileFormat format;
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
    {{"obj", false, true, 2, 5}, [] { return MakeAssimpReader("Alias OBJ (*.obj)", {"obj"}); }, MakeObjWriter},
    {{"dae", false, true, 4, 6}, [] { return MakeAssimpReader("Collada DAE (*.dae)", {"dae"}); }, MakeColladaWriter},
}};

const std::array<FileFormat, kRows.size()> kFormats = [] {
  std::array<FileFormat, kRows.size()> formats{};
  std::transform(kRows.begin(), kRows.end(), formats.begin(), [](const Row& r) { return r.format; });
  return formats;
}();

}  // namespace

std::span<const FileFormat> FileFormats() { return kFormats; }

int WriterForPath(std::string_view path) {
  for (const FileFormat& f : kFormats) {
    if (f.writer < 0 || path.size() <= f.ending.size()) continue;
    const std::string_view tail = path.substr(path.size() - f.ending.size());
    if (tail == f.ending && path[path.size() - f.ending.size() - 1] == '.') return f.writer;
  }
  return -1;
}

int AsciiFbxWriter() {
  for (const FileFormat& f : kFormats) {
    if (f.fbx && f.ascii && f.writer >= 0) return f.writer;
  }
  return -1;
}

std::vector<std::unique_ptr<Reader>> MakeBuiltInReaders() {
  std::vector<std::unique_ptr<Reader>> readers;
  for (const Row& r : kRows) {
    if (r.format.reader < 0) continue;
    if (readers.size() <= static_cast<size_t>(r.format.reader)) readers.resize(static_cast<size_t>(r.format.reader) + 1);
    readers[static_cast<size_t>(r.format.reader)] = r.makeReader();
  }
  return readers;
}

std::vector<std::unique_ptr<Writer>> MakeBuiltInWriters() {
  std::vector<std::unique_ptr<Writer>> writers;
  for (const Row& r : kRows) {
    if (r.format.writer < 0) continue;
    if (writers.size() <= static_cast<size_t>(r.format.writer)) writers.resize(static_cast<size_t>(r.format.writer) + 1);
    writers[static_cast<size_t>(r.format.writer)] = r.makeWriter();
  }
  return writers;
}

}  // namespace fbx
