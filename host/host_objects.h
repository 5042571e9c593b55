// Creators of the host objects the plug-in makes itself. Each asks the host's object service
// for one kind of object and hands it out as the interface that names the kind, with one
// reference for the caller. A service that answers success without an object counts as a
// failure: E_OUTOFMEMORY for plain objects, E_FAIL for node containers, transforms and
// shape holders.
#pragma once

#include "platform/com/ptr.h"
#include "platform/zephra/zephra.h"
#include "scene/matrix4.h"

namespace detail {
HRESULT CreatePlainHostObject(const IID& iid, void** out);
HRESULT CreateInitializedHostObject(const IID& iid, void** out);
}  // namespace detail

// A new, empty object of kind I (object service slot 5).
template <typename I>
HRESULT CreateHostObject(I** out) {
  return detail::CreatePlainHostObject(InterfaceId<I>::value, reinterpret_cast<void**>(out));
}

// A new object of kind I that has been through both initialisation steps (slot 3, then the
// object's slots 6 and 7).
template <typename I>
HRESULT CreateInitializedHostObject(I** out) {
  return detail::CreateInitializedHostObject(InterfaceId<I>::value, reinterpret_cast<void**>(out));
}

inline HRESULT CreateHostVector3(IZsVector3** out) { return CreateHostObject(out); }
inline HRESULT CreateHostFaceMaterialArray(IZsFaceMaterialArray** out) { return CreateHostObject(out); }
inline HRESULT CreateHostFaceArray(IZsFaceArray** out) { return CreateHostObject(out); }
inline HRESULT CreateHostUVFaceArray(IZsUVFaceArray** out) { return CreateHostObject(out); }
inline HRESULT CreateHostEdgeFlagArray(IZsEdgeFlagArray** out) { return CreateHostObject(out); }
inline HRESULT CreateHostMeshPositions(IZsMeshPositions** out) { return CreateHostObject(out); }
inline HRESULT CreateHostMeshNormals(IZsMeshNormals** out) { return CreateHostObject(out); }
inline HRESULT CreateHostUVArray(IZsUVArray** out) { return CreateHostObject(out); }
inline HRESULT CreateHostMesh(IZsMesh** out) { return CreateHostObject(out); }
inline HRESULT CreateHostVector(IZsVector** out) { return CreateHostObject(out); }
inline HRESULT CreateHostMaterialObject(IZsMaterial** out) { return CreateHostObject(out); }
inline HRESULT CreateHostImage(IZsImage** out) { return CreateHostObject(out); }

inline HRESULT CreateHostNodeContainer(IZsNodeContainer** out) { return CreateInitializedHostObject(out); }
inline HRESULT CreateHostTransform(IZsTransform** out) { return CreateInitializedHostObject(out); }
inline HRESULT CreateHostShapeHolder(IZsShapeHolder** out) { return CreateInitializedHostObject(out); }

// The four per-face arrays of a new mesh, made in this order. All are made even where the
// out pointer is null; on failure nothing is handed out.
HRESULT CreateHostFaceArrays(IZsFaceArray** faces, IZsUVFaceArray** uvFaces, IZsEdgeFlagArray** edgeFlags,
                             IZsFaceMaterialArray** faceMaterials);
// The three per-vertex arrays of a new mesh, with the same rules.
HRESULT CreateHostVertexArrays(IZsMeshPositions** positions, IZsMeshNormals** normals, IZsUVArray** uvs);

// A new host vector holding x, y, z (the setters' results are ignored); empty when none
// could be made.
kola::ComPtr<IZsVector> HostVectorFromFloats(float x, float y, float z);
// A new host matrix holding `matrix`; empty when none could be made.
kola::ComPtr<IZsMatrix> HostMatrixFromFloats(const Matrix4& matrix);
