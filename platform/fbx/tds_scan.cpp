/*
 * Reads a 3DS file's editor cameras and lights straight from its chunks, and rewrites a file so
 * every mesh object has a keyframer node. Scan3ds runs a Scanner over each editor object found by
 * ForEachObject and gathers camera and light records into a Facts3ds, which FindCamera and
 * FindLight search by name. WithEveryMeshInTheKeyframer walks the main chunk, noting mesh objects
 * with their mesh matrix offsets and the node names of the first keyframer. It then appends a node
 * for each unnamed mesh at the keyframer's end and grows the main and keyframer lengths to match.
 */
#include "platform/fbx/tds_scan.h"

#include <algorithm>
#include <bit>
#include <set>

namespace fbx {

// Little-endian with no bounds check, so the caller must leave four bytes at `pos`; bytes 01 02 00
// 00 give 513.
uint32_t ReadLe32(std::string_view data, size_t pos) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v |= uint32_t{static_cast<unsigned char>(data[pos + i])} << (8 * i);
  return v;
}

namespace {

// Returns the first match in list order, so of two items with the same name the earlier wins;
// nullptr when none matches.
template <typename T>
const T* FindNamed(const std::vector<T>& list, std::string_view name) {
  for (const T& item : list) {
    if (item.name == name) return &item;
  }
  return nullptr;
}

class Scanner {
 public:
  explicit Scanner(std::string_view data) : d_(data) {}

  Facts3ds Run() {
    Facts3ds facts;
    ForEachObject(d_, [&](size_t body, size_t end) { ReadObject(body, end, facts); });
    return facts;
  }

 private:
  // The four bytes are an IEEE float's bit pattern, widened to double.
  double Float(size_t pos) const { return std::bit_cast<float>(ReadLe32(d_, pos)); }
  Double3 Vector(size_t pos) const { return {Float(pos), Float(pos + 4), Float(pos + 8)}; }

  void ReadObject(size_t body, size_t end, Facts3ds& facts) const {
    // The name runs to the first NUL; an object with no NUL inside its chunk is skipped.
    const size_t zero = d_.find('\0', body);
    if (zero == std::string_view::npos || zero >= end) return;
    const std::string name(d_.substr(body, zero - body));
    ForEachChunk(d_, zero + 1, end, [&](uint16_t id, size_t p, size_t e) {
      // The camera body is position (12 bytes), target (12), bank (4) and lens (4); its subchunks
      // start at byte 32.
      if (id == tds::kCamera && e - p >= 32) {
        Camera3ds c{name, Vector(p), Vector(p + 12), Float(p + 24), Float(p + 28), std::nullopt};
        ForEachChunk(d_, p + 32, e, [&](uint16_t sub, size_t q, size_t qe) {
          if (sub == tds::kCameraRanges && qe - q >= 8) c.ranges = std::array<double, 2>{Float(q), Float(q + 4)};
        });
        facts.cameras.push_back(std::move(c));
      } else if (id == tds::kLight && e - p >= 12) {
        Light3ds l{name, std::nullopt, std::nullopt, false, 0, 0, Vector(p), {}, {}};
        ForEachChunk(d_, p + 12, e, [&](uint16_t sub, size_t q, size_t qe) {
          // Only the first colour chunk of either kind counts, since later ones find `l.color`
          // already set.
          if ((sub == tds::kColorF || sub == tds::kLinColorF) && qe - q >= 12 && !l.color) l.color = Vector(q);
          if ((sub == tds::kColor24 || sub == tds::kLinColor24) && qe - q >= 3 && !l.color) {
            // Each byte is scaled to 0..1: 255 gives 1.0, 128 about 0.502.
            l.color = Double3{static_cast<unsigned char>(d_[q]) / 255.0, static_cast<unsigned char>(d_[q + 1]) / 255.0,
                              static_cast<unsigned char>(d_[q + 2]) / 255.0};
          }
          if (sub == tds::kLightMultiplier && qe - q >= 4) l.multiplier = Float(q);
          // The spot body is target (12 bytes), hotspot at 12, falloff at 16, then subchunks from
          // 20.
          if (sub == tds::kSpot && qe - q >= 20) {
            l.spot = true;
            l.target = Vector(q);
            l.hotspot = Float(q + 12);
            l.falloff = Float(q + 16);
            ForEachChunk(d_, q + 20, qe, [&](uint16_t part, size_t r, size_t re) {
              // The name stops at a NUL or at the chunk's end; npos from find is above `re`, so
              // min picks `re`.
              if (part == tds::kSpotProjector) l.projector = std::string(d_.substr(r, std::min(d_.find('\0', r), re) - r));
            });
          }
        });
        facts.lights.push_back(std::move(l));
      }
    });
  }

  std::string_view d_;
};

}  // namespace

std::optional<std::string> WithEveryMeshInTheKeyframer(std::string_view data) {
  const auto name = [&](size_t body, size_t end) {
    const size_t zero = data.find('\0', body);
    return zero < end ? std::optional<std::string_view>(data.substr(body, zero - body)) : std::nullopt;
  };
  struct MeshObject {
    std::string_view name;
    std::optional<size_t> matrix;  // where its mesh matrix's 12 floats start
  };
  std::vector<MeshObject> meshes;
  std::set<std::string_view> named;
  bool nodes = false;
  size_t mainAt = 0, keyframerAt = 0, keyframerEnd = 0;
  ForEachChunk(data, 0, data.size(), [&](uint16_t id, size_t body, size_t end) {
    // Once a keyframer has been found, later main chunks are skipped, so `mainAt` stays the main
    // chunk that holds it.
    if (id != tds::kMain || keyframerEnd != 0) return;
    // Body minus the header is the chunk's start, where its id and length sit.
    mainAt = body - tds::kChunkHeader;
    ForEachChunk(data, body, end, [&](uint16_t part, size_t partBody, size_t partEnd) {
      if (part == tds::kEditor) {
        ForEachChunk(data, partBody, partEnd, [&](uint16_t object, size_t objectBody, size_t objectEnd) {
          const std::optional<std::string_view> objectName = name(objectBody, objectEnd);
          if (object != tds::kObject || !objectName) return;
          // Subchunks begin after the name and its NUL.
          ForEachChunk(data, objectBody + objectName->size() + 1, objectEnd, [&](uint16_t kind, size_t p, size_t e) {
            if (kind != tds::kTriangles) return;
            MeshObject mesh{*objectName, std::nullopt};
            ForEachChunk(data, p, e, [&](uint16_t sub, size_t q, size_t qe) {
              if (sub == tds::kMeshMatrix && qe - q >= 48) mesh.matrix = q;
            });
            meshes.push_back(mesh);
          });
        });
      } else if (part == tds::kKeyframer && keyframerEnd == 0) {
        keyframerAt = partBody - tds::kChunkHeader;
        keyframerEnd = partEnd;
        ForEachChunk(data, partBody, partEnd, [&](uint16_t node, size_t nodeBody, size_t nodeEnd) {
          if (node != tds::kKfObject) return;
          nodes = true;
          ForEachChunk(data, nodeBody, nodeEnd, [&](uint16_t header, size_t headerBody, size_t headerEnd) {
            if (header != tds::kNodeHeader) return;
            if (const std::optional<std::string_view> nodeName = name(headerBody, headerEnd)) named.insert(*nodeName);
          });
        });
      }
    });
  });
  // Without object nodes there is no node list to add to.
  if (!nodes) return std::nullopt;
  const auto put = [](std::string& out, size_t at, uint32_t value, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i) out[at + i] = static_cast<char>(value >> (8 * i));
  };
  std::string file(data), added;
  for (const MeshObject& mesh : meshes) {
    // The insert also skips a second mesh of the same name, so each name gets one node.
    if (!named.insert(mesh.name).second) continue;
    // Node header: the name, two flag words and the parent's index (none).
    std::string header(tds::kChunkHeader, '\0');
    // For "Box" the header is 6 + 3 + 7 = 16 bytes: NUL, two zero flag words, then the parent at
    // bytes 14 and 15.
    header.append(mesh.name).append(7, '\0');
    put(header, header.size() - 2, 0xFFFF, 2);
    put(header, 0, tds::kNodeHeader, 2);
    put(header, 2, static_cast<uint32_t>(header.size()), 4);
    std::string node(tds::kChunkHeader, '\0');
    node += header;
    put(node, 0, tds::kKfObject, 2);
    put(node, 2, static_cast<uint32_t>(node.size()), 4);
    added += node;
    if (mesh.matrix) {
      constexpr float kIdentity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
      // Written before the insert, so offsets taken from `data` still point at the same bytes.
      for (size_t i = 0; i < 12; ++i) put(file, *mesh.matrix + 4 * i, std::bit_cast<uint32_t>(kIdentity[i]), 4);
    }
  }
  // Every mesh was already named: nothing to change.
  if (added.empty()) return std::nullopt;
  file.insert(keyframerEnd, added);
  // Both chunks start before `keyframerEnd`, so the insert has not moved their length fields.
  const auto grow = [&](size_t chunk) { put(file, chunk + 2, ReadLe32(file, chunk + 2) + static_cast<uint32_t>(added.size()), 4); };
  grow(mainAt);
  grow(keyframerAt);
  return file;
}

const Camera3ds* Facts3ds::FindCamera(std::string_view name) const { return FindNamed(cameras, name); }
const Light3ds* Facts3ds::FindLight(std::string_view name) const { return FindNamed(lights, name); }

Facts3ds Scan3ds(std::string_view data) { return Scanner(data).Run(); }

}  // namespace fbx
