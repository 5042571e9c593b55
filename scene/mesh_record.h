// MeshRecord: one mesh as it crosses between the scene-file side and the host side, and the
// small builder that numbers its attributes. Producers hand attributes in under keys of
// their own; the first attribute of a key is kept, and indices follow the order in which
// keys first appear. A record owns everything in it and is copied deeply.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/types.h"
#include "scene/key_index.h"
#include "scene/matrix4.h"

// One element of a mesh's vertex, normal or uv list; only the fields of its own list count.
struct VertexAttrib {
  float px = 0, py = 0, pz = 0;
  float nx = 0, ny = 0, nz = 0;
  float u = 0, v = 0;
  int32_t flag = 0;
};
static_assert(sizeof(VertexAttrib) == 36);

struct TriangleRecord {
  int32_t edgeFlags = 7;  // bit k: the edge starting at corner k is visible
  int32_t material = 0;   // position in the mesh's materialIndices
  int32_t vertex[3] = {0, 0, 0};
  int32_t normal[3] = {0, 0, 0};
  int32_t uv[3] = {-1, -1, -1};  // -1: the corner has no texture coordinate

  TriangleRecord() = default;
  // Keys corner by corner: (vertex, normal, uv) of corner 0, then of corner 1, then of 2.
  TriangleRecord(int32_t v0, int32_t n0, int32_t t0, int32_t v1, int32_t n1, int32_t t1,
                 int32_t v2, int32_t n2, int32_t t2)
      : vertex{v0, v1, v2}, normal{n0, n1, n2}, uv{t0, t1, t2} {}
};
static_assert(sizeof(TriangleRecord) == 44);

using KeyIndexPair = std::pair<int32_t, int32_t>;

class MeshRecord {
 public:
  // The lists are public so consumers can read sizes and copy them whole; they grow only
  // through the Add* operations below, which keep the key lookup in step with them.
  std::vector<KeyIndexPair> vertexKeys;
  std::vector<KeyIndexPair> normalKeys;
  std::vector<KeyIndexPair> uvKeys;
  std::vector<VertexAttrib> vertices;
  std::vector<VertexAttrib> normals;
  std::vector<VertexAttrib> uvs;
  std::vector<TriangleRecord> triangles;
  std::vector<int32_t> materialIndices;
  Matrix4 matrix = g_identityMatrix;
  std::string parentName;
  // Where the record built for the parent node stands in the same list, so the host side can
  // link a child to its own parent where names repeat; kParentByName when the producer does
  // not know (the parent is then looked up by parentName), kNoParentRecord when the parent
  // node has no record of its own.
  static constexpr int32_t kParentByName = -1;
  static constexpr int32_t kNoParentRecord = -2;
  int32_t parentIndex = kParentByName;
  std::string name;
  std::string hostName;

  MeshRecord() = default;
  explicit MeshRecord(std::string meshName) : name(std::move(meshName)) {}

  std::string GetName() const { return name; }
  void SetName(std::string value) { name = std::move(value); }
  std::string GetParentName() const { return parentName; }
  void SetParentName(std::string value) { parentName = std::move(value); }
  // Takes ownership of `text` and frees it; null gives an empty name.
  void SetHostName(BSTR text);
  // New BSTRs the caller frees; never null (an empty name gives an empty BSTR).
  // Throw kola::HResultException(E_OUTOFMEMORY) when the BSTR cannot be allocated.
  BSTR GetNameAsBstr() const;
  BSTR GetParentNameAsBstr() const;

  // Element access; an index outside the list throws kola::HResultException(E_INVALIDARG).
  TriangleRecord GetTriangle(int32_t index) const;
  VertexAttrib GetVertex(int32_t index) const;
  VertexAttrib GetNormal(int32_t index) const;
  VertexAttrib GetUV(int32_t index) const;
  int32_t GetMaterialIndex(int32_t index) const;

  void AddVertex(int32_t key, VertexAttrib attrib);
  void AddNormal(int32_t key, VertexAttrib attrib);
  void AddUV(int32_t key, VertexAttrib attrib);
  // Replaces each corner's keys by their indices where the key is known, then appends.
  void AddTriangle(TriangleRecord triangle);
  void AddMaterialIndex(int32_t index) { materialIndices.push_back(index); }
  // Room for this many entries of each list, for a producer that knows its counts; a list
  // that grows while a large mesh is built is otherwise copied many times over. Keys are
  // taken to run from 0 to each list's count, as control points, corners and uv indices do.
  void Reserve(size_t vertexCount, size_t normalCount, size_t uvCount, size_t triangleCount);

  // Whether the mesh carries normals: one per vertex, and not every one of zero length. A
  // host mesh that holds none reads back as zeros; a writer leaves such a mesh's normals
  // out, so that other programs compute their own instead of shading it black.
  bool HasNormals() const;

 private:
  // Key to index, one per key list: the fast stand-in for a walk over the pairs.
  KeyIndex vertexIndex_;
  KeyIndex normalIndex_;
  KeyIndex uvIndex_;
};
