/*
 * Makes host objects through the host's object service and hands them out under the requested
 * interface. Plain objects come from one create call. Initialised ones are created uninitialised
 * and run through two initialisation steps in order before being queried. The array helpers make a
 * mesh's per-face or per-vertex arrays together and hand them out only when all were made.
 */
#include "host/host_objects.h"

#include "host/host_connection.h"
#include "scene/host_matrix.h"

namespace detail {

// The new object asked for `iid` into `out`; the creator's own reference goes with `object`.
HRESULT QueryNew(IUnknown* object, const IID& iid, void** out) {
  const HRESULT hr = object->QueryInterface(iid, out);
  // On failure the caller's slot is nulled whatever the query left there; on success the caller
  // holds the query's reference, and the creators' local pointer drops its own.
  if (FAILED(hr)) *out = nullptr;
  return hr;
}

HRESULT CreatePlainHostObject(const IID& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  kola::ComPtr<IZsObjectService> service = GetObjectService();
  if (!service) return E_FAIL;
  kola::ComPtr<IUnknown> object;
  const HRESULT hr = service->CreateObject(&iid, &object);
  if (FAILED(hr)) return hr;
  // A success without an object counts as out of memory here, but as E_FAIL for initialised
  // objects below.
  if (!object) return E_OUTOFMEMORY;
  return QueryNew(object.Get(), iid, out);
}

HRESULT CreateInitializedHostObject(const IID& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  kola::ComPtr<IZsObjectService> service = GetObjectService();
  if (!service) return E_FAIL;
  kola::ComPtr<IZsPendingObject> object;
  HRESULT hr = service->CreateUninitialized(&iid, &object);
  if (FAILED(hr)) return hr;
  if (!object) return E_FAIL;
  // Step 2 runs only after step 1 succeeded; a failure in either returns before the query, and the
  // local pointer releases the object.
  hr = object->InitializeStep1();
  if (FAILED(hr)) return hr;
  hr = object->InitializeStep2();
  if (FAILED(hr)) return hr;
  return QueryNew(object.Get(), iid, out);
}

}  // namespace detail

HRESULT CreateHostFaceArrays(IZsFaceArray** faces, IZsUVFaceArray** uvFaces, IZsEdgeFlagArray** edgeFlags,
                             IZsFaceMaterialArray** faceMaterials) {
  kola::ComPtr<IZsFaceArray> f;
  kola::ComPtr<IZsUVFaceArray> uf;
  kola::ComPtr<IZsEdgeFlagArray> ef;
  kola::ComPtr<IZsFaceMaterialArray> fm;
  // Creation stops at the first failure; the out pointers are then left untouched, and the arrays
  // made so far are released.
  HRESULT hr = CreateHostFaceArray(&f);
  if (SUCCEEDED(hr)) hr = CreateHostUVFaceArray(&uf);
  if (SUCCEEDED(hr)) hr = CreateHostEdgeFlagArray(&ef);
  if (SUCCEEDED(hr)) hr = CreateHostFaceMaterialArray(&fm);
  if (FAILED(hr)) return hr;
  f.CopyTo(faces);
  uf.CopyTo(uvFaces);
  ef.CopyTo(edgeFlags);
  fm.CopyTo(faceMaterials);
  return S_OK;
}

HRESULT CreateHostVertexArrays(IZsMeshPositions** positions, IZsMeshNormals** normals, IZsUVArray** uvs) {
  kola::ComPtr<IZsMeshPositions> p;
  kola::ComPtr<IZsMeshNormals> n;
  kola::ComPtr<IZsUVArray> u;
  HRESULT hr = CreateHostMeshPositions(&p);
  if (SUCCEEDED(hr)) hr = CreateHostMeshNormals(&n);
  if (SUCCEEDED(hr)) hr = CreateHostUVArray(&u);
  if (FAILED(hr)) return hr;
  p.CopyTo(positions);
  n.CopyTo(normals);
  u.CopyTo(uvs);
  return S_OK;
}

kola::ComPtr<IZsVector> HostVectorFromFloats(float x, float y, float z) {
  kola::ComPtr<IZsVector> vector;
  if (FAILED(CreateHostVector(&vector))) return {};
  Ignore(vector->SetX(x));
  Ignore(vector->SetY(y));
  Ignore(vector->SetZ(z));
  return vector;
}

kola::ComPtr<IZsMatrix> HostMatrixFromFloats(const Matrix4& matrix) {
  kola::ComPtr<IZsMatrix> made;
  // The result of MakeHostMatrix is not checked here; callers test the returned pointer for
  // emptiness.
  MakeHostMatrix(matrix, &made);
  return made;
}
