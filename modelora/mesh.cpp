/*
 * Implements a mesh and its component arrays. Each array keeps its values in a MeshValues store
 * and guards writing with a WriteBracket: the count may change only while the bracket is closed,
 * and positions and faces may be set only while it is open. A Mesh owns one array of each kind
 * from construction except face materials, and attaching replaces an array with another of the
 * host's own arrays, recognised by dynamic_cast. Getters hand out the current arrays with a
 * reference for the caller.
 */
#include "modelora/mesh.h"

#include <new>
#include <string>

namespace modelora {
namespace detail {

template <typename T, size_t N>
HRESULT MeshValues<T, N>::Resize(LONG count) {
  if (count < 0) return E_INVALIDARG;
  // Counts are capped by kMaxMeshElements before allocating; new elements are value-initialised
  // and shrinking drops the tail.
  if (count > kMaxMeshElements) return E_OUTOFMEMORY;
  try {
    values_.resize(static_cast<size_t>(count), Element{});
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

template <typename T, size_t N>
HRESULT MeshValues<T, N>::Get(LONG index, size_t component, T* out) const {
  if (!out) return E_POINTER;
  // An index outside 0 to Count() - 1 is E_INVALIDARG.
  if (index < 0 || index >= Count()) return E_INVALIDARG;
  *out = values_[static_cast<size_t>(index)][component];
  return S_OK;
}

template <typename T, size_t N>
HRESULT MeshValues<T, N>::Set(LONG index, size_t component, T value) {
  if (index < 0 || index >= Count()) return E_INVALIDARG;
  values_[static_cast<size_t>(index)][component] = value;
  return S_OK;
}

// Explicit instantiations, so other files can use these four shapes without seeing the member
// definitions.
template class MeshValues<float, 3>;
template class MeshValues<float, 2>;
template class MeshValues<LONG, 3>;
template class MeshValues<LONG, 1>;

HRESULT WriteBracket::Open() {
  // Opening twice, or closing when not open, is E_UNEXPECTED, so opens and closes must pair.
  if (open_) return E_UNEXPECTED;
  open_ = true;
  return S_OK;
}

HRESULT WriteBracket::Close() {
  if (!open_) return E_UNEXPECTED;
  open_ = false;
  return S_OK;
}

HRESULT WriteBracket::Writable() const { return open_ ? S_OK : E_UNEXPECTED; }

}  // namespace detail

namespace {

HRESULT CountOut(LONG count, LONG* out) {
  if (!out) return E_POINTER;
  *out = count;
  return S_OK;
}

// Hands out `object` (never null) with one reference for the caller.
template <typename I>
HRESULT HandOut(I* object, I** out) {
  if (!out) return E_POINTER;
  *out = object;
  // The caller gets its own reference; the mesh keeps its own.
  object->AddRef();
  return S_OK;
}

// The host's own array behind a component, or null when it is not one of kind T.
template <typename T>
kola::ComPtr<T> ArrayOf(IZsMeshComponent* component) {
  // dynamic_cast picks out the host's own array classes; a foreign component, or one of another
  // kind, gives null.
  return kola::ComPtr<T>(dynamic_cast<T*>(component));
}

template <typename T>
kola::ComPtr<T> NewArray() {
  return kola::ComPtr<T>::Adopt(new T());
}

}  // namespace

HRESULT MeshPositions::SetCount(LONG count) {
  // Resizing is refused while a writer has the array open.
  if (bracket_.IsOpen()) return E_UNEXPECTED;
  return values_.Resize(count);
}

HRESULT MeshPositions::Set(LONG vertex, size_t component, float value) {
  if (const HRESULT hr = bracket_.Writable(); FAILED(hr)) return hr;
  return values_.Set(vertex, component, value);
}

HRESULT MeshFaces::GetCount(LONG* count) { return CountOut(values_.Count(), count); }

HRESULT MeshFaces::SetCount(LONG count) {
  if (bracket_.IsOpen()) return E_UNEXPECTED;
  return values_.Resize(count);
}

HRESULT MeshFaces::Set(LONG face, size_t corner, LONG vertex) {
  if (const HRESULT hr = bracket_.Writable(); FAILED(hr)) return hr;
  return values_.Set(face, corner, vertex);
}

HRESULT MeshUVFaces::GetCount(LONG* count) { return CountOut(values_.Count(), count); }
HRESULT MeshEdgeFlags::GetCount(LONG* count) { return CountOut(values_.Count(), count); }

std::string Describe(const MeshCounts& c) {
  std::string text = "vertices " + std::to_string(c.vertices) + ", normals " + std::to_string(c.normals) +
                     ", uvs " + std::to_string(c.uvs) + ", faces " + std::to_string(c.faces) + ", uv faces " +
                     std::to_string(c.uvFaces) + ", edge flags " + std::to_string(c.edgeFlags) + ", face materials ";
  // Example: all counts zero with no face materials reads "vertices 0, normals 0, uvs 0, faces 0,
  // uv faces 0, edge flags 0, face materials none".
  text += c.faceMaterials < 0 ? std::string("none") : std::to_string(c.faceMaterials);
  return text;
}

Mesh::Mesh()
    : positions_(NewArray<MeshPositions>()),
      normals_(NewArray<MeshNormals>()),
      uvs_(NewArray<MeshUVArray>()),
      faces_(NewArray<MeshFaces>()),
      uvFaces_(NewArray<MeshUVFaces>()),
      edgeFlags_(NewArray<MeshEdgeFlags>()) {}

HRESULT Mesh::GetName(BSTR* name) {
  if (!name) return E_POINTER;
  *name = kola::AllocBstr(name_);
  // A null string from the allocation is reported as E_OUTOFMEMORY.
  return *name ? S_OK : E_OUTOFMEMORY;
}

// An array still open for writing is not attached: its writer has not finished.
HRESULT Mesh::AttachVertexArray(IZsMeshComponent* array) {
  if (!array) return E_POINTER;
  if (auto positions = ArrayOf<MeshPositions>(array)) {
    // Positions still open for writing are refused with E_UNEXPECTED, and the current array is
    // kept.
    if (positions->IsOpen()) return E_UNEXPECTED;
    positions_ = std::move(positions);
    return S_OK;
  }
  if (auto normals = ArrayOf<MeshNormals>(array)) {
    normals_ = std::move(normals);
    return S_OK;
  }
  return E_INVALIDARG;
}

HRESULT Mesh::AttachFaceArray(IZsMeshComponent* array) {
  if (!array) return E_POINTER;
  if (auto faces = ArrayOf<MeshFaces>(array)) {
    if (faces->IsOpen()) return E_UNEXPECTED;
    // Until a UV face array has been attached, each face attach brings a UV face array of the same
    // count with -1 passed for every corner; once one is attached the flag stays set and that
    // array is kept.
    if (!uvFacesGiven_) {
      auto untextured = NewArray<MeshUVFaces>();
      if (!untextured) return E_OUTOFMEMORY;
      const HRESULT hr = untextured->SetCount(faces->Count());
      // A failure here returns before anything is replaced, so the mesh keeps its previous faces
      // and UV faces.
      if (FAILED(hr)) return hr;
      for (LONG f = 0; f < faces->Count(); ++f) {
        Ignore(untextured->SetCorner0(f, -1));
        Ignore(untextured->SetCorner1(f, -1));
        Ignore(untextured->SetCorner2(f, -1));
      }
      uvFaces_ = std::move(untextured);
    }
    faces_ = std::move(faces);
  } else if (auto uvFaces = ArrayOf<MeshUVFaces>(array)) {
    uvFaces_ = std::move(uvFaces);
    uvFacesGiven_ = true;
  } else if (auto flags = ArrayOf<MeshEdgeFlags>(array)) {
    edgeFlags_ = std::move(flags);
  } else if (auto materials = ArrayOf<MeshFaceMaterials>(array)) {
    faceMaterials_ = std::move(materials);
  } else {
    return E_INVALIDARG;
  }
  return S_OK;
}

HRESULT Mesh::GetComponent(REFGUID component, IUnknown** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // Each array as IUnknown through its own interface.
  if (component == COMPONENT_Faces) return HandOut<IUnknown>(static_cast<IZsFaceArray*>(faces_.Get()), out);
  if (component == COMPONENT_UVFaces) return HandOut<IUnknown>(static_cast<IZsUVFaceArray*>(uvFaces_.Get()), out);
  if (component == COMPONENT_EdgeFlags) return HandOut<IUnknown>(static_cast<IZsEdgeFlagArray*>(edgeFlags_.Get()), out);
  // Face materials exist only after one has been attached; before that this key is E_INVALIDARG
  // like any unknown one.
  if (component == COMPONENT_FaceMaterials && faceMaterials_)
    return HandOut<IUnknown>(static_cast<IZsFaceMaterialArray*>(faceMaterials_.Get()), out);
  return E_INVALIDARG;
}

HRESULT Mesh::AttachUVArray(IZsMeshComponent* array) {
  if (!array) return E_POINTER;
  auto uvs = ArrayOf<MeshUVArray>(array);
  if (!uvs) return E_INVALIDARG;
  uvs_ = std::move(uvs);
  return S_OK;
}

HRESULT Mesh::GetUVArray(REFGUID key, IUnknown** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // Only KEY_MeshUVs names the UV array.
  if (key != KEY_MeshUVs) return E_INVALIDARG;
  return HandOut<IUnknown>(static_cast<IZsUVArray*>(uvs_.Get()), out);
}

HRESULT Mesh::GetPositions(IZsMeshPositions** out) { return HandOut<IZsMeshPositions>(positions_.Get(), out); }
HRESULT Mesh::GetNormals(IZsMeshNormalSource** out) { return HandOut<IZsMeshNormalSource>(normals_.Get(), out); }

MeshCounts Mesh::Counts() const {
  MeshCounts c;
  c.vertices = positions_->Count();
  c.normals = normals_->Count();
  c.uvs = uvs_->Count();
  c.faces = faces_->Count();
  c.uvFaces = uvFaces_->Count();
  c.edgeFlags = edgeFlags_->Count();
  // -1 marks a mesh without face materials, which Describe shows as none.
  c.faceMaterials = faceMaterials_ ? faceMaterials_->Count() : -1;
  return c;
}

}  // namespace modelora
