// Host meshes read back into mesh records on export: the node's name and ObjMatrix, one
// triangle per host face with its edge flags and material index, and the positions,
// normals and uvs each taken once per host index, in the order the faces first use them.
// The reading twin of host_mesh.h: it reads the same components and arrays back.
//
// Ownership: every host object argument is a kola::ComPtr taken by value. The operation
// holds that reference and drops it on every path; the caller keeps its own (or moves it
// in to hand it over). Out pointers are set to null on entry when given and receive one
// reference for the caller only on success; a null out pointer is skipped.
//
// A host answer counts only when the call returns success and gives the object a step needs:
// a node attribute, component or array that comes back empty is E_FAIL (a matrix attribute
// of the wrong VARIANT type DISP_E_TYPEMISMATCH), an object a creator reported made but
// did not hand over is E_OUTOFMEMORY. A count below zero is kInvalidHostCount.
#pragma once

#include <cstdint>

#include "platform/com/ptr.h"
#include "platform/zephra/zephra.h"
#include "scene/matrix4.h"
#include "scene/mesh_record.h"

// HRESULT_FROM_WIN32(ERROR_INVALID_DATA): the host gave a count that cannot be one.
inline constexpr HRESULT kInvalidHostCount = HResultFromWin32(13);

// Fills `record` from the node and its shape. S_FALSE (after the message box) when the
// face, uv-face and edge-flag counts differ; then, and after any failure, the record is as
// it came in. May attach a face-material component of zeros to a mesh that has none; that
// stays in the host scene whatever the result.
HRESULT ReadHostMesh(kola::ComPtr<IZsNode> node, kola::ComPtr<IZsMesh> shape, MeshRecord& record);
// The node's ObjMatrix and WldMatrix objects; both are read whichever outs are given.
HRESULT ReadHostNodeMatrices(kola::ComPtr<IZsNode> node, IZsMatrix** objMatrix, IZsMatrix** wldMatrix);
// The sixteen floats of `matrix` in the host's order; the identity when it gives none.
Matrix4 ReadHostMatrix(kola::ComPtr<IZsMatrix> matrix);
// The four per-face components of the shape. A shape without face materials gets a new
// component sized to its slot-20 count, every entry 0, attached before it is handed out.
HRESULT GetHostMeshComponents(kola::ComPtr<IZsMesh> shape, IZsFaceArray** faces, IZsUVFaceArray** uvFaces,
                              IZsEdgeFlagArray** edgeFlags, IZsFaceMaterialArray** faceMaterials);
// The shape's positions, normals (as the mesh hands them out, not queried) and uvs.
HRESULT GetHostMeshArrays(kola::ComPtr<IZsMesh> shape, IZsMeshPositions** positions,
                          IZsMeshNormalSource** normals, IZsUVArray** uvs);

// Position `vertex` through the point transform of `matrix`. A value the host does not
// deliver counts as 0; always S_OK.
HRESULT ReadHostPosition(kola::ComPtr<IZsMeshPositions> positions, int32_t vertex, kola::ComPtr<IZsMatrix> matrix,
                         float& x, float& y, float& z);
// Normal `vertex` through the point transform, made unit length by a new host vector, into
// element.nx/ny/nz. The vector's creation failure is returned with the element unchanged.
HRESULT ReadHostNormal(kola::ComPtr<IZsMeshNormalSource> normals, int32_t vertex, kola::ComPtr<IZsMatrix> matrix,
                       VertexAttrib& element);
// uv `uv` into element.u/v (0 where the host gives nothing); always S_OK.
HRESULT ReadHostUV(kola::ComPtr<IZsUVArray> uvs, int32_t uv, VertexAttrib& element);

// One element per corner, keyed by the corner's host index; a key already in the record is
// read again and dropped by the record. Always S_OK.
HRESULT AddHostTriangleVertices(kola::ComPtr<IZsMeshPositions> positions, int32_t i0, int32_t i1, int32_t i2,
                                kola::ComPtr<IZsMatrix> matrix, MeshRecord& record);
HRESULT AddHostTriangleNormals(kola::ComPtr<IZsMeshNormalSource> normals, int32_t i0, int32_t i1, int32_t i2,
                               kola::ComPtr<IZsMatrix> matrix, MeshRecord& record);
HRESULT AddHostTriangleUVs(kola::ComPtr<IZsUVArray> uvs, int32_t t0, int32_t t1, int32_t t2, MeshRecord& record);
