/*
 * Implements the host's matrix and vector objects on top of the matrix_math functions. A Matrix
 * keeps its elements and the parts that compose them in step: each setter changes one part and
 * recomposes, while closing a direct element write and LookAt both re-derive the parts from the
 * elements.
 */
#include "modelora/math_objects.h"

#include <cmath>

namespace modelora {

// LiveObjects only reads this shared atomic counter and never changes it.
std::atomic<long> detail::g_liveObjects{0};
long LiveObjects() { return detail::g_liveObjects.load(); }

HRESULT Matrix::SetIdentity() {
  parts_ = Parts{};
  Recompose();
  return S_OK;
}

HRESULT Matrix::LockElements(float** elements) {
  if (!elements) return E_POINTER;
  *elements = elements_.data();
  return S_OK;
}

HRESULT Matrix::UnlockElements() {
  parts_ = Decompose(elements_);
  return S_OK;
}

HRESULT Matrix::GetUpVector(IZsUpVector** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto up = kola::MakeObject<UpVector>(UpAxis(elements_));
  if (!up) return E_OUTOFMEMORY;
  *out = up.Detach();
  return S_OK;
}

HRESULT Matrix::Angle(size_t axis, float* angle) const {
  if (!angle) return E_POINTER;
  *angle = Decompose(elements_).rotation[axis];
  return S_OK;
}

HRESULT Matrix::SetScaling(float x, float y, float z) {
  parts_.scaling = {x, y, z};
  Recompose();
  return S_OK;
}

HRESULT Matrix::SetTranslation(float x, float y, float z) {
  parts_.translation = {x, y, z};
  Recompose();
  return S_OK;
}

HRESULT Matrix::SetRotation(float x, float y, float z) {
  parts_.rotation = {x, y, z};
  Recompose();
  return S_OK;
}

HRESULT Matrix::TransformPoint(float x, float y, float z, float* outX, float* outY, float* outZ) {
  if (!outX || !outY || !outZ) return E_POINTER;
  const Vec3 p = modelora::TransformPoint(elements_, {x, y, z});
  *outX = p[0], *outY = p[1], *outZ = p[2];
  return S_OK;
}

HRESULT Matrix::LookAt(const float* eye, const float* direction, const float* up) {
  if (!eye || !direction || !up) return E_POINTER;
  elements_ = modelora::LookAt({eye[0], eye[1], eye[2]}, {direction[0], direction[1], direction[2]}, {up[0], up[1], up[2]});
  parts_ = Decompose(elements_);
  return S_OK;
}

HRESULT UpVector::Get(size_t i, float* out) const {
  if (!out) return E_POINTER;
  *out = v_[i];
  return S_OK;
}

HRESULT Vector::Get(size_t i, float* out) const {
  if (!out) return E_POINTER;
  *out = v_[i];
  return S_OK;
}

HRESULT Vector::Set(size_t i, float value) {
  v_[i] = value;
  return S_OK;
}

HRESULT Vector3::Get(float* x, float* y, float* z) {
  if (!x || !y || !z) return E_POINTER;
  *x = v_[0], *y = v_[1], *z = v_[2];
  return S_OK;
}

HRESULT Vector3::Set(float x, float y, float z) {
  v_ = {x, y, z};
  return S_OK;
}

HRESULT Vector3::Normalize() {
  // Summed in double; a zero vector is left unchanged. Example: (3, 4, 0) has length 5 and becomes
  // (0.6, 0.8, 0).
  const double len = std::sqrt(double{v_[0]} * v_[0] + double{v_[1]} * v_[1] + double{v_[2]} * v_[2]);
  if (len > 0) {
    for (float& c : v_) c = static_cast<float>(c / len);
  }
  return S_OK;
}

}  // namespace modelora
