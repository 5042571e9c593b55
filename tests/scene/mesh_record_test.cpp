/*
 * Tests MeshRecord, which collects vertices, normals and uvs under caller-chosen keys and keeps
 * each list dense. The first attribute given under a key gets that list's next index, and later
 * ones under the same key are ignored. AddTriangle rewrites a triangle's keys into these indices
 * using only the keys known at the time of the call, and leaves unknown keys as they are. Further
 * tests cover the identity starting matrix, the corner-wise argument order of TriangleRecord, deep
 * copies, range checks that throw HResultException, and BSTR names.
 */
#include "scene/mesh_record.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/base/alloc_fault.h"
#include "platform/com/bstr.h"
#include "platform/com/exception.h"
#include "platform/com/ptr.h"

namespace {

// Sets only the position fields; every other attribute keeps its default.
VertexAttrib Position(float x, float y, float z) {
  VertexAttrib a;
  a.px = x, a.py = y, a.pz = z;
  return a;
}

// Turns an HResultException thrown by the call into its code, and gives S_OK when nothing is
// thrown. Other exceptions pass through.
HRESULT CodeOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const kola::HResultException& e) {
    return e.Code();
  }
  return S_OK;
}

TEST(MeshRecord, StartsEmptyWithTheIdentity) {
  const MeshRecord plain;
  const MeshRecord named("Box01");
  for (const MeshRecord* r : {&plain, &named}) {
    EXPECT_EQ(r->matrix, g_identityMatrix);
    EXPECT_TRUE(r->parentName.empty());
    EXPECT_TRUE(r->hostName.empty());
    EXPECT_TRUE(r->vertexKeys.empty() && r->normalKeys.empty() && r->uvKeys.empty());
    EXPECT_TRUE(r->vertices.empty() && r->normals.empty() && r->uvs.empty());
    EXPECT_TRUE(r->triangles.empty() && r->materialIndices.empty());
  }
  EXPECT_EQ(plain.name, "");
  EXPECT_EQ(named.GetName(), "Box01");
  // The identity matrix: elements 0, 5, 10 and 15, every fifth of the sixteen, are 1.
  for (size_t i = 0; i < 16; ++i) EXPECT_EQ(g_identityMatrix[i], (i % 5 == 0) ? 1.0f : 0.0f) << i;
}

TEST(MeshRecord, TriangleConstructorInterleavesCornerArguments) {
  // Arguments run corner by corner as vertex, normal, uv. So (1, 2, 3) is corner 0, and the vertex
  // indices become 1, 4, 7. edgeFlags defaults to 7 and material to 0.
  const TriangleRecord t(1, 2, 3, 4, 5, 6, 7, 8, 9);
  EXPECT_EQ(t.edgeFlags, 7);
  EXPECT_EQ(t.material, 0);
  EXPECT_EQ((std::array{t.vertex[0], t.vertex[1], t.vertex[2]}), (std::array{1, 4, 7}));
  EXPECT_EQ((std::array{t.normal[0], t.normal[1], t.normal[2]}), (std::array{2, 5, 8}));
  EXPECT_EQ((std::array{t.uv[0], t.uv[1], t.uv[2]}), (std::array{3, 6, 9}));
}

TEST(MeshRecord, FirstAttributeUnderAKeyWins) {
  MeshRecord r;
  r.AddVertex(5, Position(1, 2, 3));
  r.AddVertex(5, Position(9, 9, 9));
  ASSERT_EQ(r.vertices.size(), 1u);
  EXPECT_EQ(r.GetVertex(0).px, 1);
  ASSERT_EQ(r.vertexKeys.size(), 1u);
  EXPECT_EQ(r.vertexKeys[0], (KeyIndexPair{5, 0}));
}

TEST(MeshRecord, IndicesAreDenseInOrderOfFirstAppearancePerList) {
  MeshRecord r;
  // Keys 9, 2, 9, -4, 2 get indices 0, 1, -, 2, -, because repeats add nothing. Normals keyed ten
  // times larger follow the same pattern in their own list.
  for (int32_t key : {9, 2, 9, -4, 2}) {
    r.AddVertex(key, Position(static_cast<float>(key), 0, 0));
    r.AddNormal(key * 10, VertexAttrib{});
  }
  r.AddUV(7, VertexAttrib{});
  EXPECT_EQ(r.vertexKeys, (std::vector<KeyIndexPair>{{9, 0}, {2, 1}, {-4, 2}}));
  EXPECT_EQ(r.normalKeys, (std::vector<KeyIndexPair>{{90, 0}, {20, 1}, {-40, 2}}));
  EXPECT_EQ(r.uvKeys, (std::vector<KeyIndexPair>{{7, 0}}));
  EXPECT_EQ(r.GetVertex(2).px, -4);
}

// Each row: keys handed to the builder, a triangle of keys, and the indices it must hold.
struct TriangleCase {
  const char* what;
  std::vector<int32_t> vertexKeys, normalKeys, uvKeys;
  TriangleRecord in;
  std::array<int32_t, 3> vertex, normal, uv;
};

TEST(MeshRecord, AddTriangleTranslatesKnownKeysAndKeepsTheRest) {
  // Each list translates with its own keys. In the last row, vertex key 0 becomes index 1 because
  // key 100 came first, while normal and uv key 0 become index 0.
  const TriangleCase cases[] = {
      {"keys to indices", {9, 2}, {9, 2}, {}, TriangleRecord(2, 2, -1, 9, 9, -1, 2, 2, -1),
       {1, 0, 1}, {1, 0, 1}, {-1, -1, -1}},
      {"no uvs keeps -1", {0}, {0}, {}, TriangleRecord(0, 0, -1, 0, 0, -1, 0, 0, -1),
       {0, 0, 0}, {0, 0, 0}, {-1, -1, -1}},
      {"unknown normal key stays", {0, 1, 2}, {0}, {}, TriangleRecord(0, 0, -1, 1, 42, -1, 2, 0, -1),
       {0, 1, 2}, {0, 42, 0}, {-1, -1, -1}},
      {"-1 added as a uv key is translated", {0}, {0}, {5, -1}, TriangleRecord(0, 0, -1, 0, 0, 5, 0, 0, -1),
       {0, 0, 0}, {0, 0, 0}, {1, 0, 1}},
      {"keys equal to other lists' indices", {100, 0}, {0}, {0}, TriangleRecord(0, 0, 0, 100, 0, 0, 0, 0, 0),
       {1, 0, 1}, {0, 0, 0}, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    MeshRecord r;
    for (int32_t k : c.vertexKeys) r.AddVertex(k, {});
    for (int32_t k : c.normalKeys) r.AddNormal(k, {});
    for (int32_t k : c.uvKeys) r.AddUV(k, {});
    TriangleRecord in = c.in;
    // Set to values no row uses, to show that AddTriangle copies edgeFlags and material unchanged.
    in.edgeFlags = 5;
    in.material = 3;
    r.AddTriangle(in);
    ASSERT_EQ(r.triangles.size(), 1u) << c.what;
    const TriangleRecord t = r.GetTriangle(0);
    EXPECT_EQ((std::array{t.vertex[0], t.vertex[1], t.vertex[2]}), c.vertex) << c.what;
    EXPECT_EQ((std::array{t.normal[0], t.normal[1], t.normal[2]}), c.normal) << c.what;
    EXPECT_EQ((std::array{t.uv[0], t.uv[1], t.uv[2]}), c.uv) << c.what;
    EXPECT_EQ(t.edgeFlags, 5) << c.what;
    EXPECT_EQ(t.material, 3) << c.what;
  }
}

TEST(MeshRecord, TranslatesWithTheKeysPresentAtTheCall) {
  MeshRecord r;
  r.AddVertex(10, {});
  r.AddTriangle(TriangleRecord(10, 0, -1, 11, 0, -1, 10, 0, -1));
  r.AddVertex(11, {});  // too late for the first triangle
  r.AddTriangle(TriangleRecord(10, 0, -1, 11, 0, -1, 10, 0, -1));
  // Key 11 was unknown when the first triangle was added, so it stays 11. In the second triangle
  // it has become index 1.
  EXPECT_EQ(r.GetTriangle(0).vertex[1], 11);
  EXPECT_EQ(r.GetTriangle(1).vertex[1], 1);
}

TEST(MeshRecord, CopiesAreDeepAndKeepBuilding) {
  MeshRecord original("a");
  original.AddVertex(3, Position(1, 1, 1));
  original.AddMaterialIndex(4);
  MeshRecord copy = original;
  copy.AddVertex(3, Position(2, 2, 2));  // known in the copy too: ignored
  copy.AddVertex(8, Position(3, 3, 3));
  copy.AddMaterialIndex(6);
  copy.matrix[12] = 5;
  copy.SetParentName("root");
  copy.AddTriangle(TriangleRecord(8, 0, -1, 3, 0, -1, 8, 0, -1));
  EXPECT_EQ(original.vertices.size(), 1u);
  EXPECT_EQ(original.materialIndices.size(), 1u);
  EXPECT_EQ(original.matrix, g_identityMatrix);
  EXPECT_EQ(original.GetParentName(), "");
  EXPECT_EQ(copy.vertices.size(), 2u);
  // In the copy, key 8 holds index 1 and key 3 index 0, so the triangle (8, 3, 8) becomes (1, 0,
  // 1). The original keeps one vertex, the identity matrix and no parent.
  EXPECT_EQ(copy.GetTriangle(0).vertex[0], 1);
  EXPECT_EQ(copy.GetTriangle(0).vertex[1], 0);
  EXPECT_EQ(copy.GetMaterialIndex(1), 6);
}

TEST(MeshRecord, AccessorsRefuseIndicesOutsideTheirList) {
  MeshRecord r;
  r.AddVertex(0, {});
  r.AddNormal(0, {});
  r.AddUV(0, {});
  r.AddTriangle(TriangleRecord(0, 0, 0, 0, 0, 0, 0, 0, 0));
  r.AddMaterialIndex(0);
  // The bad indices include both ends of int32_t, next to -1 and one past the only element.
  for (int32_t bad : {-1, 1, INT32_MIN, INT32_MAX}) {
    EXPECT_EQ(CodeOf([&] { r.GetVertex(bad); }), E_INVALIDARG) << bad;
    EXPECT_EQ(CodeOf([&] { r.GetNormal(bad); }), E_INVALIDARG) << bad;
    EXPECT_EQ(CodeOf([&] { r.GetUV(bad); }), E_INVALIDARG) << bad;
    EXPECT_EQ(CodeOf([&] { r.GetTriangle(bad); }), E_INVALIDARG) << bad;
    EXPECT_EQ(CodeOf([&] { r.GetMaterialIndex(bad); }), E_INVALIDARG) << bad;
  }
  // An empty record refuses even index 0.
  EXPECT_EQ(CodeOf([&] { MeshRecord().GetVertex(0); }), E_INVALIDARG);
  EXPECT_EQ(CodeOf([&] { r.GetVertex(0); }), S_OK);
}

TEST(MeshRecord, SetHostNameTakesAndFreesTheBstr) {
  MeshRecord r;
  r.SetHostName(SysAllocString(u"Würfel 2"));  // a leak here fails the sanitizer run
  EXPECT_EQ(r.hostName, "W\xC3\xBCrfel 2");
  // nullptr clears the name.
  r.SetHostName(nullptr);
  EXPECT_EQ(r.hostName, "");
}

TEST(MeshRecord, NameGettersHandOutNewNonNullBstrs) {
  MeshRecord r("Würfel");
  r.SetParentName("");
  // Each getter returns a new BSTR that the caller owns; the ComBstr objects take them over
  // through the address assignment below. An empty parent name still comes back as a non-null BSTR
  // of length zero.
  kola::ComBstr name, parent;
  *&name = r.GetNameAsBstr();
  *&parent = r.GetParentNameAsBstr();
  EXPECT_EQ(name.View(), u"Würfel");
  ASSERT_FALSE(parent.IsNull());
  EXPECT_EQ(parent.Length(), 0u);

  kola::ComBstr again;
  *&again = r.GetNameAsBstr();
  // A second call allocates a separate string.
  EXPECT_NE(again.Get(), name.Get());
}

TEST(MeshRecord, NameGettersReportOutOfMemory) {
  MeshRecord r("Box");
  {
    kola::ScopedAllocationFailure failNext(1);
    // When the first allocation fails, the getter throws E_OUTOFMEMORY, and SysFreeString is never
    // reached.
    EXPECT_EQ(CodeOf([&] { SysFreeString(r.GetNameAsBstr()); }), E_OUTOFMEMORY);
  }
  {
    kola::ScopedAllocationFailure failNext(1);
    EXPECT_EQ(CodeOf([&] { SysFreeString(r.GetParentNameAsBstr()); }), E_OUTOFMEMORY);
  }
}

}  // namespace

namespace {

TEST(MeshRecord, KeysOfAnySizeKeepTheirFirstIndex) {
  // Negative and far-off keys are held apart from small dense ones; a far key added early
  // must still be found after the small keys have grown past it.
  MeshRecord r;
  // The early keys are added before any small key, so each of them gets one of the first five
  // indices.
  const int32_t early[] = {5000, -1, INT32_MAX, INT32_MIN, 1'000'000'000};
  for (int32_t key : early) r.AddUV(key, {});
  for (int32_t key = 0; key < 3000; ++key) r.AddUV(key, {});
  for (int32_t key : early) r.AddUV(key, {});  // all known: ignored
  for (int32_t key = 3000; key < 6000; ++key) r.AddUV(key, {});
  // 5 early keys, 6000 small ones, minus 5000 which was among the early ones.
  ASSERT_EQ(r.uvs.size(), 5u + 6000u - 1u);
  // The uv keys 5000, -1 and INT32_MIN were added first, second and fourth, so they become 0, 1
  // and 3.
  TriangleRecord t(0, 0, 5000, 0, 0, -1, 0, 0, INT32_MIN);
  r.AddTriangle(t);
  EXPECT_EQ(r.GetTriangle(0).uv[0], 0);
  EXPECT_EQ(r.GetTriangle(0).uv[1], 1);
  EXPECT_EQ(r.GetTriangle(0).uv[2], 3);
  // 1'000'000'000 was fifth, so it gets index 4. A small key k below 5000 sits at 5 + k, and 4999
  // becomes 5004. Keys above 5000 sit one lower because 5000 was already taken early, so 5001
  // becomes 5005.
  r.AddTriangle(TriangleRecord(0, 0, 1'000'000'000, 0, 0, 4999, 0, 0, 5001));
  EXPECT_EQ(r.GetTriangle(1).uv[0], 4);
  EXPECT_EQ(r.GetTriangle(1).uv[1], 5 + 4999);
  EXPECT_EQ(r.GetTriangle(1).uv[2], 5 + 5000);
}

}  // namespace
