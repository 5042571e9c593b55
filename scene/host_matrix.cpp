/*
 * Builds host matrix objects through the object-creation service and moves values between them and
 * Matrix4. CreateHostMatrix makes one; ComposeHostMatrix and LookAtHostMatrix set it up and copy
 * its sixteen floats out. MakeHostMatrix copies a Matrix4 in so the up-vector and rotation getters
 * can read it. Host results go through Ignore, so a failed step leaves the identity or default
 * value the helper started from.
 */
#include "scene/host_matrix.h"

#include "platform/com/ptr.h"
#include "scene/host_link.h"

namespace {

using kola::ComPtr;

// A null element pointer from the lock leaves `result` unchanged; the unlock is issued either way.
void CopyOut(IZsMatrix* matrix, Matrix4& result) {
  float* elements = nullptr;
  Ignore(matrix->LockElements(&elements));
  if (elements) {
    for (size_t i = 0; i < 16; ++i) result[i] = elements[i];
  }
  Ignore(matrix->UnlockElements());
}

ComPtr<IZsMatrix> NewMatrix() {
  ComPtr<IZsMatrix> matrix;
  Ignore(CreateHostMatrix(&matrix));
  return matrix;
}

}  // namespace

HRESULT CreateHostMatrix(IZsMatrix** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // `*out` is already null at this point, so every later failure return leaves it null.
  if (!g_objectService) return E_FAIL;
  ComPtr<IUnknown> object;
  const HRESULT hr = g_objectService->CreateObject(&IID_IZsMatrix, &object);
  if (FAILED(hr)) return hr;
  // A matrix the host said it made but did not hand over is one it could not make.
  if (!object) return E_OUTOFMEMORY;
  const HRESULT query = object->QueryInterface(IID_IZsMatrix, reinterpret_cast<void**>(out));
  if (FAILED(query)) *out = nullptr;
  return query;
}

Matrix4 ComposeHostMatrix(float sx, float sy, float sz, float rx, float ry, float rz, float tx, float ty, float tz) {
  Matrix4 result = g_identityMatrix;
  ComPtr<IZsMatrix> matrix = NewMatrix();
  // A null matrix (no service, or creation failed) returns the identity untouched.
  if (!matrix) return result;
  // Scaling, rotation and translation are applied in that order, starting from a fresh identity.
  Ignore(matrix->SetIdentity());
  Ignore(matrix->SetScaling(sx, sy, sz));
  Ignore(matrix->SetRotation(rx, ry, rz));
  Ignore(matrix->SetTranslation(tx, ty, tz));
  CopyOut(matrix.Get(), result);
  return result;
}

Matrix4 LookAtHostMatrix(const float eye[3], const float direction[3], const float up[3]) {
  Matrix4 result = g_identityMatrix;
  ComPtr<IZsMatrix> matrix = NewMatrix();
  if (!matrix) return result;
  const float e[3] = {eye[0], eye[1], eye[2]};
  const float d[3] = {direction[0], direction[1], direction[2]};
  const float u[3] = {up[0], up[1], up[2]};
  Ignore(matrix->SetIdentity());
  Ignore(matrix->LookAt(e, d, u));
  CopyOut(matrix.Get(), result);
  return result;
}

void MakeHostMatrix(const Matrix4& value, IZsMatrix** out) {
  if (out) *out = nullptr;
  ComPtr<IZsMatrix> matrix = NewMatrix();
  if (!matrix) return;
  float* elements = nullptr;
  Ignore(matrix->LockElements(&elements));
  if (elements) {
    for (size_t i = 0; i < 16; ++i) elements[i] = value[i];
  }
  Ignore(matrix->UnlockElements());
  // Detach hands the single reference to the caller. With a null `out`, the ComPtr releases the
  // matrix on return.
  if (out) *out = matrix.Detach();
}

void MatrixUpVector(const Matrix4& value, float& x, float& y, float& z) {
  // These defaults of (0, 1, 0) stay when the matrix or its up vector cannot be obtained.
  x = 0, y = 1, z = 0;
  ComPtr<IZsMatrix> matrix;
  MakeHostMatrix(value, &matrix);
  if (!matrix) return;
  ComPtr<IZsUpVector> up;
  Ignore(matrix->GetUpVector(&up));
  if (!up) return;
  Ignore(up->GetX(&x));
  Ignore(up->GetY(&y));
  Ignore(up->GetZ(&z));
}

namespace {

float Angle(const Matrix4& value, HRESULT (IZsMatrix::*getter)(float*)) {
  float angle = 0;
  ComPtr<IZsMatrix> matrix;
  MakeHostMatrix(value, &matrix);
  // Calls the given getter through the member pointer; the angle stays 0 when no matrix could be
  // made.
  if (matrix) Ignore((matrix.Get()->*getter)(&angle));
  return angle;
}

}  // namespace

float MatrixRotationX(const Matrix4& value) { return Angle(value, &IZsMatrix::GetRotationX); }
float MatrixRotationY(const Matrix4& value) { return Angle(value, &IZsMatrix::GetRotationY); }
float MatrixRotationZ(const Matrix4& value) { return Angle(value, &IZsMatrix::GetRotationZ); }
