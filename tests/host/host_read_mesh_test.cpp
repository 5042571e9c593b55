// Host meshes read back into records: meshes built by the import side or straight through
// the host's interfaces, and stand-ins for a host that answers badly.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/host_mesh.h"
#include "host/host_nodes.h"
#include "host/host_objects.h"
#include "host/host_read_mesh.h"
#include "modelora/mesh.h"
#include "platform/win/dialogs.h"
#include "tests/host/scene_host_fixture.h"

namespace {

using modelora::Float2;
using modelora::Float3;
using modelora::Index3;

// A host mesh as its arrays hold it; uv faces and face materials only when given.
struct RawMesh {
  // Every vertex position, in order; its index is the host vertex index that faces name, and
  // MakeMesh writes it through SetX, SetY and SetZ.
  std::vector<Float3> positions;
  std::vector<Float3> normals;
  std::vector<Float2> uvs;
  std::vector<Index3> faces;
  // When empty, no uv face component is attached; when set, each entry gives the uv indices for
  // the face at the same position in faces.
  std::optional<std::vector<Index3>> uvFaces;
  // One entry per face; the tests expect each to come back unchanged in its TriangleRecord's
  // edgeFlags.
  std::vector<LONG> edgeFlags;
  // When empty, the mesh has no face material component; MissingFaceMaterialsAreAttachedAsZeros
  // expects ReadHostMesh to attach one filled with zeros.
  std::optional<std::vector<LONG>> faceMaterials;
};

// Queries the filled array for its IZsMeshComponent interface and hands that to the mesh through
// the chosen attach member. A failing ASSERT returns only from this void helper, so the caller
// goes on with the component left unattached.
template <typename I>
void Attach(IZsMesh* mesh, I* array, HRESULT (IZsMesh::*attach)(IZsMeshComponent*)) {
  kola::ComPtr<IZsMeshComponent> component;
  ASSERT_EQ(array->QueryInterface(IID_IZsMeshComponent, component.AsVoidOut()), S_OK);
  ASSERT_EQ((mesh->*attach)(component.Get()), S_OK);
}

// Builds a host mesh straight through the host interfaces. Positions, normals, faces and edge
// flags are always attached, even with zero entries, so MakeMesh({}) gives zero-count arrays; uvs,
// uv faces and face materials are attached only when given. It uses EXPECT_EQ because gtest's
// ASSERT macros only work in functions that return void.
kola::ComPtr<IZsMesh> MakeMesh(const RawMesh& raw) {
  kola::ComPtr<IZsMesh> mesh;
  EXPECT_EQ(CreateHostMesh(&mesh), S_OK);
  // Converts a list's size_t size to the LONG the host counts in.
  const auto count = [](const auto& list) { return static_cast<LONG>(list.size()); };

  kola::ComPtr<IZsMeshPositions> positions;
  CreateHostMeshPositions(&positions);
  positions->SetCount(count(raw.positions));
  // Writes to the positions, and later to the faces, go between Open and Close.
  positions->Open();
  for (LONG i = 0; i < count(raw.positions); ++i) {
    const Float3& p = raw.positions[static_cast<size_t>(i)];
    positions->SetX(i, p[0]), positions->SetY(i, p[1]), positions->SetZ(i, p[2]);
  }
  positions->Close();
  Attach(mesh.Get(), positions.Get(), &IZsMesh::AttachVertexArray);

  kola::ComPtr<IZsMeshNormals> normals;
  CreateHostMeshNormals(&normals);
  normals->SetCount(count(raw.normals));
  for (LONG i = 0; i < count(raw.normals); ++i) {
    const Float3& n = raw.normals[static_cast<size_t>(i)];
    normals->SetX(i, n[0]), normals->SetY(i, n[1]), normals->SetZ(i, n[2]);
  }
  Attach(mesh.Get(), normals.Get(), &IZsMesh::AttachVertexArray);

  if (!raw.uvs.empty()) {
    kola::ComPtr<IZsUVArray> uvs;
    CreateHostUVArray(&uvs);
    uvs->SetCount(count(raw.uvs));
    for (LONG i = 0; i < count(raw.uvs); ++i) {
      uvs->SetU(i, raw.uvs[static_cast<size_t>(i)][0]), uvs->SetV(i, raw.uvs[static_cast<size_t>(i)][1]);
    }
    Attach(mesh.Get(), uvs.Get(), &IZsMesh::AttachUVArray);
  }

  kola::ComPtr<IZsFaceArray> faces;
  CreateHostFaceArray(&faces);
  faces->SetCount(count(raw.faces));
  faces->Open();
  for (LONG i = 0; i < count(raw.faces); ++i) {
    const Index3& f = raw.faces[static_cast<size_t>(i)];
    faces->SetCorner0(i, f[0]), faces->SetCorner1(i, f[1]), faces->SetCorner2(i, f[2]);
  }
  faces->Close();
  Attach(mesh.Get(), faces.Get(), &IZsMesh::AttachFaceArray);

  // The uv face array goes through AttachFaceArray like the other per-face arrays; only the uv
  // coordinates use AttachUVArray.
  if (raw.uvFaces) {
    kola::ComPtr<IZsUVFaceArray> uvFaces;
    CreateHostUVFaceArray(&uvFaces);
    uvFaces->SetCount(count(*raw.uvFaces));
    for (LONG i = 0; i < count(*raw.uvFaces); ++i) {
      const Index3& t = (*raw.uvFaces)[static_cast<size_t>(i)];
      uvFaces->SetCorner0(i, t[0]), uvFaces->SetCorner1(i, t[1]), uvFaces->SetCorner2(i, t[2]);
    }
    Attach(mesh.Get(), uvFaces.Get(), &IZsMesh::AttachFaceArray);
  }

  kola::ComPtr<IZsEdgeFlagArray> edgeFlags;
  CreateHostEdgeFlagArray(&edgeFlags);
  edgeFlags->SetCount(count(raw.edgeFlags));
  for (LONG i = 0; i < count(raw.edgeFlags); ++i) edgeFlags->SetFlags(i, raw.edgeFlags[static_cast<size_t>(i)]);
  Attach(mesh.Get(), edgeFlags.Get(), &IZsMesh::AttachFaceArray);

  if (raw.faceMaterials) {
    kola::ComPtr<IZsFaceMaterialArray> materials;
    CreateHostFaceMaterialArray(&materials);
    materials->SetCount(count(*raw.faceMaterials));
    for (LONG i = 0; i < count(*raw.faceMaterials); ++i) {
      materials->SetMaterial(i, (*raw.faceMaterials)[static_cast<size_t>(i)]);
    }
    Attach(mesh.Get(), materials.Get(), &IZsMesh::AttachFaceArray);
  }
  return mesh;
}

// A node that forwards to a real one, with the answers a test wants to change.
struct NodeProxy final : kola::ComObject<IZsNode> {
  explicit NodeProxy(kola::ComPtr<IZsNode> inner) : inner_(std::move(inner)) {}
  // When attribute_ is set, it answers every attribute, so the closure must forward the ones it
  // leaves alone, as MatrixAttributeWithoutAMatrixFails does for everything but ATTR_ObjMatrix.
  HRESULT GetAttribute(REFGUID attribute, VARIANT* value) override {
    return attribute_ ? attribute_(attribute, value) : inner_->GetAttribute(attribute, value);
  }
  HRESULT SetAttribute(REFGUID attribute, const VARIANT* value) override { return inner_->SetAttribute(attribute, value); }
  // When nameResult_ is set, that code is returned and name is never written.
  HRESULT GetName(BSTR* name) override { return nameResult_ ? *nameResult_ : inner_->GetName(name); }
  HRESULT SetName(BSTR name) override { return inner_->SetName(name); }
  HRESULT GetConnector(REFGUID attribute, IZsConnector** out) override { return inner_->GetConnector(attribute, out); }

  kola::ComPtr<IZsNode> inner_;
  // An empty function or an empty optional means the call goes on to inner_.
  std::function<HRESULT(REFGUID, VARIANT*)> attribute_;
  std::optional<HRESULT> nameResult_;
};

// Three per-face arrays in one, all claiming a count below zero: the slots that share a name
// share a signature, so one method serves each interface.
struct NegativeCounts final : kola::ComObject<IZsFaceArray, IZsUVFaceArray, IZsEdgeFlagArray> {
  // Every per-face interface of this object reports a count of -1 and zero for each corner and
  // flag; the setters accept anything and store nothing.
  HRESULT GetCount(LONG* count) override { return *count = -1, S_OK; }
  HRESULT SetCount(LONG) override { return S_OK; }
  HRESULT Open() override { return S_OK; }
  HRESULT Close() override { return S_OK; }
  HRESULT GetCorner0(LONG, LONG* v) override { return *v = 0, S_OK; }
  HRESULT SetCorner0(LONG, LONG) override { return S_OK; }
  HRESULT GetCorner1(LONG, LONG* v) override { return *v = 0, S_OK; }
  HRESULT SetCorner1(LONG, LONG) override { return S_OK; }
  HRESULT GetCorner2(LONG, LONG* v) override { return *v = 0, S_OK; }
  HRESULT SetCorner2(LONG, LONG) override { return S_OK; }
  HRESULT GetFlags(LONG, LONG* v) override { return *v = 0, S_OK; }
  HRESULT SetFlags(LONG, LONG) override { return S_OK; }
};

// A shape that forwards to a real mesh, with the answers a test wants to change.
struct ShapeProxy final : kola::ComObject<IZsMesh> {
  explicit ShapeProxy(kola::ComPtr<IZsMesh> inner) : inner_(std::move(inner)) {}
  HRESULT GetName(BSTR* name) override { return inner_->GetName(name); }
  HRESULT AttachVertexArray(IZsMeshComponent* a) override { return inner_->AttachVertexArray(a); }
  // faceMaterialCount_, when set, replaces the inner mesh's count;
  // NegativeFaceMaterialCountIsRefusedBeforeFilling sets it to -1.
  LONG FaceMaterialCount() override { return faceMaterialCount_ ? *faceMaterialCount_ : inner_->FaceMaterialCount(); }
  HRESULT AttachFaceArray(IZsMeshComponent* a) override { return inner_->AttachFaceArray(a); }
  // component_ replaces every component lookup, so its closures forward the keys they do not fake.
  HRESULT GetComponent(REFGUID key, IUnknown** out) override {
    return component_ ? component_(key, out) : inner_->GetComponent(key, out);
  }
  HRESULT AttachUVArray(IZsMeshComponent* a) override { return inner_->AttachUVArray(a); }
  HRESULT GetUVArray(REFGUID key, IUnknown** out) override {
    // Reports success while handing back no uv array.
    if (emptyUVs_) return *out = nullptr, S_OK;
    return inner_->GetUVArray(key, out);
  }
  HRESULT GetPositions(IZsMeshPositions** out) override {
    // Reports success while handing back no positions.
    if (emptyPositions_) return *out = nullptr, S_OK;
    return inner_->GetPositions(out);
  }
  HRESULT GetNormals(IZsMeshNormalSource** out) override { return inner_->GetNormals(out); }

  kola::ComPtr<IZsMesh> inner_;
  std::optional<LONG> faceMaterialCount_;
  std::function<HRESULT(REFGUID, IUnknown**)> component_;
  bool emptyUVs_ = false;
  bool emptyPositions_ = false;
};

// One recorded message box call, holding the owner window, text, caption and style bits exactly as
// they were passed.
struct Message {
  HWND owner;
  std::u16string text, caption;
  UINT type;
};

struct ReadMesh : SceneHost {
  // Installs a hook that records each message box instead of showing it and answers IDOK as if the
  // user had confirmed. The hook that was there before is kept so it can be put back.
  ReadMesh() {
    previous_ = kola::SetMessageBoxHook([this](HWND owner, std::u16string_view text, std::u16string_view caption,
                                               UINT type) {
      messages.push_back({owner, std::u16string(text), std::u16string(caption), type});
      return IDOK;
    });
  }
  // Puts the earlier hook back so tests that run later see message boxes handled as before.
  ~ReadMesh() override { kola::SetMessageBoxHook(previous_); }

  // A node named `name` showing `mesh`, placed by `matrix`.
  kola::ComPtr<IZsNode> NodeFor(const char16_t* name, IZsMesh* mesh, const Matrix4& matrix = g_identityMatrix) {
    // CreateHostNode yields both a node and a holder. The mesh, wrapped as an IUnknown VARIANT,
    // goes on the holder's ATTR_Mesh, and the placement, converted to a host matrix, goes on the
    // node's ATTR_Matrix.
    kola::ComPtr<IZsNode> node;
    kola::ComPtr<IZsNode> holder;
    EXPECT_EQ(CreateHostNode(kola::ComBstr(name), &node, &holder, nullptr), S_OK);
    EXPECT_EQ(holder->SetAttribute(ATTR_Mesh, &kola::ComVariant(static_cast<IUnknown*>(mesh)).Get()), S_OK);
    EXPECT_EQ(node->SetAttribute(ATTR_Matrix, &kola::ComVariant(HostMatrixFromFloats(matrix).Get()).Get()), S_OK);
    return node;
  }

  std::vector<Message> messages;

 private:
  kola::MessageBoxHook previous_;
};

// Checks that a read left the record as a fresh MeshRecord: an empty name, the identity matrix,
// and no lists or key maps. The tests use it to show that a failed read filled nothing.
void ExpectUntouched(const MeshRecord& r) {
  EXPECT_EQ(r.name, "");
  EXPECT_EQ(r.matrix, g_identityMatrix);
  EXPECT_TRUE(r.vertices.empty() && r.normals.empty() && r.uvs.empty() && r.triangles.empty());
  EXPECT_TRUE(r.vertexKeys.empty() && r.normalKeys.empty() && r.uvKeys.empty());
}

// Collects one triple per triangle from the corner array that list points to (vertex, normal or
// uv), so the triangles of two records can be compared with a single EXPECT_EQ.
std::vector<std::array<int32_t, 3>> Corners(const MeshRecord& r, int32_t (TriangleRecord::*list)[3]) {
  std::vector<std::array<int32_t, 3>> out;
  for (const TriangleRecord& t : r.triangles) out.push_back({(t.*list)[0], (t.*list)[1], (t.*list)[2]});
  return out;
}

// Records through the import side's building and back: name, placement and geometry as
// the host keeps them (positions stay in the mesh's own coordinates).
TEST_F(ReadMesh, WhatTheImportBuiltComesBack) {
  {
    // Four vertices at (i, 10 + i, -1), every normal (0, 1, 0) and uvs (0.25·i, 0.5). Triangle a
    // uses corners 0, 1, 2 with edge flags 3; triangle b uses 0, 2, 3 with material 1.
    MeshRecord built("Box");
    for (int i = 0; i < 4; ++i) {
      VertexAttrib v;
      v.px = static_cast<float>(i), v.py = 10.0f + static_cast<float>(i), v.pz = -1;
      built.AddVertex(i, v);
      VertexAttrib n;
      n.ny = 1;
      built.AddNormal(i, n);
      VertexAttrib t;
      t.u = 0.25f * static_cast<float>(i), t.v = 0.5f;
      built.AddUV(i, t);
    }
    TriangleRecord a(0, 0, 0, 1, 1, 1, 2, 2, 2);
    a.edgeFlags = 3;
    TriangleRecord b(0, 0, 0, 2, 2, 2, 3, 3, 3);
    b.material = 1;
    built.AddTriangle(a);
    built.AddTriangle(b);
    built.matrix = Translation(5, 6, 7);
    ASSERT_EQ(CreateHostMeshes({built}, nullptr), S_OK);

    auto node = TopLevel(u"Box");
    ASSERT_TRUE(node);
    kola::ComVariant value;
    // The node's ATTR_Mesh comes back as an IUnknown, which is queried for the IZsMesh that
    // ReadHostMesh takes.
    ASSERT_EQ(node->GetAttribute(ATTR_Mesh, value.Receive()), S_OK);
    kola::ComPtr<IZsMesh> shape;
    ASSERT_EQ(value->punkVal->QueryInterface(IID_IZsMesh, shape.AsVoidOut()), S_OK);

    MeshRecord read;
    ASSERT_EQ(ReadHostMesh(node, shape, read), S_OK);
    EXPECT_EQ(read.name, "Box");
    // The translation comes back in the matrix, while the vertex checks below expect the same px
    // and py that were built, with no translation applied.
    EXPECT_EQ(read.matrix, Translation(5, 6, 7));
    ASSERT_EQ(read.vertices.size(), 4u);
    ASSERT_EQ(read.normals.size(), 4u);
    ASSERT_EQ(read.uvs.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(read.vertices[i].px, built.vertices[i].px);
      EXPECT_EQ(read.vertices[i].py, built.vertices[i].py);
      EXPECT_EQ(read.vertices[i].pz, -1.0f);
      EXPECT_EQ(read.normals[i].ny, 1.0f);
      EXPECT_EQ(read.uvs[i].u, built.uvs[i].u);
      EXPECT_EQ(read.uvs[i].v, 0.5f);
    }
    EXPECT_EQ(Corners(read, &TriangleRecord::vertex), Corners(built, &TriangleRecord::vertex));
    EXPECT_EQ(Corners(read, &TriangleRecord::uv), Corners(built, &TriangleRecord::uv));
    EXPECT_EQ(read.triangles[0].edgeFlags, 3);
    EXPECT_EQ(read.triangles[1].material, 1);
    // A good read shows no message box.
    EXPECT_TRUE(messages.empty());
  }
  // The inner block releases every object the test holds before LeftAfterRelease is expected to
  // report none left.
  EXPECT_EQ(LeftAfterRelease(), 0);
}

// Lists follow the order in which faces first use a host index; normals run parallel to the
// vertices; a vertex shared with two uvs gives one vertex and two uvs.
TEST_F(ReadMesh, ListsInFirstUseOrder) {
  {
    RawMesh raw;
    // Host vertex i sits at x = i, so each read vertex's px names the host vertex it came from.
    for (int i = 0; i < 6; ++i) raw.positions.push_back({static_cast<float>(i), 0, 0});
    raw.normals = {{1, 0, 0}, {0, 1, 0}, {0, 0, 2}, {0, 3, 0}, {0, 0, 1}, {4, 0, 0}};
    for (int i = 0; i < 10; ++i) raw.uvs.push_back({static_cast<float>(i) / 10, 1});
    // In first-use order the faces name 2, 0, 1, then 3, then 5, which gives xs = 2, 0, 1, 3, 5.
    // Renumbered 2→0, 0→1, 1→2, 3→3 and 5→4, the faces become (0,1,2), (0,2,3), (4,1,2) and
    // (2,3,4). Host vertex 4 is never used and is dropped.
    raw.faces = {{2, 0, 1}, {2, 1, 3}, {5, 0, 1}, {1, 3, 5}};
    // Uv i has u = i/10, so uv 7 reads 0.7. In first-use order the uvs are 0, 1, 2, 3, 7, 9: six
    // entries, with 7 at index 4 and 9 at index 5.
    raw.uvFaces = std::vector<Index3>{{0, 1, 2}, {0, 2, 3}, {7, 1, 2}, {2, 3, 9}};
    raw.edgeFlags = {5, 7, 0, 2};
    raw.faceMaterials = std::vector<LONG>{0, 1, 1, 0};
    auto mesh = MakeMesh(raw);
    auto node = NodeFor(u"Fan", mesh.Get());

    MeshRecord r;
    ASSERT_EQ(ReadHostMesh(node, mesh, r), S_OK);
    std::vector<float> xs;
    for (const VertexAttrib& v : r.vertices) xs.push_back(v.px);
    EXPECT_EQ(xs, (std::vector<float>{2, 0, 1, 3, 5}));
    EXPECT_EQ(Corners(r, &TriangleRecord::vertex),
              (std::vector<std::array<int32_t, 3>>{{0, 1, 2}, {0, 2, 3}, {4, 1, 2}, {2, 3, 4}}));
    // Each corner's normal index equals its vertex index because normals run parallel to vertices.
    EXPECT_EQ(Corners(r, &TriangleRecord::normal), Corners(r, &TriangleRecord::vertex));
    // Normals in vertex order, each made unit length: host vertex 2's (0, 0, 2) is (0, 0, 1).
    ASSERT_EQ(r.normals.size(), 5u);
    EXPECT_EQ(r.normals[0].nz, 1.0f);
    EXPECT_EQ(r.normals[0].nx, 0.0f);
    // Host vertex 3's (0, 3, 0) becomes (0, 1, 0) at index 3, and host vertex 5's (4, 0, 0)
    // becomes (1, 0, 0) at index 4.
    EXPECT_EQ(r.normals[3].ny, 1.0f);
    EXPECT_EQ(r.normals[4].nx, 1.0f);
    // Host vertex 5 meets uvs 7 and 9: one vertex, two uvs.
    EXPECT_EQ(r.uvs.size(), 6u);
    EXPECT_EQ(r.uvs[4].u, 0.7f);
    EXPECT_EQ(r.uvs[5].u, 0.9f);
    // Triangle 2's first corner is host vertex 5 with uv 7; triangle 3's last corner is host
    // vertex 5 with uv 9.
    EXPECT_EQ(r.triangles[2].uv[0], 4);
    EXPECT_EQ(r.triangles[3].uv[2], 5);
    EXPECT_EQ(r.triangles[0].edgeFlags, 5) << "edge flags pass unchanged";
    EXPECT_EQ(r.triangles[1].material, 1);
  }
  EXPECT_EQ(LeftAfterRelease(), 0);
}

TEST_F(ReadMesh, MeshWithoutFacesGivesNameAndMatrixOnly) {
  {
    // An empty RawMesh still attaches zero-count position, normal, face and edge flag arrays, so
    // the read meets components with nothing in them.
    auto mesh = MakeMesh({});
    auto node = NodeFor(u"Empty", mesh.Get(), Translation(1, 2, 3));
    MeshRecord r;
    ASSERT_EQ(ReadHostMesh(node, mesh, r), S_OK);
    EXPECT_EQ(r.name, "Empty");
    EXPECT_EQ(r.matrix, Translation(1, 2, 3));
    EXPECT_TRUE(r.vertices.empty() && r.normals.empty() && r.uvs.empty() && r.triangles.empty());
  }
  EXPECT_EQ(LeftAfterRelease(), 0);
}

// Counts that disagree: one message, S_FALSE, the record as it came.
TEST_F(ReadMesh, InconsistentCountsShowOneMessage) {
  // Each case pairs a uv face count and an edge flag count with 12 faces; in every case at least
  // one of them differs from 12.
  struct Case {
    size_t uvFaces, edgeFlags;
  };
  for (const Case c : {Case{12, 11}, Case{11, 12}, Case{13, 13}}) {
    SCOPED_TRACE(testing::Message() << c.uvFaces << " uv faces, " << c.edgeFlags << " edge flags");
    // Cleared at the start of each case so the single-message check sees only this case.
    messages.clear();
    RawMesh raw;
    raw.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    raw.faces.assign(12, Index3{0, 1, 2});
    raw.uvFaces = std::vector<Index3>(c.uvFaces, Index3{-1, -1, -1});
    raw.edgeFlags.assign(c.edgeFlags, 7);
    auto mesh = MakeMesh(raw);
    auto node = NodeFor(u"Bad", mesh.Get(), Translation(1, 2, 3));
    MeshRecord r;
    // The result is S_FALSE, a success code, not a failure. The message box has no owner, shows
    // only an OK button, and the record stays empty.
    EXPECT_EQ(ReadHostMesh(node, mesh, r), S_FALSE);
    ExpectUntouched(r);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].owner, nullptr);
    EXPECT_EQ(messages[0].text, u"The mesh dose not have consistent triangles, uv mappings or edges");
    EXPECT_EQ(messages[0].caption, u"Export error");
    EXPECT_EQ(messages[0].type, MB_OK);
  }
  EXPECT_EQ(LeftAfterRelease(), 0);
}

// A mesh without face materials gets a component of zeros, and keeps it.
TEST_F(ReadMesh, MissingFaceMaterialsAreAttachedAsZeros) {
  {
    RawMesh raw;
    raw.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    raw.faces = {{0, 1, 2}, {1, 3, 2}};
    raw.edgeFlags = {7, 7};
    auto mesh = MakeMesh(raw);
    auto node = NodeFor(u"Plain", mesh.Get());
    // The mesh is viewed as a modelora::Mesh so its components can be checked directly; it has no
    // face materials before the read.
    const auto* hostMesh = static_cast<const modelora::Mesh*>(mesh.Get());
    ASSERT_EQ(hostMesh->FaceMaterials(), nullptr);

    MeshRecord r;
    ASSERT_EQ(ReadHostMesh(node, mesh, r), S_OK);
    ASSERT_EQ(r.triangles.size(), 2u);
    EXPECT_EQ(r.triangles[0].material, 0);
    EXPECT_EQ(r.triangles[1].material, 0);
    // The read attaches the zero-filled component to the host mesh itself, with one entry per
    // face.
    ASSERT_NE(hostMesh->FaceMaterials(), nullptr) << "the component stays in the scene";
    EXPECT_EQ(hostMesh->FaceMaterials()->Count(), 2);
    for (const auto& m : hostMesh->FaceMaterials()->Values()) EXPECT_EQ(m[0], 0);
  }
  EXPECT_EQ(LeftAfterRelease(), 0);
}

// One triangle with normals of length 3, one edge flag and one face material: the common base for
// the failure tests.
RawMesh OneTriangle() {
  RawMesh raw;
  raw.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  raw.normals = {{0, 0, 3}, {0, 0, 3}, {0, 0, 3}};
  raw.faces = {{0, 1, 2}};
  raw.edgeFlags = {7};
  raw.faceMaterials = std::vector<LONG>{0};
  return raw;
}

TEST_F(ReadMesh, FailedNameReadGivesAnEmptyName) {
  {
    auto mesh = MakeMesh(OneTriangle());
    auto proxy = kola::MakeObject<NodeProxy>(NodeFor(u"Named", mesh.Get(), Translation(0, 0, 9)));
    // Only GetName fails; every other call still reaches the real node.
    proxy->nameResult_ = E_FAIL;
    MeshRecord r;
    // A failed name read does not fail the whole read: the name stays empty while the matrix and
    // the triangle still arrive.
    ASSERT_EQ(ReadHostMesh(kola::ComPtr<IZsNode>(proxy.Get()), mesh, r), S_OK);
    EXPECT_EQ(r.name, "");
    EXPECT_EQ(r.matrix, Translation(0, 0, 9));
    EXPECT_EQ(r.triangles.size(), 1u);
  }
  EXPECT_EQ(LeftAfterRelease(), 0);
}

// ObjMatrix answers that hold no usable matrix: a failure, nothing called through, the
// record as it came.
TEST_F(ReadMesh, MatrixAttributeWithoutAMatrixFails) {
  struct Case {
    const char* what;
    HRESULT answer;
    VARTYPE vt;
    HRESULT expected;
  };
  // Each case fakes the ObjMatrix answer's code and VARIANT type, always with a null object.
  // VT_UNKNOWN without an object, and S_FALSE with nothing, both give E_FAIL; a non-object type
  // gives DISP_E_TYPEMISMATCH; a refusal's own code is passed through.
  const Case cases[] = {
      {"null object", S_OK, VT_UNKNOWN, E_FAIL},
      {"not an object", S_OK, VT_I4, DISP_E_TYPEMISMATCH},
      {"success without a value", S_FALSE, VT_EMPTY, E_FAIL},
      {"refused", DISP_E_MEMBERNOTFOUND, VT_EMPTY, DISP_E_MEMBERNOTFOUND},
  };
  {
    auto mesh = MakeMesh(OneTriangle());
    auto proxy = kola::MakeObject<NodeProxy>(NodeFor(u"Odd", mesh.Get()));
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      // Only ATTR_ObjMatrix is faked, so the read gets as far as the matrix on real answers.
      proxy->attribute_ = [&](REFGUID attribute, VARIANT* value) {
        if (attribute != ATTR_ObjMatrix) return proxy->inner_->GetAttribute(attribute, value);
        value->vt = c.vt;
        value->punkVal = nullptr;
        return c.answer;
      };
      MeshRecord r;
      EXPECT_EQ(ReadHostMesh(kola::ComPtr<IZsNode>(proxy.Get()), mesh, r), c.expected);
      ExpectUntouched(r);
    }
    // Clears the stored closure, which holds references to proxy and to the loop's case, before
    // the loop variable those references point at has gone out of scope.
    proxy->attribute_ = nullptr;
  }
  EXPECT_EQ(LeftAfterRelease(), 0);
}

// A shape that answers success without the object a step needs, or gives counts that
// cannot be: a failure code, never a call through null and never a loop over a bad count.
TEST_F(ReadMesh, ShapeAnswersWithoutObjectsFail) {
  struct Case {
    const char* what;
    std::function<void(ShapeProxy&)> setUp;
    HRESULT expected;
  };
  const Case cases[] = {
      {"faces component empty",
       [](ShapeProxy& s) {
         // The faces lookup succeeds but hands back no object; the read must return E_FAIL rather
         // than call through null.
         s.component_ = [&s](REFGUID key, IUnknown** out) {
           if (key == COMPONENT_Faces) return *out = nullptr, S_OK;
           return s.inner_->GetComponent(key, out);
         };
       },
       E_FAIL},
      {"face materials still missing after the attach",
       [](ShapeProxy& s) {
         s.component_ = [&s](REFGUID key, IUnknown** out) {
           // The lookup's E_INVALIDARG is passed on instead of the read going ahead without face
           // materials.
           if (key == COMPONENT_FaceMaterials) return *out = nullptr, E_INVALIDARG;
           return s.inner_->GetComponent(key, out);
         };
       },
       E_INVALIDARG},
      {"positions empty", [](ShapeProxy& s) { s.emptyPositions_ = true; }, E_FAIL},
      {"uv array empty", [](ShapeProxy& s) { s.emptyUVs_ = true; }, E_FAIL},
      {"negative face counts",
       [](ShapeProxy& s) {
         s.component_ = [&s](REFGUID key, IUnknown** out) {
           // Face materials still come from the real mesh. Every other lookup gets a fresh
           // NegativeCounts, which answers for faces, uv faces and edge flags alike, so the read
           // meets a count of -1 and must stop with kInvalidHostCount.
           if (key == COMPONENT_FaceMaterials) return s.inner_->GetComponent(key, out);
           auto counts = kola::MakeObject<NegativeCounts>();
           return counts->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(out));
         };
       },
       kInvalidHostCount},
  };
  {
    auto mesh = MakeMesh(OneTriangle());
    auto node = NodeFor(u"Odd", mesh.Get());
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      // A fresh proxy for each case keeps one case's settings from carrying into the next.
      auto shape = kola::MakeObject<ShapeProxy>(mesh);
      c.setUp(*shape.Get());
      MeshRecord r;
      EXPECT_EQ(ReadHostMesh(node, kola::ComPtr<IZsMesh>(shape.Get()), r), c.expected);
      ExpectUntouched(r);
      shape->component_ = nullptr;
    }
  }
  EXPECT_EQ(LeftAfterRelease(), 0);
}

TEST_F(ReadMesh, NegativeFaceMaterialCountIsRefusedBeforeFilling) {
  {
    RawMesh raw = OneTriangle();
    // With face materials removed, a component would have to be attached; the proxy's count of -1
    // must stop that before anything is filled.
    raw.faceMaterials.reset();
    auto mesh = MakeMesh(raw);
    auto shape = kola::MakeObject<ShapeProxy>(mesh);
    shape->faceMaterialCount_ = -1;
    kola::ComPtr<IZsFaceMaterialArray> materials;
    // Only the face material output is requested; the other outputs are null.
    EXPECT_EQ(GetHostMeshComponents(kola::ComPtr<IZsMesh>(shape.Get()), nullptr, nullptr, nullptr, &materials),
              kInvalidHostCount);
    // When the count is refused, no array is handed back and the real mesh still has no face
    // material component.
    EXPECT_FALSE(materials);
    EXPECT_EQ(static_cast<const modelora::Mesh*>(mesh.Get())->FaceMaterials(), nullptr);
  }
  EXPECT_EQ(LeftAfterRelease(), 0);
}

// Objects a creator reports made but does not hand over.
TEST_F(ReadMesh, CreatorsThatGiveNothing) {
  {
    auto mesh = MakeMesh(OneTriangle());
    auto node = NodeFor(u"Tri", mesh.Get());
    // A creator that reports success but hands back a null object.
    const auto nothing = [](IUnknown** out) { return *out = nullptr, S_OK; };

    // From here on, vector objects come back null; the registration stays in force for the rest of
    // the test.
    host->Objects().RegisterObject(IID_IZsVector3, nothing);
    MeshRecord r;
    // The read still succeeds. A normal whose vector is missing reads as 0, so nz is 0 even though
    // the host holds 3.
    ASSERT_EQ(ReadHostMesh(node, mesh, r), S_OK) << "a normal without its vector counts as 0";
    ASSERT_EQ(r.normals.size(), 3u);
    EXPECT_EQ(r.normals[0].nz, 0.0f);
    EXPECT_EQ(r.triangles.size(), 1u);
    VertexAttrib element;
    element.nx = 9;
    // Called directly with no inputs, ReadHostNormal reports E_OUTOFMEMORY.
    EXPECT_EQ(ReadHostNormal({}, 0, {}, element), E_OUTOFMEMORY);
    EXPECT_EQ(element.nx, 9.0f) << "left as it was";

    // Once matrices also come back null, the whole read fails with E_OUTOFMEMORY and fills
    // nothing.
    host->Objects().RegisterObject(IID_IZsMatrix, nothing);
    MeshRecord untouched;
    EXPECT_EQ(ReadHostMesh(node, mesh, untouched), E_OUTOFMEMORY);
    ExpectUntouched(untouched);
  }
  EXPECT_EQ(LeftAfterRelease(), 0);
}

}  // namespace
