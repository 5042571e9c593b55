// The 3DS check: chunks within their parents, keyframer key counts against their chunks'
// bytes, keyframer nodes against the objects they name, and face corners within their
// meshes' vertex and texture coordinate lists.
#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/fbx/precheck_support.h"
#include "platform/fbx/reader_support.h"
#include "platform/fbx/tds_scan.h"

namespace fbx::precheck {
namespace {

// A keyframer key holds at least its frame number (4 bytes) and flags (2 bytes).
constexpr Count kSmallestKey = 6;
// A track: flags (2 bytes), 8 unused bytes, then the number of keys (4 bytes).
constexpr size_t kTrackHeader = 14;

bool IsNodeChunk(uint16_t id) { return id > tds::kKeyframer && id <= tds::kKfSpot; }
bool IsTrackChunk(uint16_t id) { return id >= tds::kPositionTrack && id <= tds::kHideTrack; }

std::string Hex(uint16_t id) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string s = "0x";
  for (int shift = 12; shift >= 0; shift -= 4) s += kDigits[(id >> shift) & 0xF];
  return s;
}

// Where the children of chunk `id` begin, when it is one whose children Assimp reads in
// turn under a parent of kind `parent` (an object's after its name, the faces' after the
// list); nothing for any other chunk.
std::optional<size_t> ChildrenAt(std::string_view data, uint16_t parent, uint16_t id, size_t body, size_t end) {
  switch (parent) {
    case tds::kMain:
      if (id == tds::kEditor || id == tds::kKeyframer) return body;
      break;
    case tds::kEditor:
      if (id == tds::kMaterial) return body;
      if (id == tds::kObject) {
        const size_t zero = data.find('\0', body);
        if (zero < end) return zero + 1;
      }
      break;
    case tds::kObject:
      if (id == tds::kTriangles) return body;
      break;
    case tds::kTriangles:
      if (id == tds::kFaces && end - body >= 2) {
        const size_t faces = body + 2 + 8 * size_t{ReadLe16(data, body)};
        if (faces <= end) return faces;
      }
      break;
    case tds::kKeyframer:
      if (IsNodeChunk(id)) return body;
      break;
  }
  return std::nullopt;
}

// Assimp reads a chunk that claims more bytes than its parent holds, then fails on the
// bytes past the parent's end and loses the whole file; the other walks here stop at such a
// chunk and miss the objects in it. The first one among the children of the chunk `parent`
// at `parentAt` (body from `pos` to `end`), or in the levels below that Assimp reads too.
std::optional<Result> ChunkPastItsParent(std::string_view data, uint16_t parent, size_t parentAt, size_t pos,
                                         size_t end) {
  while (pos + tds::kChunkHeader <= end) {
    const uint16_t id = ReadLe16(data, pos);
    const size_t length = ReadLe32(data, pos + 2);
    // Too short to hold its own header: Assimp refuses the file there, with its reason.
    if (length < tds::kChunkHeader) return std::nullopt;
    if (length > end - pos) {
      return Result::Refuse("is damaged: the chunk " + Hex(id) + " at byte " + std::to_string(pos) + " claims " +
                            std::to_string(length) + " bytes, past the end of its parent (the chunk " + Hex(parent) +
                            " at byte " + std::to_string(parentAt) + ", which ends at byte " + std::to_string(end) +
                            ")");
    }
    const size_t chunkEnd = pos + length;
    if (const std::optional<size_t> children = ChildrenAt(data, parent, id, pos + tds::kChunkHeader, chunkEnd)) {
      if (std::optional<Result> bad = ChunkPastItsParent(data, id, pos, *children, chunkEnd)) return bad;
    }
    pos = chunkEnd;
  }
  return std::nullopt;
}

// A face whose corner names a vertex past its mesh's vertex list, or one without a texture
// coordinate where the mesh has some: Assimp moves such a corner to the last vertex, then to
// the last texture coordinate (whose index is also the vertex's), so the face would be read on
// other points without a word. Assimp appends a mesh's vertex, texture coordinate and face
// lists in file order and reads every face's indices into the whole lists, whichever list the
// face is in.
std::optional<Result> FacePastItsVertices(std::string_view data) {
  std::optional<Result> bad;
  ForEachObject(data, [&](size_t body, size_t end) {
    const size_t zero = data.find('\0', body);
    if (bad || zero >= end) return;
    ForEachChunk(data, zero + 1, end, [&](uint16_t kind, size_t meshBody, size_t meshEnd) {
      if (bad || kind != tds::kTriangles) return;
      // The vertices and texture coordinates the lists hold (their counts, as far as their
      // bytes go), and where each face list starts and ends.
      size_t vertices = 0, uvs = 0;
      std::vector<std::pair<size_t, size_t>> faceLists;
      ForEachChunk(data, meshBody, meshEnd, [&](uint16_t id, size_t p, size_t e) {
        if (e - p < 2) return;
        if (id == tds::kVertices) vertices += std::min<size_t>(ReadLe16(data, p), (e - p - 2) / 12);
        if (id == tds::kUVs) uvs += std::min<size_t>(ReadLe16(data, p), (e - p - 2) / 8);
        if (id == tds::kFaces) faceLists.emplace_back(p, e);
      });
      const std::string mesh = "the mesh \"" + std::string(data.substr(body, zero - body)) + "\"";
      size_t face = 0;
      for (const auto& [faces, facesEnd] : faceLists) {
        const size_t count = std::min<size_t>(ReadLe16(data, faces), (facesEnd - faces - 2) / 8);
        for (size_t f = 0; f < count && !bad; ++f, ++face) {
          for (size_t c = 0; c < 3; ++c) {
            const size_t at = faces + 2 + 8 * f + 2 * c;
            const size_t vertex = ReadLe16(data, at);
            const std::string where = "face " + std::to_string(face) + " of " + mesh + " names vertex " +
                                      std::to_string(vertex) + ", past its ";
            if (vertex >= vertices) {
              bad = Result::Refuse("is damaged: " + where + std::to_string(vertices) + " vertices (at byte " +
                                   std::to_string(at) + ")");
            } else if (uvs > 0 && vertex >= uvs) {
              bad = Result::Refuse("is damaged: " + where + std::to_string(uvs) + " texture coordinates (the mesh has " +
                                   std::to_string(vertices) + " vertices; at byte " + std::to_string(at) + ")");
            }
            if (bad) break;
          }
        }
        if (bad) break;
      }
    });
  });
  return bad;
}

// Keyframer nodes naming objects that no object chunk holds, more of them than objects that no
// node names: an object's chunk (or the editor's) lost its id, and Assimp, which skips a chunk
// it does not know, reads the file without the object. 3DS writers give the keyframer nodes
// of the editor's objects only (and of dummies, which have none); a node renamed leaves an
// object without a node for each node without an object, and loses nothing, as the reader
// gives that object a node of its own.
std::optional<Result> NodeWithoutItsObject(std::string_view data) {
  const auto name = [&](size_t body, size_t end) {
    const size_t zero = data.find('\0', body);
    return zero < end ? std::optional<std::string_view>(data.substr(body, zero - body)) : std::nullopt;
  };
  std::set<std::string_view> objects, named;
  ForEachObject(data, [&](size_t body, size_t end) {
    if (const std::optional<std::string_view> object = name(body, end)) objects.insert(*object);
  });
  std::set<std::string_view> without;
  std::optional<std::pair<std::string_view, size_t>> first;  // the first such name, and where it is
  ForEachChunk(data, 0, data.size(), [&](uint16_t main, size_t body, size_t end) {
    if (main != tds::kMain) return;
    ForEachChunk(data, body, end, [&](uint16_t keyframer, size_t kfBody, size_t kfEnd) {
      if (keyframer != tds::kKeyframer) return;
      ForEachChunk(data, kfBody, kfEnd, [&](uint16_t node, size_t nodeBody, size_t nodeEnd) {
        if (node < tds::kKfObject || node > tds::kKfSpot) return;
        ForEachChunk(data, nodeBody, nodeEnd, [&](uint16_t header, size_t p, size_t e) {
          const std::optional<std::string_view> nodeName = header == tds::kNodeHeader ? name(p, e) : std::nullopt;
          if (!nodeName || *nodeName == "$$$DUMMY") return;
          named.insert(*nodeName);
          if (!objects.contains(*nodeName) && without.insert(*nodeName).second && !first) first = {*nodeName, p};
        });
      });
    });
  });
  const auto unnamed = std::ranges::count_if(objects, [&](std::string_view object) { return !named.contains(object); });
  if (!first || std::cmp_less_equal(without.size(), unnamed)) return std::nullopt;
  return Result::Refuse("is damaged: the keyframer names the object \"" + std::string(first->first) + "\" (at byte " +
                        std::to_string(first->second) + "), which no object chunk of the editor holds");
}

}  // namespace

Result Check3ds(std::string_view data) {
  // Assimp reserves room for as many keys as a track claims before reading them. The walk
  // follows Assimp's, which also reads a chunk that runs past its parent.
  std::optional<Result> bad;
  const auto tracks = [&](uint16_t, size_t body, size_t end) {
    ForEachChunk(data, body, end, [&](uint16_t id, size_t p, size_t e) {
      if (bad || !IsTrackChunk(id) || e - p < kTrackHeader) return;
      const Count keys = ReadLe32(data, p + 10);
      const Count room = e - p - kTrackHeader;
      if (keys > room / kSmallestKey) {
        bad = Result::Refuse("is damaged: the keyframer track (chunk " + Hex(id) + ") at byte " +
                             std::to_string(p - tds::kChunkHeader) + " claims " + Str(keys) + " keys, more than its " +
                             Str(room) + " bytes can hold");
      }
    }, true);
  };
  ForEachChunk(data, 0, data.size(), [&](uint16_t main, size_t body, size_t end) {
    if (main != tds::kMain) return;
    ForEachChunk(data, body, end, [&](uint16_t keyframer, size_t kfBody, size_t kfEnd) {
      if (keyframer != tds::kKeyframer) return;
      ForEachChunk(data, kfBody, kfEnd, [&](uint16_t node, size_t nodeBody, size_t nodeEnd) {
        if (IsNodeChunk(node)) tracks(node, nodeBody, nodeEnd);
      }, true);
    }, true);
  }, true);
  if (bad) return std::move(*bad);
  // A main chunk that runs past the file is left to Assimp, which says so.
  ForEachChunk(data, 0, data.size(), [&](uint16_t main, size_t body, size_t end) {
    if (!bad && main == tds::kMain) bad = ChunkPastItsParent(data, main, body - tds::kChunkHeader, body, end);
  });
  if (bad) return std::move(*bad);
  bad = NodeWithoutItsObject(data);
  if (bad) return std::move(*bad);
  bad = FacePastItsVertices(data);
  return bad ? std::move(*bad) : Result::Accept();
}

bool HoldsNothing3ds(std::string_view bytes) {
  // Only a file read to its end down to the editor's children: a broken chunk on the way
  // may hide objects behind it, and Assimp refuses such a file.
  bool main = false, objects = false, whole = true;
  const auto walk = [&](size_t body, size_t end, auto&& visit) {
    if (!ForEachChunk(bytes, body, end, visit)) whole = false;
  };
  walk(0, bytes.size(), [&](uint16_t id, size_t body, size_t end) {
    if (id != tds::kMain) return;
    main = true;
    walk(body, end, [&](uint16_t editor, size_t editorBody, size_t editorEnd) {
      if (editor != tds::kEditor) return;
      walk(editorBody, editorEnd, [&](uint16_t object, size_t, size_t) { objects = objects || object == tds::kObject; });
    });
  });
  return main && whole && !objects;
}

}  // namespace fbx::precheck
