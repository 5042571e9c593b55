/*
 * Implements MeshRecord's accessors and builders. Attributes are added under producer keys, and
 * each new key gets the next position in its list. Triangles added later have their keys
 * translated to those positions. Getters throw E_INVALIDARG for an index outside the list, and
 * names are handed out as newly allocated BSTRs converted from the narrow strings.
 */
#include "scene/mesh_record.h"

#include "platform/com/bstr.h"
#include "platform/com/exception.h"
#include "platform/win/codepage.h"

constinit const Matrix4 g_identityMatrix = InitIdentityMatrix();

namespace {

template <typename T>
const T& ElementAt(const std::vector<T>& list, int32_t index) {
  // Negative indices fail as well, so the cast to size_t only ever sees non-negative values.
  if (index < 0 || static_cast<size_t>(index) >= list.size()) kola::ThrowHResult(E_INVALIDARG);
  return list[static_cast<size_t>(index)];
}

// The first attribute under a key wins; a new key gets the next dense index.
void AddKeyed(KeyIndex& index, std::vector<KeyIndexPair>& keys, std::vector<VertexAttrib>& list,
              int32_t key, const VertexAttrib& attrib) {
  const auto next = static_cast<int32_t>(list.size());
  // A repeated key is dropped. After AddVertex(40, a) on a two-entry list, key 40 maps to 2; a
  // later AddVertex(40, b) leaves the list and the keys unchanged.
  if (!index.Insert(key, next)) return;
  keys.emplace_back(key, next);
  list.push_back(attrib);
}

void Translate(const KeyIndex& index, int32_t& key) {
  // A key not yet added keeps its raw value, so attributes must be added before the triangles that
  // name them.
  if (const int32_t found = index.Find(key); found != KeyIndex::kAbsent) key = found;
}

BSTR NarrowToBstr(const std::string& text) {
  BSTR result = kola::AllocBstr(kola::AnsiToWide(text));
  // The caller owns the returned BSTR.
  if (!result) kola::ThrowHResult(E_OUTOFMEMORY);
  return result;
}

}  // namespace

void MeshRecord::SetHostName(BSTR text) {
  // Free the BSTR even if the conversion throws: the record owns it from here on.
  struct Freer {
    BSTR s;
    // Runs when the function returns normally and when it throws.
    ~Freer() { SysFreeString(s); }
  } owned{text};
  hostName = kola::WideToAnsi(kola::BstrView(text));
}

BSTR MeshRecord::GetNameAsBstr() const { return NarrowToBstr(name); }
BSTR MeshRecord::GetParentNameAsBstr() const { return NarrowToBstr(parentName); }

TriangleRecord MeshRecord::GetTriangle(int32_t index) const { return ElementAt(triangles, index); }
VertexAttrib MeshRecord::GetVertex(int32_t index) const { return ElementAt(vertices, index); }
VertexAttrib MeshRecord::GetNormal(int32_t index) const { return ElementAt(normals, index); }
VertexAttrib MeshRecord::GetUV(int32_t index) const { return ElementAt(uvs, index); }
int32_t MeshRecord::GetMaterialIndex(int32_t index) const { return ElementAt(materialIndices, index); }

void MeshRecord::AddVertex(int32_t key, VertexAttrib attrib) {
  AddKeyed(vertexIndex_, vertexKeys, vertices, key, attrib);
}
void MeshRecord::AddNormal(int32_t key, VertexAttrib attrib) {
  AddKeyed(normalIndex_, normalKeys, normals, key, attrib);
}
void MeshRecord::AddUV(int32_t key, VertexAttrib attrib) { AddKeyed(uvIndex_, uvKeys, uvs, key, attrib); }

void MeshRecord::Reserve(size_t vertexCount, size_t normalCount, size_t uvCount, size_t triangleCount) {
  vertexKeys.reserve(vertexCount);
  vertices.reserve(vertexCount);
  // Dense slots for keys 0 to count - 1 are made up front, which suits producers that key
  // attributes by position.
  vertexIndex_.ReserveDense(vertexCount);
  normalKeys.reserve(normalCount);
  normals.reserve(normalCount);
  normalIndex_.ReserveDense(normalCount);
  uvKeys.reserve(uvCount);
  uvs.reserve(uvCount);
  uvIndex_.ReserveDense(uvCount);
  triangles.reserve(triangleCount);
}

void MeshRecord::AddTriangle(TriangleRecord triangle) {
  for (int k = 0; k < 3; ++k) {
    // For example, after AddVertex(7, v) on an empty record, a triangle that names vertex 7 stores
    // 0.
    Translate(vertexIndex_, triangle.vertex[k]);
    Translate(normalIndex_, triangle.normal[k]);
    Translate(uvIndex_, triangle.uv[k]);
  }
  triangles.push_back(triangle);
}

bool MeshRecord::HasNormals() const {
  // Normals are paired with vertices by position. The result is true only when one of the first
  // vertices.size() normals is non-zero.
  if (vertices.empty() || normals.size() < vertices.size()) return false;
  for (size_t i = 0; i < vertices.size(); ++i) {
    const VertexAttrib& n = normals[i];
    if (n.nx != 0 || n.ny != 0 || n.nz != 0) return true;
  }
  return false;
}
