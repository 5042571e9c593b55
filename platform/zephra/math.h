// The host's matrix and vector objects.
#pragma once

#include "platform/zephra/guids.h"
#include "platform/zephra/interface.h"

// The up vector of a matrix: x, y, z through slots 5, 7, 9.
struct IZsUpVector : IUnknown {
  ZS_SLOT(3)
  ZS_SLOT(4)
  virtual HRESULT GetX(float* x) = 0;
  ZS_SLOT(6)
  virtual HRESULT GetY(float* y) = 0;
  ZS_SLOT(8)
  virtual HRESULT GetZ(float* z) = 0;
};
ZS_INTERFACE_ID(IZsUpVector, IID_IZsUpVector)

// A 4x4 float matrix, sixteen elements in the order every Matrix4 uses (translation in 12
// to 14). Angles are in degrees about x, y and z.
struct IZsMatrix : IUnknown {
  virtual HRESULT SetIdentity() = 0;                 // 3
  virtual HRESULT LockElements(float** elements) = 0;  // 4: readable and writable until 5
  virtual HRESULT UnlockElements() = 0;              // 5
  ZS_SLOT(6)
  ZS_SLOT(7)
  ZS_SLOT(8)
  ZS_SLOT(9)
  ZS_SLOT(10)
  ZS_SLOT(11)
  ZS_SLOT(12)
  virtual HRESULT GetUpVector(IZsUpVector** out) = 0;  // 13
  ZS_SLOT(14)
  ZS_SLOT(15)
  ZS_SLOT(16)
  ZS_SLOT(17)
  ZS_SLOT(18)
  ZS_SLOT(19)
  virtual HRESULT GetRotationZ(float* angle) = 0;  // 20
  ZS_SLOT(21)
  virtual HRESULT GetRotationY(float* angle) = 0;  // 22
  ZS_SLOT(23)
  virtual HRESULT GetRotationX(float* angle) = 0;  // 24
  ZS_SLOT(25)
  ZS_SLOT(26)
  ZS_SLOT(27)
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
  ZS_SLOT(40)
  ZS_SLOT(41)
  ZS_SLOT(42)
  ZS_SLOT(43)
  ZS_SLOT(44)
  ZS_SLOT(45)
  virtual HRESULT SetScaling(float x, float y, float z) = 0;  // 46
  ZS_SLOT(47)
  ZS_SLOT(48)
  virtual HRESULT SetTranslation(float x, float y, float z) = 0;  // 49
  virtual HRESULT SetRotation(float x, float y, float z) = 0;     // 50
  ZS_SLOT(51)
  ZS_SLOT(52)
  ZS_SLOT(53)
  ZS_SLOT(54)
  // 55: the point (x, y, z) transformed by the matrix.
  virtual HRESULT TransformPoint(float x, float y, float z, float* outX, float* outY, float* outZ) = 0;
  ZS_SLOT(56)
  // 57: a camera-to-world matrix from the eye, the direction from the interest point
  // toward the eye, and the up vector, three floats each.
  virtual HRESULT LookAt(const float* eye, const float* direction, const float* up) = 0;
};
ZS_INTERFACE_ID(IZsMatrix, IID_IZsMatrix)

// A three-component vector (colours pass as these): setters 8, 10, 12, getters 7, 9, 11.
struct IZsVector : IUnknown {
  ZS_SLOT(3)
  ZS_SLOT(4)
  ZS_SLOT(5)
  ZS_SLOT(6)
  virtual HRESULT GetX(float* x) = 0;  // 7
  virtual HRESULT SetX(float x) = 0;   // 8
  virtual HRESULT GetY(float* y) = 0;  // 9
  virtual HRESULT SetY(float y) = 0;   // 10
  virtual HRESULT GetZ(float* z) = 0;  // 11
  virtual HRESULT SetZ(float z) = 0;   // 12
};
ZS_INTERFACE_ID(IZsVector, IID_IZsVector)

// A 3-vector used for normals.
struct IZsVector3 : IUnknown {
  virtual HRESULT Get(float* x, float* y, float* z) = 0;  // 3
  virtual HRESULT Set(float x, float y, float z) = 0;     // 4
  ZS_SLOT(5)
  ZS_SLOT(6)
  ZS_SLOT(7)
  ZS_SLOT(8)
  ZS_SLOT(9)
  ZS_SLOT(10)
  virtual HRESULT Normalize() = 0;  // 11
};
ZS_INTERFACE_ID(IZsVector3, IID_IZsVector3)
