/*
 * Checks the matrix helpers and the host's matrix objects. Compose builds 16 floats from scaling,
 * rotation angles in degrees and translation. These apply to row vectors in that order, with the
 * translation in elements 12 to 14. Decompose takes such a matrix apart, and round trips are
 * judged by recomposing. The IZsMatrix object keeps its parts apart, so each setter changes only
 * its own part, and writes made through locked elements are turned back into parts.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "modelora/host.h"
#include "modelora/math_objects.h"

namespace {

using namespace modelora;

// Compares all 16 elements within the tolerance and labels each failure with the case and the
// element index.
void ExpectNear(const Elements& a, const Elements& b, float tolerance, const std::string& what) {
  for (size_t i = 0; i < 16; ++i) EXPECT_NEAR(a[i], b[i], tolerance) << what << " element " << i;
}

// Each case compares Compose(Decompose(m)) with m rather than comparing the parts. At 90 degrees
// about y, and with negative or zero scale, the parts that come back may differ from the given
// ones yet still compose to the same matrix.
TEST(MatrixMath, ComposingTheDecomposedPartsGivesTheSameMatrix) {
  const struct {
    const char* what;
    Parts parts;
  } cases[] = {
      {"identity", {}},
      {"translation", {{1, 1, 1}, {0, 0, 0}, {1, 2, 3}}},
      {"all three angles", {{1, 1, 1}, {10, 20, 30}, {0, 0, 0}}},
      {"scaled and turned", {{2, 3, 4}, {-45, 60, 120}, {5, -6, 7}}},
      {"+90 about y", {{1, 1, 1}, {30, 90, 40}, {0, 0, 0}}},
      {"-90 about y", {{1, 2, 1}, {-30, -90, 10}, {0, 0, 0}}},
      {"negative scale", {{-1, 1, 1}, {0, 0, 90}, {0, 0, 0}}},
      {"negative scale on y", {{1, -2, 1}, {20, 0, 0}, {0, 0, 0}}},
      {"zero scale on one axis", {{1, 0, 1}, {0, 45, 0}, {1, 0, 0}}},
      {"zero scale on x", {{0, 1, 1}, {0, 0, 30}, {0, 0, 0}}},
  };
  for (const auto& c : cases) {
    const Elements m = Compose(c.parts);
    ExpectNear(Compose(Decompose(m)), m, 1e-5f, c.what);
  }
  // Away from gimbal lock and mirroring, the angles themselves come back.
  const Parts p = Decompose(Compose({{2, 3, 4}, {10, 20, 30}, {0, 0, 0}}));
  EXPECT_NEAR(p.rotation[0], 10, 1e-4);
  EXPECT_NEAR(p.rotation[1], 20, 1e-4);
  EXPECT_NEAR(p.rotation[2], 30, 1e-4);
  EXPECT_NEAR(p.scaling[1], 3, 1e-5);
}

TEST(MatrixMath, RowVectorsWithXRotationFirstAndTranslationLast) {
  // x by 90 takes y to z; then z by 90 leaves z; then the translation.
  const Elements m = Compose({{1, 1, 1}, {90, 0, 90}, {10, 0, 0}});
  // (0,1,0) becomes (0,0,1) after both turns and then (10,0,1) after the translation, whose x sits
  // in element 12.
  const Vec3 p = TransformPoint(m, {0, 1, 0});
  EXPECT_NEAR(p[0], 10, 1e-5);
  EXPECT_NEAR(p[1], 0, 1e-5);
  EXPECT_NEAR(p[2], 1, 1e-5);
  EXPECT_EQ(m[12], 10);
  // Scaling comes before the rotation: the scaled x axis is what turns.
  const Vec3 q = TransformPoint(Compose({{2, 1, 1}, {0, 0, 90}, {0, 0, 0}}), {1, 0, 0});
  EXPECT_NEAR(q[1], 2, 1e-5);
}

TEST(MatrixMath, LookAtBuildsACameraToWorldMatrix) {
  // A direction of +z from (0,0,10) gives the identity rotation with the eye in element 14. For
  // the side camera, the camera-space point (0,0,-1) lands at x 4, one unit from the eye at x 5.
  const Elements m = LookAt({0, 0, 10}, {0, 0, 1}, {0, 1, 0});
  ExpectNear(m, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 10, 1}, 1e-6f, "plain");
  const Elements side = LookAt({5, 0, 0}, {1, 0, 0}, {0, 1, 0});
  const Vec3 ahead = TransformPoint(side, {0, 0, -1});  // one unit in front of the camera
  EXPECT_NEAR(ahead[0], 4, 1e-5);
  EXPECT_NEAR(UpAxis(side)[1], 1, 1e-6);

  // A zero direction, or one parallel to up, leaves no single right axis. The result must still
  // decompose to unit scales, hold only finite values and keep the eye's x of 1 in element 12.
  for (const Vec3& dir : {Vec3{0, 0, 0}, Vec3{0, 1, 0}, Vec3{0, -3, 0}}) {
    const Elements g = LookAt({1, 2, 3}, dir, {0, 1, 0});
    // Still a rotation: orthonormal rows, nothing lost to a zero or a NaN.
    const Parts p = Decompose(g);
    for (float s : p.scaling) EXPECT_NEAR(s, 1, 1e-5);
    for (float v : g) EXPECT_TRUE(std::isfinite(v));
    EXPECT_EQ(g[12], 1);
  }
}

TEST(MatrixObject, SettersKeepTheOtherPartsAndElementWritesAreTakenApart) {
  auto host = Host::Create();
  kola::ComPtr<IUnknown> object;
  ASSERT_EQ(host->Objects().CreateObject(&IID_IZsMatrix, &object), S_OK);
  kola::ComPtr<IZsMatrix> matrix;
  ASSERT_EQ(object.As(matrix), S_OK);
  // Each setter replaces only its own part. (1,0,0) is scaled by 2 to (2,0,0), turned 90 degrees
  // about z to (0,2,0), then moved by (1,2,3) to (1,4,3).
  matrix->SetRotation(0, 0, 90);
  matrix->SetTranslation(1, 2, 3);
  matrix->SetScaling(2, 2, 2);
  float angle = 0;
  matrix->GetRotationZ(&angle);
  EXPECT_NEAR(angle, 90, 1e-4);
  float x, y, z;
  matrix->TransformPoint(1, 0, 0, &x, &y, &z);
  EXPECT_NEAR(x, 1, 1e-5);
  EXPECT_NEAR(y, 4, 1e-5);
  EXPECT_NEAR(z, 3, 1e-5);

  float* elements = nullptr;
  // The elements may be written directly until UnlockElements. Reading 30 degrees about x after
  // SetTranslation shows the written elements were taken apart into parts, not overwritten by a
  // recompose of the earlier parts.
  matrix->LockElements(&elements);
  ASSERT_NE(elements, nullptr);
  const Elements written = Compose({{1, 1, 1}, {30, 0, 0}, {0, 0, 0}});
  std::copy(written.begin(), written.end(), elements);
  matrix->UnlockElements();
  matrix->SetTranslation(7, 0, 0);  // keeps the rotation written through the elements
  matrix->GetRotationX(&angle);
  EXPECT_NEAR(angle, 30, 1e-4);
  // SetIdentity zeroes the rotation, and the identity's up vector has y equal to 1.
  matrix->SetIdentity();
  matrix->GetRotationX(&angle);
  EXPECT_EQ(angle, 0);

  kola::ComPtr<IZsUpVector> up;
  ASSERT_EQ(matrix->GetUpVector(&up), S_OK);
  up->GetY(&y);
  EXPECT_EQ(y, 1);
}

TEST(ObjectService, MakesTheKindsItKnowsByIID) {
  auto host = Host::Create();
  for (const IID* iid : {&IID_IZsMatrix, &IID_IZsVector, &IID_IZsVector3}) {
    kola::ComPtr<IUnknown> object;
    ASSERT_EQ(host->Objects().CreateObject(iid, &object), S_OK);
    void* answer = nullptr;
    EXPECT_EQ(object->QueryInterface(*iid, &answer), S_OK);
    // QueryInterface puts an added reference into a raw void pointer, which no smart pointer owns,
    // so it is released by hand.
    static_cast<IUnknown*>(answer)->Release();
  }
  // The out pointer starts non-null so the refusal can be seen to null it. A known IID the service
  // does not make gives E_NOINTERFACE; no IID at all gives E_INVALIDARG.
  IUnknown* none = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(host->Objects().CreateObject(&IID_IZsHost, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(host->Objects().CreateObject(nullptr, &none), E_INVALIDARG);

  kola::ComPtr<IUnknown> object;
  host->Objects().CreateObject(&IID_IZsVector3, &object);
  kola::ComPtr<IZsVector3> v;
  object.As(v);
  // (3,0,4) has length 5, so Normalize gives (0.6,0,0.8).
  v->Set(3, 0, 4);
  v->Normalize();
  float x, y, z;
  v->Get(&x, &y, &z);
  EXPECT_NEAR(x, 0.6, 1e-6);
  EXPECT_NEAR(z, 0.8, 1e-6);
}

}  // namespace
