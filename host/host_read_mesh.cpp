/*
 * Reads a host node and its mesh into a MeshRecord. ReadHostMesh turns null arguments, bad_alloc
 * and HResultException into HRESULTs and leaves the work to ReadMesh. ReadMesh fetches the node's
 * matrices, the four per-face components and the position, normal and uv arrays, and checks that
 * the face counts agree. It then walks the faces, adding each corner's position, normal and uv by
 * host index before adding the triangle. The exported helpers hand objects out through their out
 * pointers only after every step has succeeded, and a per-element value the host does not deliver
 * counts as 0 instead of failing the read.
 */
#include "host/host_read_mesh.h"

#include <new>
#include <utility>

#include "host/host_objects.h"
#include "host/host_values.h"
#include "platform/com/exception.h"
#include "platform/com/variant.h"
#include "platform/win/codepage.h"
#include "platform/win/dialogs.h"
#include "scene/host_matrix.h"

namespace {

// Nulls an out pointer on entry so the caller finds null on every failure path; a null out pointer
// is skipped.
template <typename I>
void ClearOut(I** out) {
  if (out) *out = nullptr;
}

// Passes the held reference to the caller and leaves `held` empty, so its destructor releases
// nothing; with a null out the reference stays held and is dropped at scope end.
template <typename I>
void HandOut(kola::ComPtr<I>& held, I** out) {
  if (out) *out = held.Detach();
}

// One per-face component of the shape, asked for I. The mesh's own answer is returned as it
// is, so the caller can tell E_INVALIDARG (no such component) from other failures.
template <typename I>
HRESULT GetComponent(IZsMesh* shape, const GUID& key, kola::ComPtr<I>& out) {
  kola::ComPtr<IUnknown> component;
  const HRESULT hr = shape->GetComponent(key, &component);
  if (FAILED(hr)) {
    // A failed call may leave a garbage pointer in the out; detaching forgets it without calling
    // Release on it.
    component.Detach();
    return hr;
  }
  return QueryObject(component.Get(), out);
}

// A new face-material component of zeros, sized as the shape asks, attached to the shape.
HRESULT AttachZeroFaceMaterials(IZsMesh* shape) {
  kola::ComPtr<IZsFaceMaterialArray> made;
  HRESULT hr = CreateHostFaceMaterialArray(&made);
  if (FAILED(hr)) return hr;
  if (!made) return E_OUTOFMEMORY;
  const LONG count = shape->FaceMaterialCount();
  // Compared as unsigned, a negative count would run the loop below some four billion times.
  if (count < 0) return kInvalidHostCount;
  Ignore(made->SetCount(count));
  // Each face starts on material 0; a failing SetCount or SetMaterial is not reported, and the
  // attach still goes ahead.
  for (LONG i = 0; i < count; ++i) Ignore(made->SetMaterial(i, 0));
  kola::ComPtr<IZsMeshComponent> component;
  hr = QueryObject(made.Get(), component);
  if (FAILED(hr)) return hr;
  // The new array is attached through its IZsMeshComponent face, so the repeated lookup in
  // GetHostMeshComponents finds it.
  return shape->AttachFaceArray(component.Get());
}

// Reads a count, which must be there and not negative.
template <typename I>
HRESULT ReadCount(I* array, LONG& count) {
  count = 0;
  const HRESULT hr = array->GetCount(&count);
  if (FAILED(hr)) return hr;
  return count < 0 ? kInvalidHostCount : S_OK;
}

// Every read in the face loop may fail; what the host did not deliver counts as 0.
template <typename I>
LONG ReadLong(I* array, HRESULT (I::*getter)(LONG, LONG*), LONG index) {
  LONG value = 0;
  // Resetting to 0 also covers a getter that wrote into `value` before failing.
  if (FAILED((array->*getter)(index, &value))) value = 0;
  return value;
}

HRESULT ReadMesh(IZsNode* node, IZsMesh* shape, MeshRecord& record) {
  // The work matrix stays the identity and is what the corners go through, so positions and
  // normals come out as the host's own values; the node's ObjMatrix is kept separately in
  // filled.matrix.
  kola::ComPtr<IZsMatrix> work;
  HRESULT hr = CreateHostMatrix(&work);
  if (FAILED(hr)) return hr;
  if (!work) return E_OUTOFMEMORY;
  hr = work->SetIdentity();
  if (FAILED(hr)) return hr;

  kola::ComPtr<IZsMatrix> objMatrix;
  kola::ComPtr<IZsMatrix> wldMatrix;
  // The ComPtr temporary takes its own reference for the call and releases it on return; the raw
  // pointers passed in keep theirs.
  hr = ReadHostNodeMatrices(kola::ComPtr<IZsNode>(node), &objMatrix, &wldMatrix);
  if (FAILED(hr)) return hr;

  kola::ComPtr<IZsFaceArray> faces;
  kola::ComPtr<IZsUVFaceArray> uvFaces;
  kola::ComPtr<IZsEdgeFlagArray> edgeFlags;
  kola::ComPtr<IZsFaceMaterialArray> faceMaterials;
  hr = GetHostMeshComponents(kola::ComPtr<IZsMesh>(shape), &faces, &uvFaces, &edgeFlags, &faceMaterials);
  if (FAILED(hr)) return hr;

  kola::ComPtr<IZsMeshPositions> positions;
  kola::ComPtr<IZsMeshNormalSource> normals;
  kola::ComPtr<IZsUVArray> uvs;
  hr = GetHostMeshArrays(kola::ComPtr<IZsMesh>(shape), &positions, &normals, &uvs);
  if (FAILED(hr)) return hr;

  LONG faceCount = 0, uvFaceCount = 0, edgeFlagCount = 0;
  if (FAILED(hr = ReadCount(faces.Get(), faceCount))) return hr;
  if (FAILED(hr = ReadCount(uvFaces.Get(), uvFaceCount))) return hr;
  if (FAILED(hr = ReadCount(edgeFlags.Get(), edgeFlagCount))) return hr;
  // For example, 12 faces, 12 uv faces and 10 edge flags show the message box and return S_FALSE
  // before anything is written to the record.
  if (faceCount != uvFaceCount || faceCount != edgeFlagCount) {
    MessageBoxW(nullptr, u"The mesh dose not have consistent triangles, uv mappings or edges", u"Export error",
                MB_OK);
    return S_FALSE;
  }

  // Filled on a copy and moved in at the end, so a failure part way leaves the caller's
  // record as it came.
  MeshRecord filled = record;
  kola::ComBstr name;
  // A failed GetName leaves an empty name rather than whatever the call left in the BSTR.
  if (FAILED(node->GetName(&name))) name.Reset();
  filled.SetName(kola::WideToAnsi(name.View()));
  filled.matrix = ReadHostMatrix(objMatrix);

  // A corner index the host fails to deliver reads as 0, so that corner points at vertex 0 and uv
  // 0.
  for (LONG f = 0; f < faceCount; ++f) {
    const LONG i0 = ReadLong(faces.Get(), &IZsFaceArray::GetCorner0, f);
    const LONG i1 = ReadLong(faces.Get(), &IZsFaceArray::GetCorner1, f);
    const LONG i2 = ReadLong(faces.Get(), &IZsFaceArray::GetCorner2, f);
    const LONG t0 = ReadLong(uvFaces.Get(), &IZsUVFaceArray::GetCorner0, f);
    const LONG t1 = ReadLong(uvFaces.Get(), &IZsUVFaceArray::GetCorner1, f);
    const LONG t2 = ReadLong(uvFaces.Get(), &IZsUVFaceArray::GetCorner2, f);
    const LONG flags = ReadLong(edgeFlags.Get(), &IZsEdgeFlagArray::GetFlags, f);
    const LONG material = ReadLong(faceMaterials.Get(), &IZsFaceMaterialArray::GetMaterial, f);

    Ignore(AddHostTriangleVertices(positions, i0, i1, i2, work, filled));
    Ignore(AddHostTriangleNormals(normals, i0, i1, i2, work, filled));
    Ignore(AddHostTriangleUVs(uvs, t0, t1, t2, filled));

    // A corner's position and normal share its host vertex index as key, and its uv uses its own
    // uv index: corners 4, 7, 9 with uv corners 0, 1, 2 give (4,4,0), (7,7,1), (9,9,2).
    TriangleRecord triangle(i0, i0, t0, i1, i1, t1, i2, i2, t2);
    triangle.edgeFlags = flags;
    triangle.material = material;
    filled.AddTriangle(triangle);
  }
  // The record is replaced only once the loop is done, so an exception thrown part way leaves it
  // as it came.
  record = std::move(filled);
  return S_OK;
}

}  // namespace

HRESULT ReadHostMesh(kola::ComPtr<IZsNode> node, kola::ComPtr<IZsMesh> shape, MeshRecord& record) {
  if (!node || !shape) return E_POINTER;
  // Only bad_alloc and kola::HResultException are turned into HRESULTs here; any other exception
  // type passes to the caller.
  try {
    return ReadMesh(node.Get(), shape.Get(), record);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const kola::HResultException& e) {
    return e.Code();
  }
}

HRESULT ReadHostNodeMatrices(kola::ComPtr<IZsNode> node, IZsMatrix** objMatrix, IZsMatrix** wldMatrix) {
  ClearOut(objMatrix);
  ClearOut(wldMatrix);
  if (!node) return E_POINTER;
  kola::ComPtr<IZsMatrix> obj;
  // Both attributes are read before either is handed out, so a failure on WldMatrix leaves both
  // outs null.
  HRESULT hr = ReadObjectAttribute(node.Get(), ATTR_ObjMatrix, obj);
  if (FAILED(hr)) return hr;
  kola::ComPtr<IZsMatrix> wld;
  hr = ReadObjectAttribute(node.Get(), ATTR_WldMatrix, wld);
  if (FAILED(hr)) return hr;
  HandOut(obj, objMatrix);
  HandOut(wld, wldMatrix);
  return S_OK;
}

Matrix4 ReadHostMatrix(kola::ComPtr<IZsMatrix> matrix) {
  Matrix4 result = g_identityMatrix;
  if (!matrix) return result;
  float* elements = nullptr;
  // UnlockElements runs whenever the lock succeeded, even when it gave no element pointer.
  if (FAILED(matrix->LockElements(&elements))) return result;
  if (elements) {
    // The sixteen floats are copied in the host's order, with no transposition.
    for (size_t i = 0; i < 16; ++i) result[i] = elements[i];
  }
  Ignore(matrix->UnlockElements());
  return result;
}

HRESULT GetHostMeshComponents(kola::ComPtr<IZsMesh> shape, IZsFaceArray** faces, IZsUVFaceArray** uvFaces,
                              IZsEdgeFlagArray** edgeFlags, IZsFaceMaterialArray** faceMaterials) {
  ClearOut(faces);
  ClearOut(uvFaces);
  ClearOut(edgeFlags);
  ClearOut(faceMaterials);
  if (!shape) return E_POINTER;
  kola::ComPtr<IZsFaceArray> f;
  HRESULT hr = GetComponent(shape.Get(), COMPONENT_Faces, f);
  if (FAILED(hr)) return hr;
  kola::ComPtr<IZsUVFaceArray> uf;
  hr = GetComponent(shape.Get(), COMPONENT_UVFaces, uf);
  if (FAILED(hr)) return hr;
  kola::ComPtr<IZsEdgeFlagArray> e;
  hr = GetComponent(shape.Get(), COMPONENT_EdgeFlags, e);
  if (FAILED(hr)) return hr;
  kola::ComPtr<IZsFaceMaterialArray> m;
  hr = GetComponent(shape.Get(), COMPONENT_FaceMaterials, m);
  // Only E_INVALIDARG means the component is missing; then a zero-filled one is attached and the
  // lookup repeated. Any other failure is returned as it is.
  if (hr == E_INVALIDARG) {
    hr = AttachZeroFaceMaterials(shape.Get());
    if (FAILED(hr)) return hr;
    hr = GetComponent(shape.Get(), COMPONENT_FaceMaterials, m);
  }
  if (FAILED(hr)) return hr;
  HandOut(f, faces);
  HandOut(uf, uvFaces);
  HandOut(e, edgeFlags);
  HandOut(m, faceMaterials);
  return S_OK;
}

HRESULT GetHostMeshArrays(kola::ComPtr<IZsMesh> shape, IZsMeshPositions** positions,
                          IZsMeshNormalSource** normals, IZsUVArray** uvs) {
  ClearOut(positions);
  ClearOut(normals);
  ClearOut(uvs);
  if (!shape) return E_POINTER;
  kola::ComPtr<IZsMeshPositions> p;
  HRESULT hr = shape->GetPositions(&p);
  if (FAILED(hr)) {
    p.Detach();
    return hr;
  }
  // A success that hands over no object counts as E_FAIL.
  if (!p) return E_FAIL;
  kola::ComPtr<IZsMeshNormalSource> n;
  hr = shape->GetNormals(&n);
  if (FAILED(hr)) {
    n.Detach();
    return hr;
  }
  if (!n) return E_FAIL;
  kola::ComPtr<IUnknown> uvObject;
  // The uvs come back as IUnknown under KEY_MeshUVs and are queried for IZsUVArray; QueryObject
  // turns a null result into E_FAIL.
  hr = shape->GetUVArray(KEY_MeshUVs, &uvObject);
  if (FAILED(hr)) {
    uvObject.Detach();
    return hr;
  }
  kola::ComPtr<IZsUVArray> t;
  hr = QueryObject(uvObject.Get(), t);
  if (FAILED(hr)) return hr;
  HandOut(p, positions);
  HandOut(n, normals);
  HandOut(t, uvs);
  return S_OK;
}

HRESULT ReadHostPosition(kola::ComPtr<IZsMeshPositions> positions, int32_t vertex, kola::ComPtr<IZsMatrix> matrix,
                         float& x, float& y, float& z) {
  float hx = 0, hy = 0, hz = 0;
  if (positions) {
    if (FAILED(positions->GetX(vertex, &hx))) hx = 0;
    if (FAILED(positions->GetY(vertex, &hy))) hy = 0;
    if (FAILED(positions->GetZ(vertex, &hz))) hz = 0;
  }
  float tx = 0, ty = 0, tz = 0;
  // Without a matrix, or when the transform fails, the output is 0, 0, 0 and not the raw position.
  if (matrix && FAILED(matrix->TransformPoint(hx, hy, hz, &tx, &ty, &tz))) tx = ty = tz = 0;
  x = tx, y = ty, z = tz;
  return S_OK;
}

HRESULT ReadHostNormal(kola::ComPtr<IZsMeshNormalSource> normals, int32_t vertex, kola::ComPtr<IZsMatrix> matrix,
                       VertexAttrib& element) {
  kola::ComPtr<IZsVector3> vector;
  const HRESULT hr = CreateHostVector3(&vector);
  if (FAILED(hr)) return hr;
  if (!vector) return E_OUTOFMEMORY;
  float hx = 0, hy = 0, hz = 0;
  if (normals) {
    if (FAILED(normals->GetX(vertex, &hx))) hx = 0;
    if (FAILED(normals->GetY(vertex, &hy))) hy = 0;
    if (FAILED(normals->GetZ(vertex, &hz))) hz = 0;
  }
  float tx = 0, ty = 0, tz = 0;
  if (matrix && FAILED(matrix->TransformPoint(hx, hy, hz, &tx, &ty, &tz))) tx = ty = tz = 0;
  Ignore(vector->Set(tx, ty, tz));
  // The results of Set and Normalize are ignored; only a failing Get resets the normal to 0, 0, 0.
  Ignore(vector->Normalize());
  float nx = 0, ny = 0, nz = 0;
  if (FAILED(vector->Get(&nx, &ny, &nz))) nx = ny = nz = 0;
  element.nx = nx, element.ny = ny, element.nz = nz;
  return S_OK;
}

HRESULT ReadHostUV(kola::ComPtr<IZsUVArray> uvs, int32_t uv, VertexAttrib& element) {
  float u = 0, v = 0;
  if (uvs) {
    if (FAILED(uvs->GetU(uv, &u))) u = 0;
    if (FAILED(uvs->GetV(uv, &v))) v = 0;
  }
  element.u = u, element.v = v;
  return S_OK;
}

HRESULT AddHostTriangleVertices(kola::ComPtr<IZsMeshPositions> positions, int32_t i0, int32_t i1, int32_t i2,
                                kola::ComPtr<IZsMatrix> matrix, MeshRecord& record) {
  // Each of the three corners is read and passed to AddVertex under its host index.
  for (const int32_t key : {i0, i1, i2}) {
    VertexAttrib element;
    Ignore(ReadHostPosition(positions, key, matrix, element.px, element.py, element.pz));
    record.AddVertex(key, element);
  }
  return S_OK;
}

HRESULT AddHostTriangleNormals(kola::ComPtr<IZsMeshNormalSource> normals, int32_t i0, int32_t i1, int32_t i2,
                               kola::ComPtr<IZsMatrix> matrix, MeshRecord& record) {
  for (const int32_t key : {i0, i1, i2}) {
    VertexAttrib element;
    Ignore(ReadHostNormal(normals, key, matrix, element));
    record.AddNormal(key, element);
  }
  return S_OK;
}

HRESULT AddHostTriangleUVs(kola::ComPtr<IZsUVArray> uvs, int32_t t0, int32_t t1, int32_t t2, MeshRecord& record) {
  for (const int32_t key : {t0, t1, t2}) {
    VertexAttrib element;
    Ignore(ReadHostUV(uvs, key, element));
    record.AddUV(key, element);
  }
  return S_OK;
}
