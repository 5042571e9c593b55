// A scan of a 3DS file's chunks, for what the reader needs that Assimp loses: cameras and
// lights as the file stores them. Also the chunk walk that the 3DS pre-check uses.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fbx/object.h"
#include "platform/fbx/tds_chunks.h"

namespace fbx {

struct Camera3ds {
  std::string name;
  Double3 position{}, target{};
  double bank = 0, lens = 0;
  std::optional<std::array<double, 2>> ranges;  // near and far
};

struct Light3ds {
  std::string name;
  std::optional<Double3> color;
  std::optional<double> multiplier;
  bool spot = false;
  double hotspot = 0, falloff = 0;
  Double3 position{}, target{};  // a spot aims at its target
  std::string projector;  // the image a spot projects, as the file names it
};

struct Facts3ds {
  std::vector<Camera3ds> cameras;
  std::vector<Light3ds> lights;

  const Camera3ds* FindCamera(std::string_view name) const;
  const Light3ds* FindLight(std::string_view name) const;
};

// The editor's cameras and lights (named objects under the main and editor chunks); chunks
// that are cut short or too small for what they hold are left out.
Facts3ds Scan3ds(std::string_view data);

uint32_t ReadLe32(std::string_view data, size_t pos);
inline uint16_t ReadLe16(std::string_view data, size_t pos) {
  return static_cast<uint16_t>(static_cast<unsigned char>(data[pos]) | (static_cast<unsigned char>(data[pos + 1]) << 8));
}

// Assimp builds a 3DS file's nodes from its keyframer when that has object nodes, and keeps
// only the meshes they name: a mesh no node names (a node renamed, or cut off) is lost
// without a word. Returns the file with a node added to the keyframer for each such mesh,
// at the root and without tracks, when there is one; nothing when each mesh is named. The
// mesh matrix of such a mesh is made the identity, since Assimp moves a named mesh's points
// (stored in world space) by its inverse, for its node to place them again.
std::optional<std::string> WithEveryMeshInTheKeyframer(std::string_view data);

// Calls visit(id, bodyStart, end) for each chunk between `pos` and `end`, the way Assimp
// walks them: a chunk of only a header is passed over; one shorter than a header or running
// past the file ends the walk (Assimp fails there); one running past `end` ends it too,
// after it has been visited (up to its own end) when `pastParent` is set, as Assimp reads
// such a chunk before it fails. Returns whether the walk reached `end` (fewer bytes than a
// header left), not ended at a chunk Assimp fails on.
template <typename Visit>
bool ForEachChunk(std::string_view data, size_t pos, size_t end, Visit&& visit, bool pastParent = false) {
  while (pos + tds::kChunkHeader <= end) {
    const uint16_t id = ReadLe16(data, pos);
    const size_t length = ReadLe32(data, pos + 2);
    const size_t body = pos + tds::kChunkHeader;
    if (length < tds::kChunkHeader || length > data.size() - pos) return false;
    if (length == tds::kChunkHeader) {
      pos = body;
      continue;
    }
    if (length > end - pos) {
      if (pastParent) visit(id, body, pos + length);
      return false;
    }
    visit(id, body, pos + length);
    pos += length;
  }
  return true;
}

// Calls visit(body, end) for each object chunk of the main chunk's editor, as Assimp
// finds them; the body starts with the object's name.
template <typename Visit>
void ForEachObject(std::string_view data, Visit&& visit) {
  ForEachChunk(data, 0, data.size(), [&](uint16_t id, size_t body, size_t end) {
    if (id != tds::kMain) return;
    ForEachChunk(data, body, end, [&](uint16_t editor, size_t editorBody, size_t editorEnd) {
      if (editor != tds::kEditor) return;
      ForEachChunk(data, editorBody, editorEnd, [&](uint16_t object, size_t objectBody, size_t objectEnd) {
        if (object == tds::kObject) visit(objectBody, objectEnd);
      });
    });
  });
}

}  // namespace fbx
