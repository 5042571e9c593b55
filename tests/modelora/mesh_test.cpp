// The host mesh, driven through its interfaces: built as an import builds a mesh, read
// back as an export reads one, and misused.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <optional>
#include <vector>

#include "modelora/host.h"
#include "modelora/mesh.h"

namespace {

using namespace modelora;
using kola::ComPtr;

// Input for Build: positions and normals hold one entry per vertex; faces, uvFaces, edgeFlags and
// materials hold one per face. Build uses normals only when there are exactly as many as
// positions, and uvFaces only when uvs is non-empty. edgeFlags and materials are indexed for every
// face without a size check.
struct MeshData {
  std::vector<Float3> positions, normals;
  std::vector<Float2> uvs;
  std::vector<Index3> faces, uvFaces;
  std::vector<LONG> edgeFlags, materials;
};

// One corner of a face as the reading sees it: indices from the per-face arrays, values
// from the per-vertex arrays at those indices.
struct Corner {
  // The defaulted == compares every field, so a whole read-back is checked against Expected in one
  // EXPECT.
  LONG vertex, uv, flags, material;
  Float3 position, normal;
  Float2 uvValue;
  bool operator==(const Corner&) const = default;
};

class HostMeshTest : public ::testing::Test {
 protected:
  // liveBefore_ is declared before host_, so live host objects are counted before the host exists.
  // The destructor releases the host first and then expects the count to be back at its start. So
  // every object a test makes must already be released by then.
  HostMeshTest() : liveBefore_(LiveObjects()), host_(Host::Create()) {}
  ~HostMeshTest() override {
    host_.Reset();
    EXPECT_EQ(LiveObjects(), liveBefore_) << "host objects left alive";
  }

  template <typename I>
  ComPtr<I> Create() {
    // Creates through the object service under the IID tied to I. A failed creation or query
    // records a failure and returns a null pointer.
    ComPtr<IUnknown> object;
    EXPECT_EQ(host_->Objects().CreateObject(&InterfaceId<I>::value, &object), S_OK);
    ComPtr<I> typed;
    if (object) {
      EXPECT_EQ(object.As(typed), S_OK);
    }
    return typed;
  }

  template <typename I>
  static ComPtr<IZsMeshComponent> Component(const ComPtr<I>& array) {
    ComPtr<IZsMeshComponent> component;
    EXPECT_EQ(array.As(component), S_OK);
    return component;
  }

  // In the order and with the conditions an import uses: normals only when there is one
  // per vertex, uvs and uv faces only when there are uvs.
  ComPtr<IZsMesh> Build(const MeshData& d) {
    // V, N, U and T count vertices, normals, uvs and faces. For example, 3 positions and 1 normal
    // make hasNormals false, so the normals array is never sized, written or attached.
    const auto V = static_cast<LONG>(d.positions.size()), N = static_cast<LONG>(d.normals.size());
    const auto U = static_cast<LONG>(d.uvs.size()), T = static_cast<LONG>(d.faces.size());
    const bool hasNormals = N == V, hasUVs = U > 0;
    auto mesh = Create<IZsMesh>();
    auto faces = Create<IZsFaceArray>();
    auto uvFaces = Create<IZsUVFaceArray>();
    auto flags = Create<IZsEdgeFlagArray>();
    auto materials = Create<IZsFaceMaterialArray>();
    auto positions = Create<IZsMeshPositions>();
    auto normals = Create<IZsMeshNormals>();
    auto uvs = Create<IZsUVArray>();

    // Every count is set before any Open, because an open array refuses SetCount with
    // E_UNEXPECTED.
    EXPECT_EQ(positions->SetCount(V), S_OK);
    if (hasNormals) {
      EXPECT_EQ(normals->SetCount(N), S_OK);
    }
    if (hasUVs) {
      EXPECT_EQ(uvs->SetCount(U), S_OK);
    }
    EXPECT_EQ(faces->SetCount(T), S_OK);
    if (hasUVs) {
      EXPECT_EQ(uvFaces->SetCount(T), S_OK);
    }
    EXPECT_EQ(flags->SetCount(T), S_OK);
    EXPECT_EQ(materials->SetCount(T), S_OK);

    // Only positions and faces are written between Open and Close. Normals, uvs, uv faces, flags
    // and materials are written without an Open of their own.
    EXPECT_EQ(positions->Open(), S_OK);
    for (LONG i = 0; i < V; ++i) {
      const auto& p = d.positions[size_t(i)];
      // The three HRESULTs are ORed together. S_OK is 0, so the result is S_OK only when all three
      // succeed; any failure code has its high bit set and makes the result differ.
      EXPECT_EQ(positions->SetX(i, p[0]) | positions->SetY(i, p[1]) | positions->SetZ(i, p[2]), S_OK);
      if (hasNormals) {
        const auto& n = d.normals[size_t(i)];
        EXPECT_EQ(normals->SetX(i, n[0]) | normals->SetY(i, n[1]) | normals->SetZ(i, n[2]), S_OK);
      }
    }
    EXPECT_EQ(positions->Close(), S_OK);
    for (LONG i = 0; i < U; ++i) EXPECT_EQ(uvs->SetU(i, d.uvs[size_t(i)][0]) | uvs->SetV(i, d.uvs[size_t(i)][1]), S_OK);
    EXPECT_EQ(faces->Open(), S_OK);
    for (LONG i = 0; i < T; ++i) {
      const auto& f = d.faces[size_t(i)];
      EXPECT_EQ(faces->SetCorner0(i, f[0]) | faces->SetCorner1(i, f[1]) | faces->SetCorner2(i, f[2]), S_OK);
      if (hasUVs) {
        const auto& t = d.uvFaces[size_t(i)];
        EXPECT_EQ(uvFaces->SetCorner0(i, t[0]) | uvFaces->SetCorner1(i, t[1]) | uvFaces->SetCorner2(i, t[2]), S_OK);
      }
      EXPECT_EQ(flags->SetFlags(i, d.edgeFlags[size_t(i)]), S_OK);
      EXPECT_EQ(materials->SetMaterial(i, d.materials[size_t(i)]), S_OK);
    }
    EXPECT_EQ(faces->Close(), S_OK);

    // Attaching comes after both Close calls, since an open array is refused with E_UNEXPECTED.
    // Per-vertex arrays go to AttachVertexArray, uvs to AttachUVArray and per-face arrays to
    // AttachFaceArray. The mesh tells positions from normals, and one per-face kind from another,
    // by the array itself; the wrong attach method gives E_INVALIDARG.
    EXPECT_EQ(mesh->AttachVertexArray(Component(positions).Get()), S_OK);
    if (hasNormals) {
      EXPECT_EQ(mesh->AttachVertexArray(Component(normals).Get()), S_OK);
    }
    EXPECT_EQ(mesh->AttachFaceArray(Component(faces).Get()), S_OK);
    if (hasUVs) {
      EXPECT_EQ(mesh->AttachUVArray(Component(uvs).Get()), S_OK);
      EXPECT_EQ(mesh->AttachFaceArray(Component(uvFaces).Get()), S_OK);
    }
    EXPECT_EQ(mesh->AttachFaceArray(Component(flags).Get()), S_OK);
    EXPECT_EQ(mesh->AttachFaceArray(Component(materials).Get()), S_OK);
    return mesh;
  }

  template <typename I>
  static ComPtr<I> GetComponent(IZsMesh* mesh, const GUID& key) {
    ComPtr<IUnknown> object;
    EXPECT_EQ(mesh->GetComponent(key, &object), S_OK);
    ComPtr<I> typed;
    if (object) {
      EXPECT_EQ(object.As(typed), S_OK);
    }
    return typed;
  }

  // As an export reads a mesh: components by key (a missing face-material array is made,
  // filled with material 0 and attached), the counts compared, then every face's corners.
  // Nothing when the counts disagree.
  std::optional<std::vector<Corner>> Read(IZsMesh* mesh) {
    // Faces, uv faces and edge flags are fetched by component key and are expected to be present.
    auto faces = GetComponent<IZsFaceArray>(mesh, COMPONENT_Faces);
    auto uvFaces = GetComponent<IZsUVFaceArray>(mesh, COMPONENT_UVFaces);
    auto flags = GetComponent<IZsEdgeFlagArray>(mesh, COMPONENT_EdgeFlags);
    ComPtr<IUnknown> materialObject;
    // E_INVALIDARG is the answer for a mesh with no face-material array. FaceMaterialCount still
    // gives the face count then (2 in a later test), so the array made here holds material 0 for
    // each face and stays attached.
    if (mesh->GetComponent(COMPONENT_FaceMaterials, &materialObject) == E_INVALIDARG) {
      auto made = Create<IZsFaceMaterialArray>();
      const LONG count = mesh->FaceMaterialCount();
      EXPECT_EQ(made->SetCount(count), S_OK);
      for (LONG i = 0; i < count; ++i) EXPECT_EQ(made->SetMaterial(i, 0), S_OK);
      EXPECT_EQ(mesh->AttachFaceArray(Component(made).Get()), S_OK);
    }
    // The first lookup's pointer is dropped and the array is fetched again, typed, so whichever
    // array is attached now, found or just made, is the one read.
    materialObject.Reset();
    auto materials = GetComponent<IZsFaceMaterialArray>(mesh, COMPONENT_FaceMaterials);
    ComPtr<IZsMeshPositions> positions;
    EXPECT_EQ(mesh->GetPositions(&positions), S_OK);
    ComPtr<IZsMeshNormalSource> normals;
    EXPECT_EQ(mesh->GetNormals(&normals), S_OK);
    ComPtr<IUnknown> uvObject;
    // UV arrays live under their own keys and are asked for with GetUVArray. Passing KEY_MeshUVs
    // to GetComponent is refused.
    EXPECT_EQ(mesh->GetUVArray(KEY_MeshUVs, &uvObject), S_OK);
    ComPtr<IZsUVArray> uvs;
    EXPECT_EQ(uvObject.As(uvs), S_OK);

    LONG faceCount = -1, uvFaceCount = -1, flagCount = -1;
    EXPECT_EQ(faces->GetCount(&faceCount), S_OK);
    EXPECT_EQ(uvFaces->GetCount(&uvFaceCount), S_OK);
    EXPECT_EQ(flags->GetCount(&flagCount), S_OK);
    // The material array's count takes no part in this comparison.
    if (faceCount != uvFaceCount || faceCount != flagCount) return std::nullopt;

    // A value the host does not deliver counts as 0, as in the export.
    std::vector<Corner> corners;
    for (LONG f = 0; f < faceCount; ++f) {
      // Every value starts at 0 and no HRESULT is checked. A get at a bad index fails without
      // writing, as shown for positions in KeepsInconsistentDataAsGiven, so the 0 stays.
      LONG v[3] = {}, t[3] = {}, flag = 0, material = 0;
      faces->GetCorner0(f, &v[0]), faces->GetCorner1(f, &v[1]), faces->GetCorner2(f, &v[2]);
      uvFaces->GetCorner0(f, &t[0]), uvFaces->GetCorner1(f, &t[1]), uvFaces->GetCorner2(f, &t[2]);
      flags->GetFlags(f, &flag);
      materials->GetMaterial(f, &material);
      for (int c = 0; c < 3; ++c) {
        Corner corner{v[c], t[c], flag, material, {}, {}, {}};
        // Position and normal are read at the vertex index and the uv value at the uv index. So a
        // vertex used with two uvs gives corners that share one position but carry different uv
        // values.
        positions->GetX(v[c], &corner.position[0]), positions->GetY(v[c], &corner.position[1]);
        positions->GetZ(v[c], &corner.position[2]);
        normals->GetX(v[c], &corner.normal[0]), normals->GetY(v[c], &corner.normal[1]);
        normals->GetZ(v[c], &corner.normal[2]);
        uvs->GetU(t[c], &corner.uvValue[0]), uvs->GetV(t[c], &corner.uvValue[1]);
        corners.push_back(corner);
      }
    }
    return corners;
  }

  // What Read should give for data that Build wrote.
  static std::vector<Corner> Expected(const MeshData& d) {
    // Uses the same normals condition as Build: normals are expected only when Build attached
    // them, and zeros otherwise, which is what Read gets from a mesh without normals.
    const bool hasNormals = d.normals.size() == d.positions.size();
    std::vector<Corner> corners;
    for (size_t f = 0; f < d.faces.size(); ++f) {
      for (size_t c = 0; c < 3; ++c) {
        const LONG v = d.faces[f][c];
        const LONG t = d.uvs.empty() ? 0 : d.uvFaces[f][c];
        corners.push_back({v, t, d.edgeFlags[f], d.materials[f], d.positions[size_t(v)],
                           hasNormals ? d.normals[size_t(v)] : Float3{}, d.uvs.empty() ? Float2{} : d.uvs[size_t(t)]});
      }
    }
    return corners;
  }

  // Count of live host objects taken when the fixture was constructed.
  long liveBefore_;
  ComPtr<Host> host_;
};

// Counts are, in order, vertices, normals, uvs, faces, uv faces, edge flags and face materials, as
// the Describe text below spells them out. In the two-triangle case that is 4, 4, 5, then 2 for
// each per-face array. With one normal for three vertices, the normals count is 0 because Build
// never attached them. Edge flags such as 7 and -1 come back as given.
TEST_F(HostMeshTest, ReadsBackWhatWasBuilt) {
  const struct {
    const char* what;
    MeshData data;
    MeshCounts counts;
  } cases[] = {
      {"one triangle",
       {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
        {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}},
        {{0, 0}, {1, 0}, {0, 1}},
        {{0, 1, 2}},
        {{0, 1, 2}},
        {7},
        {0}},
       {3, 3, 3, 1, 1, 1, 1}},
      // Uv indices differ from vertex indices, and vertex 2 is shared with two uvs.
      {"two triangles with uvs and materials",
       {{{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, -1.5f}},
        {{0, 0, 1}, {0, 0, 2}, {0, 1, 0}, {1, 0, 0}},
        {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0.25f, 0.75f}},
        {{2, 0, 1}, {2, 1, 3}},
        {{4, 0, 1}, {2, 1, 3}},
        {5, -1},
        {1, 0}},
       {4, 4, 5, 2, 2, 2, 2}},
      // The normals are not attached, so every normal reads as 0.
      {"fewer normals than vertices",
       {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, 1}}, {{0.5f, 0.5f}}, {{0, 1, 2}}, {{0, 0, 0}}, {0}, {3}},
       {3, 0, 1, 1, 1, 1, 1}},
      {"nothing at all", {}, {0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto mesh = Build(c.data);
    ASSERT_TRUE(mesh);
    // Counts is read from the host Mesh class through a static cast. Describe turns it into text
    // for the failure message.
    EXPECT_EQ(static_cast<Mesh*>(mesh.Get())->Counts(), c.counts) << Describe(static_cast<Mesh*>(mesh.Get())->Counts());
    EXPECT_EQ(mesh->FaceMaterialCount(), c.counts.faces);
    const auto corners = Read(mesh.Get());
    ASSERT_TRUE(corners.has_value());
    EXPECT_EQ(*corners, Expected(c.data));
  }
}

// Without uvs neither the uv array nor the uv faces are attached; the mesh keeps uv faces of
// its own, one per face without uvs, so the mesh still reads back whole.
TEST_F(HostMeshTest, AMeshBuiltWithoutUVsHasUntexturedUVFaces) {
  // There are no uvs and no uv faces, but four normals for four vertices, so the normals are
  // attached and only the uv pair is left out.
  const MeshData data{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}}, {},
                      {{0, 1, 2}, {0, 2, 3}}, {}, {0, 0}, {0, 0}};
  auto mesh = Build(data);
  ASSERT_TRUE(mesh);
  const Mesh& host = *static_cast<Mesh*>(mesh.Get());
  EXPECT_EQ(host.Counts(), (MeshCounts{4, 4, 0, 2, 2, 2, 2}));
  EXPECT_EQ(Describe(host.Counts()), "vertices 4, normals 4, uvs 0, faces 2, uv faces 2, edge flags 2, face materials 2");
  // Each of the mesh's own uv faces holds -1 at all three corners.
  for (const auto& corners : host.UVFaces().Values()) EXPECT_EQ(corners, (Index3{-1, -1, -1}));
}

// Damaged data is kept as given for the reader to judge: vertex indices beyond the
// vertices or negative, and per-face arrays of different lengths.
TEST_F(HostMeshTest, KeepsInconsistentDataAsGiven) {
  // Faces are sized 12 and uv faces 11, and no positions are attached. Faces need Open before they
  // are written; uv faces are written here without it.
  auto mesh = Create<IZsMesh>();
  auto faces = Create<IZsFaceArray>();
  auto uvFaces = Create<IZsUVFaceArray>();
  ASSERT_EQ(faces->SetCount(12), S_OK);
  ASSERT_EQ(faces->Open(), S_OK);
  // Vertex indices 99 and -1 point at no vertex, yet both are stored.
  EXPECT_EQ(faces->SetCorner0(11, 99), S_OK);
  EXPECT_EQ(faces->SetCorner1(11, -1), S_OK);
  ASSERT_EQ(faces->Close(), S_OK);
  ASSERT_EQ(uvFaces->SetCount(11), S_OK);
  EXPECT_EQ(uvFaces->SetCorner2(10, -1), S_OK);
  ASSERT_EQ(mesh->AttachFaceArray(Component(faces).Get()), S_OK);
  ASSERT_EQ(mesh->AttachFaceArray(Component(uvFaces).Get()), S_OK);

  auto readFaces = GetComponent<IZsFaceArray>(mesh.Get(), COMPONENT_Faces);
  auto readUVFaces = GetComponent<IZsUVFaceArray>(mesh.Get(), COMPONENT_UVFaces);
  LONG count = 0, corner = 0;
  EXPECT_EQ(readFaces->GetCount(&count), S_OK);
  EXPECT_EQ(count, 12);
  EXPECT_EQ(readUVFaces->GetCount(&count), S_OK);
  EXPECT_EQ(count, 11);
  EXPECT_EQ(readFaces->GetCorner0(11, &corner), S_OK);
  EXPECT_EQ(corner, 99);
  EXPECT_EQ(readFaces->GetCorner1(11, &corner), S_OK);
  EXPECT_EQ(corner, -1);
  EXPECT_EQ(readUVFaces->GetCorner2(10, &corner), S_OK);
  EXPECT_EQ(corner, -1);
  // A position read at a bad index fails rather than reading past the array.
  ComPtr<IZsMeshPositions> positions;
  // GetPositions succeeds even with no position array attached. Reading index 99 fails and leaves
  // x at its starting 5.
  ASSERT_EQ(mesh->GetPositions(&positions), S_OK);
  float x = 5;
  EXPECT_EQ(positions->GetX(99, &x), E_INVALIDARG);
  EXPECT_EQ(x, 5);
}

// A mesh with no face-material array gets one from the reading, with material 0 on every
// face, and keeps it; later writes to an attached array show in the mesh.
TEST_F(HostMeshTest, AFaceMaterialArrayAttachedByTheReadingStays) {
  auto mesh = Create<IZsMesh>();
  auto faces = Create<IZsFaceArray>();
  auto uvFaces = Create<IZsUVFaceArray>();
  auto flags = Create<IZsEdgeFlagArray>();
  // The three SetCount results are ORed and checked for S_OK together. No values are written, so
  // the faces read back the arrays' starting values.
  ASSERT_EQ(faces->SetCount(2) | uvFaces->SetCount(2) | flags->SetCount(2), S_OK);
  for (auto* array : {Component(faces).Get(), Component(uvFaces).Get(), Component(flags).Get()})
    ASSERT_EQ(mesh->AttachFaceArray(array), S_OK);
  const Mesh& host = *static_cast<Mesh*>(mesh.Get());
  // Before the reading, FaceMaterials is null, and GetComponent gives E_INVALIDARG with the out
  // pointer left empty.
  EXPECT_EQ(host.FaceMaterials(), nullptr);
  ComPtr<IUnknown> none;
  EXPECT_EQ(mesh->GetComponent(COMPONENT_FaceMaterials, &none), E_INVALIDARG);
  EXPECT_FALSE(none);

  const auto corners = Read(mesh.Get());
  ASSERT_TRUE(corners.has_value());
  // Two faces of three corners each give 6 corners. The array Read made is now attached with 2
  // entries.
  ASSERT_EQ(corners->size(), 6u);
  ASSERT_NE(host.FaceMaterials(), nullptr);
  EXPECT_EQ(host.FaceMaterials()->Count(), 2);
  for (const auto& c : *corners) EXPECT_EQ(c.material, 0);

  // flags is the very array attached above, so setting face 1 to 6 through it is what the host
  // mesh reports.
  EXPECT_EQ(flags->SetFlags(1, 6), S_OK);
  EXPECT_EQ(host.EdgeFlags().Values()[1][0], 6);
}

// Every array starts sized 2, so index 2 is one past the end. The rows run in order on the same
// arrays. Each row that opens an array closes it again, so the next row finds it closed.
TEST_F(HostMeshTest, RefusesMisuse) {
  auto mesh = Create<IZsMesh>();
  auto positions = Create<IZsMeshPositions>();
  auto normals = Create<IZsMeshNormals>();
  auto uvs = Create<IZsUVArray>();
  auto faces = Create<IZsFaceArray>();
  auto uvFaces = Create<IZsUVFaceArray>();
  auto flags = Create<IZsEdgeFlagArray>();
  auto materials = Create<IZsFaceMaterialArray>();
  for (HRESULT hr : {positions->SetCount(2), normals->SetCount(2), uvs->SetCount(2), faces->SetCount(2),
                     uvFaces->SetCount(2), flags->SetCount(2), materials->SetCount(2)})
    ASSERT_EQ(hr, S_OK);

  // An object of someone else's that answers IZsMeshComponent.
  struct Foreign final : kola::ComObject<IZsMeshComponent> {};
  // Foreign answers IZsMeshComponent but is no host array, and the mesh refuses it with
  // E_INVALIDARG.
  auto foreign = kola::MakeObject<Foreign>();

  // f and n receive the refused reads. object is the out pointer for the refused component and uv
  // lookups, and must stay null after every row.
  float f = 0;
  LONG n = 0;
  IUnknown* object = nullptr;
  // The rows show these rules. Writing positions or faces outside Open and Close, opening twice,
  // resizing while open and attaching an open array all give E_UNEXPECTED. Normals take writes
  // without Open and fail only on the index. An index outside 0 to count minus 1, or a negative
  // count, gives E_INVALIDARG. A count of INT32_MAX or kMaxMeshElements + 1 gives E_OUTOFMEMORY,
  // and a null out pointer gives E_POINTER.
  const struct {
    const char* what;
    std::function<HRESULT()> call;
    HRESULT expected;
  } cases[] = {
      {"position written before Open", [&] { return positions->SetX(0, 1); }, E_UNEXPECTED},
      {"positions closed when not open", [&] { return positions->Close(); }, E_UNEXPECTED},
      {"face written before Open", [&] { return faces->SetCorner0(0, 1); }, E_UNEXPECTED},
      {"faces closed when not open", [&] { return faces->Close(); }, E_UNEXPECTED},
      {"position written after Close",
       [&] {
         positions->Open();
         positions->Close();
         return positions->SetY(0, 1);
       },
       E_UNEXPECTED},
      {"positions opened twice",
       [&] {
         positions->Open();
         const HRESULT hr = positions->Open();
         positions->Close();
         return hr;
       },
       E_UNEXPECTED},
      {"positions resized while open",
       [&] {
         positions->Open();
         const HRESULT hr = positions->SetCount(5);
         positions->Close();
         return hr;
       },
       E_UNEXPECTED},
      {"faces resized while open",
       [&] {
         faces->Open();
         const HRESULT hr = faces->SetCount(5);
         faces->Close();
         return hr;
       },
       E_UNEXPECTED},
      {"open positions attached",
       [&] {
         positions->Open();
         const HRESULT hr = mesh->AttachVertexArray(Component(positions).Get());
         positions->Close();
         return hr;
       },
       E_UNEXPECTED},
      {"open faces attached",
       [&] {
         faces->Open();
         const HRESULT hr = mesh->AttachFaceArray(Component(faces).Get());
         faces->Close();
         return hr;
       },
       E_UNEXPECTED},
      {"position at the count",
       [&] {
         positions->Open();
         const HRESULT hr = positions->SetZ(2, 1);
         positions->Close();
         return hr;
       },
       E_INVALIDARG},
      {"position at -1",
       [&] {
         positions->Open();
         const HRESULT hr = positions->SetX(-1, 1);
         positions->Close();
         return hr;
       },
       E_INVALIDARG},
      {"face at the count",
       [&] {
         faces->Open();
         const HRESULT hr = faces->SetCorner2(2, 0);
         faces->Close();
         return hr;
       },
       E_INVALIDARG},
      {"normal at the count", [&] { return normals->SetX(2, 1); }, E_INVALIDARG},
      {"normal read at -1", [&] { return static_cast<IZsMeshNormalSource*>(static_cast<MeshNormals*>(normals.Get()))->GetY(-1, &f); }, E_INVALIDARG},
      {"uv read at the count", [&] { return uvs->GetU(2, &f); }, E_INVALIDARG},
      {"uv face at INT_MIN", [&] { return uvFaces->SetCorner1(INT32_MIN, 0); }, E_INVALIDARG},
      {"edge flags read at -1", [&] { return flags->GetFlags(-1, &n); }, E_INVALIDARG},
      {"face material at the count", [&] { return materials->SetMaterial(2, 1); }, E_INVALIDARG},
      {"face read into null", [&] { return faces->GetCorner0(0, nullptr); }, E_POINTER},
      {"count read into null", [&] { return flags->GetCount(nullptr); }, E_POINTER},
      {"negative position count", [&] { return positions->SetCount(-1); }, E_INVALIDARG},
      {"negative normal count", [&] { return normals->SetCount(-1); }, E_INVALIDARG},
      {"negative uv count", [&] { return uvs->SetCount(INT32_MIN); }, E_INVALIDARG},
      {"negative face count", [&] { return faces->SetCount(-1); }, E_INVALIDARG},
      {"negative uv-face count", [&] { return uvFaces->SetCount(-1); }, E_INVALIDARG},
      {"negative edge-flag count", [&] { return flags->SetCount(-1); }, E_INVALIDARG},
      {"negative face-material count", [&] { return materials->SetCount(-1); }, E_INVALIDARG},
      {"huge position count", [&] { return positions->SetCount(INT32_MAX); }, E_OUTOFMEMORY},
      {"huge normal count", [&] { return normals->SetCount(INT32_MAX); }, E_OUTOFMEMORY},
      {"uv count just above the limit", [&] { return uvs->SetCount(kMaxMeshElements + 1); }, E_OUTOFMEMORY},
      {"huge face count", [&] { return faces->SetCount(INT32_MAX); }, E_OUTOFMEMORY},
      {"huge uv-face count", [&] { return uvFaces->SetCount(INT32_MAX); }, E_OUTOFMEMORY},
      {"huge edge-flag count", [&] { return flags->SetCount(INT32_MAX); }, E_OUTOFMEMORY},
      {"huge face-material count", [&] { return materials->SetCount(INT32_MAX); }, E_OUTOFMEMORY},
      {"faces attached as per-vertex", [&] { return mesh->AttachVertexArray(Component(faces).Get()); }, E_INVALIDARG},
      {"uvs attached as per-vertex", [&] { return mesh->AttachVertexArray(Component(uvs).Get()); }, E_INVALIDARG},
      {"positions attached as per-face", [&] { return mesh->AttachFaceArray(Component(positions).Get()); }, E_INVALIDARG},
      {"normals attached as uvs", [&] { return mesh->AttachUVArray(Component(normals).Get()); }, E_INVALIDARG},
      {"someone else's component", [&] { return mesh->AttachFaceArray(foreign.Get()); }, E_INVALIDARG},
      {"null component", [&] { return mesh->AttachVertexArray(nullptr); }, E_POINTER},
      {"missing face materials", [&] { return mesh->GetComponent(COMPONENT_FaceMaterials, &object); }, E_INVALIDARG},
      {"uv key asked as a component", [&] { return mesh->GetComponent(KEY_MeshUVs, &object); }, E_INVALIDARG},
      {"face key asked as uvs", [&] { return mesh->GetUVArray(COMPONENT_Faces, &object); }, E_INVALIDARG},
      {"component into null", [&] { return mesh->GetComponent(COMPONENT_Faces, nullptr); }, E_POINTER},
      {"positions into null", [&] { return mesh->GetPositions(nullptr); }, E_POINTER},
      {"name into null", [&] { return mesh->GetName(nullptr); }, E_POINTER},
  };
  for (const auto& c : cases) {
    // The row's HRESULT is checked first and then object, so a refused lookup that wrote to its
    // out pointer fails on the row that did it.
    EXPECT_EQ(c.call(), c.expected) << c.what;
    EXPECT_EQ(object, nullptr) << c.what;
  }

  // Refused counts and refused attachments change nothing.
  const Mesh& host = *static_cast<Mesh*>(mesh.Get());
  // Every attach above was refused, so the mesh counts 0 throughout, and -1 for face materials,
  // its value when no material array is attached. The positions keep their count of 2 after the
  // refused resizes, and they are closed, since every row that opened them closed them again.
  EXPECT_EQ(host.Counts(), (MeshCounts{0, 0, 0, 0, 0, 0, -1}));
  EXPECT_EQ(static_cast<MeshPositions*>(positions.Get())->Count(), 2);
  EXPECT_EQ(static_cast<MeshFaceMaterials*>(materials.Get())->Count(), 2);
  EXPECT_FALSE(static_cast<MeshPositions*>(positions.Get())->IsOpen());
}

TEST_F(HostMeshTest, GivesItsName) {
  // A new mesh gives an empty string rather than a null BSTR. SetName on the host class changes
  // what GetName returns.
  auto mesh = Create<IZsMesh>();
  kola::ComBstr empty;
  ASSERT_EQ(mesh->GetName(&empty), S_OK);
  EXPECT_FALSE(empty.IsNull());
  EXPECT_EQ(empty.View(), u"");
  static_cast<Mesh*>(mesh.Get())->SetName(u"Box01");
  kola::ComBstr name;
  ASSERT_EQ(mesh->GetName(&name), S_OK);
  EXPECT_EQ(name.View(), u"Box01");
}

}  // namespace
