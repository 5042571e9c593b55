// The host mesh and its arrays. Each array is an object of its own that keeps its values
// as given: indices stored in faces are not checked against the vertices, and the arrays of
// one mesh need not agree in length, so a damaged mesh stays what it is and the reader of
// it decides. What is refused is misuse of an array itself:
//   - an element index outside the array, or a negative count: E_INVALIDARG;
//   - a count above kMaxMeshElements: E_OUTOFMEMORY, before anything is allocated;
//   - positions and faces written outside their Open (9) and Close (10), opened twice,
//     closed when not open, resized or attached while open: E_UNEXPECTED.
// The other arrays (normals, uvs, uv faces, edge flags, face materials) are written
// without a bracket: they are separate objects until attached, so they cannot know whether
// the positions or faces that they go with are open.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "modelora/object.h"
#include "platform/zephra/mesh.h"

namespace modelora {

// The largest count any mesh array takes.
inline constexpr LONG kMaxMeshElements = 1 << 24;

namespace detail {

// The values of one array: `count` elements of N components each, zero when new.
template <typename T, size_t N>
class MeshValues {
 public:
  using Element = std::array<T, N>;

  HRESULT Resize(LONG count);
  HRESULT Get(LONG index, size_t component, T* out) const;
  HRESULT Set(LONG index, size_t component, T value);
  LONG Count() const { return static_cast<LONG>(values_.size()); }
  std::span<const Element> Elements() const { return values_; }

 private:
  std::vector<Element> values_;
};

// The Open/Close pair of the positions and of the faces.
class WriteBracket {
 public:
  HRESULT Open();
  HRESULT Close();
  // S_OK while open, E_UNEXPECTED otherwise: the check before a write.
  HRESULT Writable() const;
  bool IsOpen() const { return open_; }

 private:
  bool open_ = false;
};

}  // namespace detail

using Float3 = std::array<float, 3>;
using Float2 = std::array<float, 2>;
using Index3 = std::array<LONG, 3>;

class MeshPositions final : public HostObject<IZsMeshPositions, IZsMeshComponent> {
 public:
  HRESULT SetCount(LONG count) override;
  HRESULT Open() override { return bracket_.Open(); }
  HRESULT Close() override { return bracket_.Close(); }
  HRESULT GetX(LONG vertex, float* x) override { return values_.Get(vertex, 0, x); }
  HRESULT SetX(LONG vertex, float x) override { return Set(vertex, 0, x); }
  HRESULT GetY(LONG vertex, float* y) override { return values_.Get(vertex, 1, y); }
  HRESULT SetY(LONG vertex, float y) override { return Set(vertex, 1, y); }
  HRESULT GetZ(LONG vertex, float* z) override { return values_.Get(vertex, 2, z); }
  HRESULT SetZ(LONG vertex, float z) override { return Set(vertex, 2, z); }

  LONG Count() const { return values_.Count(); }
  std::span<const Float3> Values() const { return values_.Elements(); }
  bool IsOpen() const { return bracket_.IsOpen(); }

 private:
  HRESULT Set(LONG vertex, size_t component, float value);
  detail::MeshValues<float, 3> values_;
  detail::WriteBracket bracket_;
};

// Written through IZsMeshNormals; the mesh hands the same object out for reading as
// IZsMeshNormalSource.
class MeshNormals final : public HostObject<IZsMeshNormals, IZsMeshNormalSource, IZsMeshComponent> {
 public:
  HRESULT SetCount(LONG count) override { return values_.Resize(count); }
  HRESULT SetX(LONG vertex, float x) override { return values_.Set(vertex, 0, x); }
  HRESULT SetY(LONG vertex, float y) override { return values_.Set(vertex, 1, y); }
  HRESULT SetZ(LONG vertex, float z) override { return values_.Set(vertex, 2, z); }
  HRESULT GetX(LONG vertex, float* x) override { return values_.Get(vertex, 0, x); }
  HRESULT GetY(LONG vertex, float* y) override { return values_.Get(vertex, 1, y); }
  HRESULT GetZ(LONG vertex, float* z) override { return values_.Get(vertex, 2, z); }

  LONG Count() const { return values_.Count(); }
  std::span<const Float3> Values() const { return values_.Elements(); }

 private:
  detail::MeshValues<float, 3> values_;
};

class MeshUVArray final : public HostObject<IZsUVArray, IZsMeshComponent> {
 public:
  HRESULT SetCount(LONG count) override { return values_.Resize(count); }
  HRESULT GetU(LONG uv, float* u) override { return values_.Get(uv, 0, u); }
  HRESULT SetU(LONG uv, float u) override { return values_.Set(uv, 0, u); }
  HRESULT GetV(LONG uv, float* v) override { return values_.Get(uv, 1, v); }
  HRESULT SetV(LONG uv, float v) override { return values_.Set(uv, 1, v); }

  LONG Count() const { return values_.Count(); }
  std::span<const Float2> Values() const { return values_.Elements(); }

 private:
  detail::MeshValues<float, 2> values_;
};

// Corner values are vertex indices, stored as given (a bad one included).
class MeshFaces final : public HostObject<IZsFaceArray, IZsMeshComponent> {
 public:
  HRESULT GetCount(LONG* count) override;
  HRESULT SetCount(LONG count) override;
  HRESULT Open() override { return bracket_.Open(); }
  HRESULT Close() override { return bracket_.Close(); }
  HRESULT GetCorner0(LONG face, LONG* vertex) override { return values_.Get(face, 0, vertex); }
  HRESULT SetCorner0(LONG face, LONG vertex) override { return Set(face, 0, vertex); }
  HRESULT GetCorner1(LONG face, LONG* vertex) override { return values_.Get(face, 1, vertex); }
  HRESULT SetCorner1(LONG face, LONG vertex) override { return Set(face, 1, vertex); }
  HRESULT GetCorner2(LONG face, LONG* vertex) override { return values_.Get(face, 2, vertex); }
  HRESULT SetCorner2(LONG face, LONG vertex) override { return Set(face, 2, vertex); }

  LONG Count() const { return values_.Count(); }
  std::span<const Index3> Values() const { return values_.Elements(); }
  bool IsOpen() const { return bracket_.IsOpen(); }

 private:
  HRESULT Set(LONG face, size_t corner, LONG vertex);
  detail::MeshValues<LONG, 3> values_;
  detail::WriteBracket bracket_;
};

// Corner values are uv indices, stored as given (-1 included).
class MeshUVFaces final : public HostObject<IZsUVFaceArray, IZsMeshComponent> {
 public:
  HRESULT GetCount(LONG* count) override;
  HRESULT SetCount(LONG count) override { return values_.Resize(count); }
  HRESULT GetCorner0(LONG face, LONG* uv) override { return values_.Get(face, 0, uv); }
  HRESULT SetCorner0(LONG face, LONG uv) override { return values_.Set(face, 0, uv); }
  HRESULT GetCorner1(LONG face, LONG* uv) override { return values_.Get(face, 1, uv); }
  HRESULT SetCorner1(LONG face, LONG uv) override { return values_.Set(face, 1, uv); }
  HRESULT GetCorner2(LONG face, LONG* uv) override { return values_.Get(face, 2, uv); }
  HRESULT SetCorner2(LONG face, LONG uv) override { return values_.Set(face, 2, uv); }

  LONG Count() const { return values_.Count(); }
  std::span<const Index3> Values() const { return values_.Elements(); }

 private:
  detail::MeshValues<LONG, 3> values_;
};

class MeshEdgeFlags final : public HostObject<IZsEdgeFlagArray, IZsMeshComponent> {
 public:
  HRESULT GetCount(LONG* count) override;
  HRESULT SetCount(LONG count) override { return values_.Resize(count); }
  HRESULT GetFlags(LONG face, LONG* flags) override { return values_.Get(face, 0, flags); }
  HRESULT SetFlags(LONG face, LONG flags) override { return values_.Set(face, 0, flags); }

  LONG Count() const { return values_.Count(); }
  std::span<const std::array<LONG, 1>> Values() const { return values_.Elements(); }

 private:
  detail::MeshValues<LONG, 1> values_;
};

class MeshFaceMaterials final : public HostObject<IZsFaceMaterialArray, IZsMeshComponent> {
 public:
  HRESULT SetCount(LONG count) override { return values_.Resize(count); }
  HRESULT GetMaterial(LONG face, LONG* material) override { return values_.Get(face, 0, material); }
  HRESULT SetMaterial(LONG face, LONG material) override { return values_.Set(face, 0, material); }

  LONG Count() const { return values_.Count(); }
  std::span<const std::array<LONG, 1>> Values() const { return values_.Elements(); }

 private:
  detail::MeshValues<LONG, 1> values_;
};

// The lengths of a mesh's arrays, as a scene dump shows them.
struct MeshCounts {
  LONG vertices = 0, normals = 0, uvs = 0, faces = 0, uvFaces = 0, edgeFlags = 0;
  LONG faceMaterials = -1;  // -1: the mesh has no face-material array
  bool operator==(const MeshCounts&) const = default;
};
// "vertices 4, normals 4, uvs 0, faces 2, uv faces 0, edge flags 2, face materials 2"
// ("face materials none" when there is no such array).
std::string Describe(const MeshCounts& counts);

// A new mesh holds empty positions, normals, uvs, faces, uv faces and edge flags of its
// own and no face-material array; attaching an array puts it in the place of the one of
// its kind (the mesh keeps a reference, and later writes to the array show in the mesh).
// Only arrays made by this host can be attached; anything else is E_INVALIDARG.
class Mesh final : public HostObject<IZsMesh> {
 public:
  // Throws std::bad_alloc when its arrays cannot be made (kola::MakeObject turns that
  // into an empty result).
  Mesh();

  HRESULT GetName(BSTR* name) override;
  HRESULT AttachVertexArray(IZsMeshComponent* array) override;
  LONG FaceMaterialCount() override { return faces_->Count(); }
  HRESULT AttachFaceArray(IZsMeshComponent* array) override;
  HRESULT GetComponent(REFGUID component, IUnknown** out) override;
  HRESULT AttachUVArray(IZsMeshComponent* array) override;
  HRESULT GetUVArray(REFGUID key, IUnknown** out) override;
  HRESULT GetPositions(IZsMeshPositions** out) override;
  HRESULT GetNormals(IZsMeshNormalSource** out) override;

  // The shape's name, set by whoever hangs the mesh into a node.
  void SetName(std::u16string name) { name_ = std::move(name); }
  const std::u16string& Name() const { return name_; }

  const MeshPositions& Positions() const { return *positions_.Get(); }
  const MeshNormals& Normals() const { return *normals_.Get(); }
  const MeshUVArray& UVs() const { return *uvs_.Get(); }
  const MeshFaces& Faces() const { return *faces_.Get(); }
  const MeshUVFaces& UVFaces() const { return *uvFaces_.Get(); }
  const MeshEdgeFlags& EdgeFlags() const { return *edgeFlags_.Get(); }
  // Null until a face-material array is attached.
  const MeshFaceMaterials* FaceMaterials() const { return faceMaterials_.Get(); }
  MeshCounts Counts() const;

 private:
  std::u16string name_;
  kola::ComPtr<MeshPositions> positions_;
  kola::ComPtr<MeshNormals> normals_;
  kola::ComPtr<MeshUVArray> uvs_;
  kola::ComPtr<MeshFaces> faces_;
  kola::ComPtr<MeshUVFaces> uvFaces_;
  // Until uv faces are attached the mesh keeps its own, one per face with no uv at any
  // corner (-1), as a host keeps its topology whole for untextured faces.
  bool uvFacesGiven_ = false;
  kola::ComPtr<MeshEdgeFlags> edgeFlags_;
  kola::ComPtr<MeshFaceMaterials> faceMaterials_;
};

}  // namespace modelora
