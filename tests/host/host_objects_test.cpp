// The creators of host objects, against the stand-in host's object service with failures
// injected where a case needs them.
#include <gtest/gtest.h>

#include "host/host_objects.h"
#include "tests/host/host_fixture.h"

namespace {

using HostObjects = ConnectedHost;

// A kind the host refuses to make, or says it made without handing anything over.
modelora::ObjectFactory Refusing(HRESULT hr) {
  // The factory clears the out pointer and returns `hr`. When `hr` is S_OK, this is a success that
  // hands over no object.
  return [hr](IUnknown** out) {
    *out = nullptr;
    return hr;
  };
}
// A failure code that the creators must pass through unchanged.
constexpr HRESULT kRefused = MakeHResult(0x80070005u);

// The edge-flag array is the third of the four arrays. Its refusal fails the whole call, leaves
// all four out pointers null and releases the two arrays made before it.
TEST_F(HostObjects, FaceArraysRefusedAtTheThirdHandOutNothing) {
  host->Objects().RegisterObject(IID_IZsEdgeFlagArray, Refusing(kRefused));
  IZsFaceArray* faces = nullptr;
  IZsUVFaceArray* uvFaces = nullptr;
  IZsEdgeFlagArray* edgeFlags = nullptr;
  IZsFaceMaterialArray* faceMaterials = nullptr;
  EXPECT_EQ(CreateHostFaceArrays(&faces, &uvFaces, &edgeFlags, &faceMaterials), kRefused);
  EXPECT_EQ(faces, nullptr);
  EXPECT_EQ(uvFaces, nullptr);
  EXPECT_EQ(edgeFlags, nullptr);
  EXPECT_EQ(faceMaterials, nullptr);
  EXPECT_EQ(Leaked(), 0) << "the arrays made before the refusal were released";
}

TEST_F(HostObjects, VertexArraysAreAllMadeWhateverIsAskedFor) {
  {
    kola::ComPtr<IZsMeshPositions> positions;
    EXPECT_EQ(CreateHostVertexArrays(&positions, nullptr, nullptr), S_OK);
    EXPECT_TRUE(positions);
    // The other vertex arrays were made and released again, so only the positions remain.
    EXPECT_EQ(Leaked(), 1) << "only the positions are still held";
  }
  host->Objects().RegisterObject(IID_IZsUVArray, Refusing(kRefused));
  IZsMeshPositions* positions = nullptr;
  // Refusing the uv array fails the call even though no uvs were asked for, and the positions are
  // not handed out.
  EXPECT_EQ(CreateHostVertexArrays(&positions, nullptr, nullptr), kRefused) << "an unasked array still counts";
  EXPECT_EQ(positions, nullptr);
  EXPECT_EQ(Leaked(), 0);
}

TEST_F(HostObjects, SuccessWithoutAnObjectIsNoObject) {
  host->Objects().RegisterObject(IID_IZsImage, Refusing(S_OK));
  host->Objects().RegisterObject(IID_IZsVector, Refusing(S_OK));
  host->Objects().RegisterObject(IID_IZsMatrix, Refusing(S_OK));
  kola::ComPtr<IZsImage> image;
  // A success that carries no object is reported as E_OUTOFMEMORY.
  EXPECT_EQ(CreateHostImage(&image), E_OUTOFMEMORY);
  EXPECT_FALSE(image);
  // The vector and matrix helpers return an empty pointer in this case.
  EXPECT_FALSE(HostVectorFromFloats(1, 2, 3));
  EXPECT_FALSE(HostMatrixFromFloats(g_identityMatrix));
}

TEST_F(HostObjects, CreatorsHandOutOneReferenceOfTheAskedKind) {
  kola::ComPtr<IZsMesh> mesh;
  ASSERT_EQ(CreateHostMesh(&mesh), S_OK);
  // Dropping the one reference the creator handed out leaves nothing held.
  mesh.Reset();
  EXPECT_EQ(Leaked(), 0);
  // A kind the host does not make gives the service's answer.
  host->Objects().RegisterObject(IID_IZsMaterial, Refusing(E_NOINTERFACE));
  kola::ComPtr<IZsMaterial> material;
  EXPECT_EQ(CreateHostMaterialObject(&material), E_NOINTERFACE);
}

TEST_F(HostObjects, VectorsAndMatricesHoldTheirValues) {
  auto vector = HostVectorFromFloats(1.5f, -2, 3);
  ASSERT_TRUE(vector);
  float x = 0, y = 0, z = 0;
  vector->GetX(&x);
  vector->GetY(&y);
  vector->GetZ(&z);
  EXPECT_EQ(x, 1.5f);
  EXPECT_EQ(y, -2.0f);
  EXPECT_EQ(z, 3.0f);
  Matrix4 m = g_identityMatrix;
  // Elements 12 to 14 carry the translation, the same slots the node tests read as world x, y and
  // z.
  m[12] = 7, m[13] = 8, m[14] = 9;
  auto matrix = HostMatrixFromFloats(m);
  ASSERT_TRUE(matrix);
  float* elements = nullptr;
  // LockElements exposes the stored floats and is paired with UnlockElements below.
  ASSERT_EQ(matrix->LockElements(&elements), S_OK);
  EXPECT_EQ(elements[12], 7.0f);
  EXPECT_EQ(elements[14], 9.0f);
  matrix->UnlockElements();
}

}  // namespace
