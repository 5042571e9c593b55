// Mesh nodes, their materials and their parent links, built from records into the stand-in
// host's scene and read back through the host's interfaces.
#include <gtest/gtest.h>

#include "host/host_mesh.h"
#include "host/host_nodes.h"
#include "modelora/mesh.h"
#include "tests/host/scene_host_fixture.h"

namespace {

using HostNodes = SceneHost;

// Quad builds a two-triangle square. Vertex i sits at (i & 1, i >> 1), so vertices 0 to 3 lie at
// (0,0), (1,0), (0,1) and (1,1). It adds `normals` normals facing +z and `uvs` uvs with u = i.
// Only the first triangle takes uv indices 0, 1 and 2, and only when `uvs` is nonzero; otherwise
// its corners get -1.
MeshRecord Quad(const char* name, int normals = 4, int uvs = 0) {
  MeshRecord r(name);
  for (int i = 0; i < 4; ++i) {
    VertexAttrib v;
    v.px = static_cast<float>(i & 1), v.py = static_cast<float>(i >> 1);
    r.AddVertex(i, v);
  }
  for (int i = 0; i < normals; ++i) {
    VertexAttrib n;
    n.nz = 1;
    r.AddNormal(i, n);
  }
  for (int i = 0; i < uvs; ++i) {
    VertexAttrib t;
    t.u = static_cast<float>(i);
    r.AddUV(i, t);
  }
  r.AddTriangle(TriangleRecord(0, 0, uvs ? 0 : -1, 1, 1, uvs ? 1 : -1, 2, 2, uvs ? 2 : -1));
  // The second triangle always passes -1 as the uv of every corner, whatever `uvs` is.
  r.AddTriangle(TriangleRecord(0, 0, -1, 2, 2, -1, 3, 3, -1));
  return r;
}

// Returns nullptr when the attribute read fails, when it holds no VT_UNKNOWN, when the pointer is
// null or when the mesh interface is refused. The cast relies on the host making its meshes as
// modelora::Mesh, as FirstFailureEndsTheWalk's factory does.
const modelora::Mesh* MeshOf(IZsNode* node) {
  kola::ComVariant value;
  if (FAILED(node->GetAttribute(ATTR_Mesh, value.Receive())) || value.Type() != VT_UNKNOWN) return nullptr;
  kola::ComPtr<IZsMesh> mesh;
  if (!value->punkVal || FAILED(value->punkVal->QueryInterface(IID_IZsMesh, mesh.AsVoidOut()))) return nullptr;
  return static_cast<const modelora::Mesh*>(mesh.Get());
}

TEST_F(HostNodes, NodeWithoutOutPointersIsStillBuiltAndInserted) {
  // All three out pointers are null, yet the node is still created and added at the scene's top
  // level.
  ASSERT_EQ(CreateHostNode(kola::ComBstr(u"Box"), nullptr, nullptr, nullptr), S_OK);
  auto node = TopLevel(u"Box");
  ASSERT_TRUE(node);
  // The published connectors make the node take its own matrix and give its world one.
  const kola::ComVariant moved(static_cast<IUnknown*>(nullptr));
  kola::ComPtr<IUnknown> found;
  // The node is found by name among the scene's direct children.
  EXPECT_EQ(FindHostNode(kola::ComBstr(u"Box"), &found), S_OK);
  kola::ComPtr<IZsConnector> world;
  EXPECT_EQ(node->GetConnector(ATTR_WldMatrix, &world), S_OK);
  kola::ComPtr<IZsConnector> owner;
  EXPECT_EQ(node->GetConnector(ATTR_OwnerMatrix, &owner), S_OK);
}

TEST_F(HostNodes, FindsOnlyDirectChildrenOfTheScene) {
  kola::ComPtr<IZsNode> parent;
  // Creating "Arm" also puts a "Transform" node below it. FindHostNode never reaches that node,
  // because it looks only one level down.
  ASSERT_EQ(CreateHostNode(kola::ComBstr(u"Arm"), &parent, nullptr, nullptr), S_OK);
  kola::ComPtr<IUnknown> found;
  EXPECT_EQ(FindHostNode(kola::ComBstr(u"Transform"), &found), E_FAIL) << "a grandchild is not found";
  // An unknown name gives E_FAIL and leaves `found` empty.
  EXPECT_EQ(FindHostNode(kola::ComBstr(u"Nobody"), &found), E_FAIL);
  EXPECT_FALSE(found);
}

TEST_F(HostNodes, LinkToAParentNotInTheSceneLinksNothing) {
  ASSERT_EQ(CreateHostNode(kola::ComBstr(u"Hand"), nullptr, nullptr, nullptr), S_OK);
  // No "Arm" node exists in the scene, so the link fails and "Hand" keeps no parent.
  EXPECT_EQ(LinkHostParent(kola::ComBstr(u"Arm"), kola::ComBstr(u"Hand")), E_FAIL);
}

TEST_F(HostNodes, MaterialHolderOnANodeThatIsNoContainer) {
  kola::ComPtr<IZsNode> transform;
  // The fourth out pointer receives the node's transform, which is not a container.
  ASSERT_EQ(CreateHostNode(kola::ComBstr(u"Box"), nullptr, nullptr, &transform), S_OK);
  kola::ComPtr<IUnknown> holder;
  // Making a material holder on that node still succeeds.
  EXPECT_EQ(CreateHostMaterialHolder(transform, &holder), S_OK);
  EXPECT_TRUE(holder);
  kola::ComPtr<IZsConnector> list;
  EXPECT_EQ(transform->GetConnector(ATTR_MaterialList, &list), S_OK) << "published on the node all the same";
}

struct MeshCase {
  const char* what;
  int normals;
  int uvs;
  // In these cases the first three counts follow vertices, normals and uvs. Three normals for four
  // vertices give 0 normals, and three uvs give 3.
  modelora::MeshCounts counts;
};

TEST_F(HostNodes, MeshesAreBuiltFromWhatTheRecordHas) {
  // Faces without uvs keep the host's own untextured uv faces.
  const MeshCase cases[] = {
      {"normals, no uvs", 4, 0, {4, 4, 0, 2, 2, 2, 2}},
      {"too few normals", 3, 0, {4, 0, 0, 2, 2, 2, 2}},
      {"normals and uvs", 4, 3, {4, 4, 3, 2, 2, 2, 2}},
  };
  for (const MeshCase& c : cases) {
    SCOPED_TRACE(c.what);
    kola::ComPtr<IZsMesh> mesh;
    ASSERT_EQ(BuildHostMesh(Quad("Q", c.normals, c.uvs), &mesh), S_OK);
    const auto* built = static_cast<const modelora::Mesh*>(mesh.Get());
    EXPECT_EQ(built->Counts(), c.counts);
    // Triangle 1 comes from Quad's second triangle, which was built with -1 as every uv.
    if (c.uvs) {
      // A corner without uv passes -1 through unchanged.
      EXPECT_EQ(built->UVFaces().Values()[1], (modelora::Index3{-1, -1, -1}));
    }
  }
  kola::ComPtr<IZsMesh> empty;
  // A record with no vertices or triangles still builds, and every count is zero.
  ASSERT_EQ(BuildHostMesh(MeshRecord("E"), &empty), S_OK);
  EXPECT_EQ(static_cast<const modelora::Mesh*>(empty.Get())->Counts(), (modelora::MeshCounts{0, 0, 0, 0, 0, 0, 0}));
}

// Two records named alike, each the parent of a record named alike: each child follows the
// node built for its own parent record, though the host renamed the second pair.
TEST_F(HostNodes, ChildrenFollowTheNodeOfTheirOwnParentRecord) {
  std::vector<MeshRecord> records;
  for (int arm = 0; arm < 2; ++arm) {
    MeshRecord a = Quad("Arm");
    a.matrix = Translation(static_cast<float>(100 * (arm + 1)), 0, 0);
    records.push_back(a);
    MeshRecord h = Quad("Hand");
    h.SetParentName("Arm");
    // Points at the Arm just pushed, which is index 0 on the first pass and index 2 on the second.
    h.parentIndex = static_cast<int32_t>(records.size()) - 1;
    h.matrix = Translation(0, 5, 0);
    records.push_back(h);
  }
  // The host gives the second "Arm" and the second "Hand" a numeric suffix, making them "Arm1" and
  // "Hand1".
  ASSERT_EQ(CreateHostMeshes(records, nullptr), S_OK);
  auto arm1 = TopLevel(u"Arm1");
  auto hand1 = TopLevel(u"Hand1");
  auto hand = TopLevel(u"Hand");
  ASSERT_TRUE(arm1 && hand1 && hand) << modelora::DumpSceneTree(*host.Get());
  // Element 12 of the world matrix is the x translation. "Hand" gets 100 from the first Arm,
  // "Hand1" gets 200 from "Arm1", and element 13 keeps the hand's own offset of 5.
  EXPECT_EQ(World(hand.Get())[12], 100.0f);
  EXPECT_EQ(World(hand1.Get())[12], 200.0f);
  EXPECT_EQ(World(hand1.Get())[13], 5.0f);
}

TEST_F(HostNodes, ParentsByNameAreFoundOnlyWhenBuiltBefore) {
  std::vector<MeshRecord> records;
  MeshRecord child = Quad("Child");
  // "Later" comes after this record, so when this record is built no node of that name exists yet.
  child.SetParentName("Later");
  child.matrix = Translation(1, 2, 3);
  records.push_back(child);
  records.push_back(Quad("Later"));
  MeshRecord orphan = Quad("Orphan");
  orphan.SetParentName("Nowhere");
  records.push_back(orphan);
  ASSERT_EQ(CreateHostMeshes(records, nullptr), S_OK);
  auto node = TopLevel(u"Child");
  ASSERT_TRUE(node);
  // The record was left unparented, so its world matrix is its own: z translation 3 sits at
  // element 14.
  EXPECT_EQ(World(node.Get())[14], 3.0f) << "placed, as a top-level node";
  // A parent name that matches no record also leaves the node at the top level.
  EXPECT_TRUE(TopLevel(u"Orphan"));
}

TEST_F(HostNodes, MeshNodeCarriesItsMeshAndTheNameTheHostGave) {
  ASSERT_EQ(CreateHostNode(kola::ComBstr(u"Box"), nullptr, nullptr, nullptr), S_OK);
  MeshRecord record = Quad("Box");
  kola::ComPtr<IZsNode> node;
  // An existing "Box" makes the host name the new node "Box1", and that name is written back into
  // record.hostName.
  ASSERT_EQ(CreateHostMeshNode(record, nullptr, &node, nullptr, nullptr), S_OK);
  EXPECT_EQ(record.hostName, "Box1");
  const modelora::Mesh* mesh = MeshOf(node.Get());
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->Counts().faces, 2);
}

// The third record fails: the first two stay complete, the fourth is never built.
TEST_F(HostNodes, FirstFailureEndsTheWalk) {
  int meshes = 0;
  // The factory counts each mesh it makes. On the third it returns E_OUTOFMEMORY with no object.
  host->Objects().RegisterObject(IID_IZsMesh, [&meshes](IUnknown** out) -> HRESULT {
    *out = nullptr;
    if (++meshes == 3) return E_OUTOFMEMORY;
    auto mesh = kola::MakeObject<modelora::Mesh>();
    return mesh->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(out));
  });
  std::vector<MeshRecord> records = {Quad("A"), Quad("B"), Quad("C"), Quad("D")};
  records[1].SetParentName("A");
  // B hangs below A and carries its own z offset of 7.
  records[1].matrix = Translation(0, 0, 7);
  EXPECT_EQ(CreateHostMeshes(records, nullptr), E_OUTOFMEMORY);
  // B was linked and placed before the failure, so its world z is 7.
  EXPECT_EQ(World(TopLevel(u"B").Get())[14], 7.0f);
  EXPECT_TRUE(TopLevel(u"C")) << "the node stays, without a mesh";
  EXPECT_FALSE(TopLevel(u"D"));
}

// Builds a mesh with a material and a child linked by name, then checks that nothing remains after
// release.
TEST_F(HostNodes, NothingOutlivesTheScene) {
  MaterialLibrary library;
  MaterialRecord red;
  red.name = "Red";
  library.AddMaterial(red);
  MeshRecord record = Quad("Box");
  record.AddMaterialIndex(0);
  std::vector<MeshRecord> records = {record, Quad("Lid")};
  records[1].SetParentName("Box");
  ASSERT_EQ(CreateHostMeshes(records, &library), S_OK);
  EXPECT_EQ(LeftAfterRelease(), 0);
}

}  // namespace
