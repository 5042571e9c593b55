// The host mesh and its arrays. Each array is an object of its own: created empty, sized,
// filled by element and attached to the mesh through IZsMeshComponent. Indices, counts and
// integer values are 32-bit; coordinates are floats. Positions and faces are written
// between their Open (9) and Close (10); normals while the positions are open, the other
// per-face arrays while the faces are open.
#pragma once

#include "platform/base/types.h"
#include "platform/zephra/guids.h"
#include "platform/zephra/interface.h"

// The form in which every array is attached to a mesh.
struct IZsMeshComponent : IUnknown {};
ZS_INTERFACE_ID(IZsMeshComponent, IID_IZsMeshComponent)

// Per vertex: positions.
struct IZsMeshPositions : IUnknown {
  ZS_SLOT(3)
  ZS_SLOT(4)
  ZS_SLOT(5)
  ZS_SLOT(6)
  ZS_SLOT(7)
  virtual HRESULT SetCount(LONG count) = 0;              // 8
  virtual HRESULT Open() = 0;                            // 9
  virtual HRESULT Close() = 0;                           // 10
  virtual HRESULT GetX(LONG vertex, float* x) = 0;       // 11
  virtual HRESULT SetX(LONG vertex, float x) = 0;        // 12
  virtual HRESULT GetY(LONG vertex, float* y) = 0;       // 13
  virtual HRESULT SetY(LONG vertex, float y) = 0;        // 14
  virtual HRESULT GetZ(LONG vertex, float* z) = 0;       // 15
  virtual HRESULT SetZ(LONG vertex, float z) = 0;        // 16
};
ZS_INTERFACE_ID(IZsMeshPositions, IID_IZsMeshPositions)

// Per vertex: normals, as written.
struct IZsMeshNormals : IUnknown {
  ZS_SLOT(3)
  ZS_SLOT(4)
  ZS_SLOT(5)
  ZS_SLOT(6)
  ZS_SLOT(7)
  ZS_SLOT(8)
  ZS_SLOT(9)
  virtual HRESULT SetX(LONG vertex, float x) = 0;  // 10
  ZS_SLOT(11)
  virtual HRESULT SetY(LONG vertex, float y) = 0;  // 12
  ZS_SLOT(13)
  virtual HRESULT SetZ(LONG vertex, float z) = 0;  // 14
  ZS_SLOT(15)
  virtual HRESULT SetCount(LONG count) = 0;  // 16
};
ZS_INTERFACE_ID(IZsMeshNormals, IID_IZsMeshNormals)

// Per vertex: normals, as read back through IZsMesh slot 47 (used without a query).
struct IZsMeshNormalSource : IUnknown {
  ZS_SLOT(3)
  ZS_SLOT(4)
  virtual HRESULT GetX(LONG vertex, float* x) = 0;  // 5
  ZS_SLOT(6)
  virtual HRESULT GetY(LONG vertex, float* y) = 0;  // 7
  ZS_SLOT(8)
  virtual HRESULT GetZ(LONG vertex, float* z) = 0;  // 9
};
ZS_INTERFACE_ID(IZsMeshNormalSource, IID_IZsMeshNormalSource)

// Per uv: texture coordinates.
struct IZsUVArray : IUnknown {
  ZS_SLOT(3)
  ZS_SLOT(4)
  ZS_SLOT(5)
  ZS_SLOT(6)
  ZS_SLOT(7)
  virtual HRESULT SetCount(LONG count) = 0;      // 8
  virtual HRESULT GetU(LONG uv, float* u) = 0;   // 9
  virtual HRESULT SetU(LONG uv, float u) = 0;    // 10
  virtual HRESULT GetV(LONG uv, float* v) = 0;   // 11
  virtual HRESULT SetV(LONG uv, float v) = 0;    // 12
};
ZS_INTERFACE_ID(IZsUVArray, IID_IZsUVArray)

// Per triangle: the three vertex indices.
struct IZsFaceArray : IUnknown {
  ZS_SLOT(3)
  ZS_SLOT(4)
  ZS_SLOT(5)
  ZS_SLOT(6)
  virtual HRESULT GetCount(LONG* count) = 0;                  // 7
  virtual HRESULT SetCount(LONG count) = 0;                   // 8
  virtual HRESULT Open() = 0;                                 // 9
  virtual HRESULT Close() = 0;                                // 10
  virtual HRESULT GetCorner0(LONG face, LONG* vertex) = 0;    // 11
  virtual HRESULT SetCorner0(LONG face, LONG vertex) = 0;     // 12
  virtual HRESULT GetCorner1(LONG face, LONG* vertex) = 0;    // 13
  virtual HRESULT SetCorner1(LONG face, LONG vertex) = 0;     // 14
  virtual HRESULT GetCorner2(LONG face, LONG* vertex) = 0;    // 15
  virtual HRESULT SetCorner2(LONG face, LONG vertex) = 0;     // 16
};
ZS_INTERFACE_ID(IZsFaceArray, IID_IZsFaceArray)

// Per triangle: the three uv indices (-1 passes unchanged).
struct IZsUVFaceArray : IUnknown {
  ZS_SLOT(3)
  ZS_SLOT(4)
  ZS_SLOT(5)
  ZS_SLOT(6)
  virtual HRESULT GetCount(LONG* count) = 0;              // 7
  virtual HRESULT SetCount(LONG count) = 0;               // 8
  virtual HRESULT GetCorner0(LONG face, LONG* uv) = 0;    // 9
  virtual HRESULT SetCorner0(LONG face, LONG uv) = 0;     // 10
  virtual HRESULT GetCorner1(LONG face, LONG* uv) = 0;    // 11
  virtual HRESULT SetCorner1(LONG face, LONG uv) = 0;     // 12
  virtual HRESULT GetCorner2(LONG face, LONG* uv) = 0;    // 13
  virtual HRESULT SetCorner2(LONG face, LONG uv) = 0;     // 14
};
ZS_INTERFACE_ID(IZsUVFaceArray, IID_IZsUVFaceArray)

// Per triangle: the edge flags, passed through unchanged.
struct IZsEdgeFlagArray : IUnknown {
  ZS_SLOT(3)
  ZS_SLOT(4)
  ZS_SLOT(5)
  ZS_SLOT(6)
  virtual HRESULT GetCount(LONG* count) = 0;            // 7
  virtual HRESULT SetCount(LONG count) = 0;             // 8
  virtual HRESULT GetFlags(LONG face, LONG* flags) = 0;  // 9
  virtual HRESULT SetFlags(LONG face, LONG flags) = 0;   // 10
};
ZS_INTERFACE_ID(IZsEdgeFlagArray, IID_IZsEdgeFlagArray)

// Per triangle: the index of the face's material in the node's material list.
struct IZsFaceMaterialArray : IUnknown {
  ZS_SLOT(3)
  ZS_SLOT(4)
  ZS_SLOT(5)
  ZS_SLOT(6)
  ZS_SLOT(7)
  virtual HRESULT SetCount(LONG count) = 0;                     // 8
  virtual HRESULT GetMaterial(LONG face, LONG* material) = 0;   // 9
  virtual HRESULT SetMaterial(LONG face, LONG material) = 0;    // 10
};
ZS_INTERFACE_ID(IZsFaceMaterialArray, IID_IZsFaceMaterialArray)

struct IZsMesh : IUnknown {
  ZS_SLOT(3)
  ZS_SLOT(4)
  ZS_SLOT(5)
  ZS_SLOT(6)
  ZS_SLOT(7)
  ZS_SLOT(8)
  ZS_SLOT(9)
  ZS_SLOT(10)
  // 11: the shape's name; the caller frees it.
  virtual HRESULT GetName(BSTR* name) = 0;
  ZS_SLOT(12)
  ZS_SLOT(13)
  ZS_SLOT(14)
  // 15: attaches a per-vertex array (positions or normals; the mesh tells them apart).
  virtual HRESULT AttachVertexArray(IZsMeshComponent* array) = 0;
  ZS_SLOT(16)
  ZS_SLOT(17)
  ZS_SLOT(18)
  ZS_SLOT(19)
  // 20: the number of entries a new face-material array needs, as the result itself (not
  // an HRESULT).
  virtual LONG FaceMaterialCount() = 0;
  ZS_SLOT(21)
  ZS_SLOT(22)
  ZS_SLOT(23)
  // 24: attaches a per-face array (faces, uv faces, edge flags or face materials).
  virtual HRESULT AttachFaceArray(IZsMeshComponent* array) = 0;
  ZS_SLOT(25)
  ZS_SLOT(26)
  // 27: the per-face array filed under a COMPONENT_* key; E_INVALIDARG when the mesh has none.
  virtual HRESULT GetComponent(REFGUID component, IUnknown** out) = 0;
  ZS_SLOT(28)
  ZS_SLOT(29)
  ZS_SLOT(30)
  ZS_SLOT(31)
  ZS_SLOT(32)
  ZS_SLOT(33)
  ZS_SLOT(34)
  ZS_SLOT(35)
  ZS_SLOT(36)
  ZS_SLOT(37)
  ZS_SLOT(38)
  ZS_SLOT(39)
  virtual HRESULT AttachUVArray(IZsMeshComponent* array) = 0;  // 40
  ZS_SLOT(41)
  // 42: the uv array under `key` (KEY_MeshUVs); it answers IZsUVArray.
  virtual HRESULT GetUVArray(REFGUID key, IUnknown** out) = 0;
  ZS_SLOT(43)
  ZS_SLOT(44)
  ZS_SLOT(45)
  virtual HRESULT GetPositions(IZsMeshPositions** out) = 0;   // 46
  virtual HRESULT GetNormals(IZsMeshNormalSource** out) = 0;  // 47
};
ZS_INTERFACE_ID(IZsMesh, IID_IZsMesh)
