// The host's matrix and vector objects.
#pragma once

#include "modelora/matrix_math.h"
#include "modelora/object.h"
#include "platform/zephra/math.h"

namespace modelora {

// A matrix that keeps its scaling, rotation and translation apart, so each setter changes
// only its own part; writing the elements directly re-derives the parts when the access
// closes.
class Matrix final : public HostObject<IZsMatrix> {
 public:
  HRESULT SetIdentity() override;
  HRESULT LockElements(float** elements) override;
  HRESULT UnlockElements() override;
  HRESULT GetUpVector(IZsUpVector** out) override;
  // Axis indices are x = 0, y = 1, z = 2 in the decomposed rotation, in degrees.
  HRESULT GetRotationZ(float* angle) override { return Angle(2, angle); }
  HRESULT GetRotationY(float* angle) override { return Angle(1, angle); }
  HRESULT GetRotationX(float* angle) override { return Angle(0, angle); }
  HRESULT SetScaling(float x, float y, float z) override;
  HRESULT SetTranslation(float x, float y, float z) override;
  HRESULT SetRotation(float x, float y, float z) override;
  HRESULT TransformPoint(float x, float y, float z, float* outX, float* outY, float* outZ) override;
  HRESULT LookAt(const float* eye, const float* direction, const float* up) override;

  // A read-only view of the current elements; writes made through LockElements show here at once.
  const Elements& Values() const { return elements_; }

 private:
  HRESULT Angle(size_t axis, float* angle) const;
  // Overwrites every element from the parts, so element writes not yet closed by UnlockElements
  // are lost when a setter runs.
  void Recompose() { elements_ = Compose(parts_); }

  // Starts as identity, matching the default Parts, so elements and parts agree before any call.
  Elements elements_ = IdentityElements();
  Parts parts_;
};

class UpVector final : public HostObject<IZsUpVector> {
 public:
  // Holds its own copy of the axis, so it does not follow later changes to the matrix it came
  // from.
  explicit UpVector(const Vec3& v) : v_(v) {}
  HRESULT GetX(float* x) override { return Get(0, x); }
  HRESULT GetY(float* y) override { return Get(1, y); }
  HRESULT GetZ(float* z) override { return Get(2, z); }

 private:
  HRESULT Get(size_t i, float* out) const;
  Vec3 v_;
};

class Vector final : public HostObject<IZsVector> {
 public:
  HRESULT GetX(float* x) override { return Get(0, x); }
  HRESULT SetX(float x) override { return Set(0, x); }
  HRESULT GetY(float* y) override { return Get(1, y); }
  HRESULT SetY(float y) override { return Set(1, y); }
  HRESULT GetZ(float* z) override { return Get(2, z); }
  HRESULT SetZ(float z) override { return Set(2, z); }

  const Vec3& Values() const { return v_; }

 private:
  HRESULT Get(size_t i, float* out) const;
  HRESULT Set(size_t i, float value);
  Vec3 v_{0, 0, 0};
};

class Vector3 final : public HostObject<IZsVector3> {
 public:
  HRESULT Get(float* x, float* y, float* z) override;
  HRESULT Set(float x, float y, float z) override;
  HRESULT Normalize() override;

 private:
  // Unlike Vector, the three components are read and written together and can be normalised in
  // place.
  Vec3 v_{0, 0, 0};
};

}  // namespace modelora
