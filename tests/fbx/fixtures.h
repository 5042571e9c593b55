// Scene files built byte by byte, for tests that need a file of a binary format.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>

namespace fixtures {

template <typename T>
inline void Put(std::string& out, T value) {
  char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  out.append(bytes, sizeof(T));
}

// A 3DS chunk: id, length with its 6-byte header, body.
inline std::string Chunk(uint16_t id, const std::string& body) {
  std::string out;
  Put(out, id);
  Put(out, static_cast<uint32_t>(body.size() + 6));
  return out + body;
}
inline std::string Floats(std::initializer_list<float> values) {
  std::string out;
  for (float v : values) Put(out, v);
  return out;
}
inline std::string Shorts(std::initializer_list<uint16_t> values) {
  std::string out;
  for (uint16_t v : values) Put(out, v);
  return out;
}
inline std::string CString(const std::string& s) { return s + '\0'; }

// How Make3ds writes its mesh's lists: the vertex and face lists each as two chunks, the
// first holding that many of the six vertices or four faces (0: one chunk), and the first
// `uvs` of the six texture coordinates.
struct MeshLists {
  uint16_t verticesFirst = 0, facesFirst = 0, uvs = 6;
};

// A quad (as 3DS stores it: two triangles) and a triangle pair in two materials, a camera
// and a spot light, with a keyframer that gives each its node. The first material's map
// is `map`; with a `projector` image the spot projects it.
inline std::string Make3ds(const std::string& map = "brick.png", const std::string& projector = "",
                           const MeshLists& lists = {}) {
  auto colour = [](float r, float g, float b) { return Chunk(0x0010, Floats({r, g, b})); };
  const std::string red = Chunk(0xAFFF, Chunk(0xA000, CString("Red")) + Chunk(0xA020, colour(0.8f, 0.2f, 0.1f)) +
                                            Chunk(0xA200, Chunk(0xA300, CString(map))));
  const std::string blue = Chunk(0xAFFF, Chunk(0xA000, CString("Blue")) + Chunk(0xA020, colour(0.1f, 0.2f, 0.8f)));
  // `count` items of `size` bytes as a list chunk (their count, the items, then `tail`), or as
  // two chunks when `first` is not 0, the first holding that many items.
  const auto list = [](uint16_t id, const std::string& items, size_t size, uint16_t count, uint16_t first = 0,
                       const std::string& tail = "") {
    const auto chunk = [&](uint16_t from, uint16_t to, const std::string& end) {
      return Chunk(id, Shorts({static_cast<uint16_t>(to - from)}) + items.substr(from * size, (to - from) * size) + end);
    };
    return first == 0 ? chunk(0, count, tail) : chunk(0, first, "") + chunk(first, count, tail);
  };
  const std::string vertices = Floats({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 2, 0, 0, 2, 1, 0});
  const std::string uvs = Floats({0, 0, 0.5f, 0, 0.5f, 1, 0, 1, 1, 0, 1, 1});
  const std::string faces = Shorts({0, 1, 2, 7, 0, 2, 3, 7, 1, 4, 5, 7, 1, 5, 2, 7});
  const std::string materials =
      Chunk(0x4130, CString("Red") + Shorts({2, 0, 1})) + Chunk(0x4130, CString("Blue") + Shorts({2, 2, 3}));
  const std::string mesh = Chunk(0x4100, list(0x4110, vertices, 12, 6, lists.verticesFirst) + list(0x4140, uvs, 8, lists.uvs) +
                                             list(0x4120, faces, 8, 4, lists.facesFirst, materials));
  // Lens 43.456 mm on the 36 mm frame: a 45 degree field of view.
  const std::string camera = Chunk(0x4700, Floats({0, -10, 2, 0, 0, 2, 0, 43.456f}) + Chunk(0x4720, Floats({0.5f, 900})));
  // Colour (0.5, 0.25, 1) at multiplier 2; hotspot 30, falloff 40.
  const std::string light = Chunk(0x4600, Floats({0, 0, 5}) + colour(0.5f, 0.25f, 1) + Chunk(0x465B, Floats({2})) +
                                              Chunk(0x4610, Floats({0, 0, 0, 30, 40}) +
                                                                (projector.empty() ? "" : Chunk(0x4653, CString(projector)))));
  const std::string editor = Chunk(0x3D3D, red + blue + Chunk(0x4000, CString("Panel") + mesh) +
                                               Chunk(0x4000, CString("Eye") + camera) +
                                               Chunk(0x4000, CString("Lamp") + light));
  auto node = [](uint16_t kind, const std::string& name, std::initializer_list<float> position) {
    std::string body = Chunk(0xB010, CString(name) + Shorts({0, 0, 0xFFFF}));
    if (position.size() == 3) {
      std::string track = Shorts({0}) + std::string(8, '\0');
      Put(track, uint32_t{1});
      Put(track, uint32_t{0});
      track += Shorts({0}) + Floats(position);
      body += Chunk(0xB020, track);
    }
    return Chunk(kind, body);
  };
  const std::string keyframer =
      Chunk(0xB000, node(0xB002, "Panel", {}) + node(0xB003, "Eye", {0, -10, 2}) + node(0xB007, "Lamp", {0, 0, 5}));
  std::string version;
  Put(version, uint32_t{3});
  return Chunk(0x4D4D, Chunk(0x0002, version) + editor + keyframer);
}

}  // namespace fixtures
