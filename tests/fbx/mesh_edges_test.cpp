// The edge numbering of a mesh against a plain map-based numbering of the same polygons.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "platform/fbx/scene.h"

namespace {

using namespace fbx;
using Polygons = std::vector<std::vector<int32_t>>;

// Edges are kept as sorted control-point pairs in the order they were numbered. For each polygon,
// the number of the edge leaving each corner is kept as well.
struct Numbering {
  std::vector<std::array<int32_t, 2>> edges;
  std::vector<std::vector<int>> cornerEdges;  // per polygon, per corner
};

// Each unordered pair of control points gets the next number when a corner first meets it.
Numbering Reference(const Polygons& polygons) {
  Numbering out;
  std::map<std::pair<int32_t, int32_t>, int> known;
  for (const auto& polygon : polygons) {
    out.cornerEdges.emplace_back();
    for (size_t c = 0; c < polygon.size(); ++c) {
      // A corner's edge runs to the next corner, and the last corner wraps to the first. So a
      // one-corner polygon gives the edge (4, 4), and an empty one gives no corners at all.
      int32_t a = polygon[c], b = polygon[(c + 1) % polygon.size()];
      // Sorting the pair makes 1-2 and 2-1 one key, so an edge met in both directions keeps its
      // first number.
      if (a > b) std::swap(a, b);
      const auto [it, added] = known.try_emplace({a, b}, static_cast<int>(out.edges.size()));
      if (added) out.edges.push_back({a, b});
      out.cornerEdges.back().push_back(it->second);
    }
  }
  return out;
}

Numbering Built(Mesh& mesh) {
  // This numbers the edges before they are read back; edge reads give -1 until it has run.
  mesh.BuildMeshEdgeArray();
  Numbering out;
  out.edges = mesh.Edges();
  for (int p = 0; p < mesh.GetPolygonCount(); ++p) {
    out.cornerEdges.emplace_back();
    for (int c = 0; c < mesh.GetPolygonSize(p); ++c) out.cornerEdges.back().push_back(mesh.GetMeshEdgeIndexForPolygon(p, c));
  }
  return out;
}

void AddPolygons(Mesh& mesh, const Polygons& polygons) {
  for (const auto& polygon : polygons) {
    mesh.BeginPolygon();
    for (int32_t cp : polygon) mesh.AddPolygon(cp);
    mesh.EndPolygon();
  }
}

// A grid of quads and triangles (shared edges met in both directions) with a pentagon and
// a loose triangle beside it, plus many polygons over few points so the table's probing
// runs through long chains of neighbours.
Polygons Mixed() {
  Polygons out;
  const int32_t side = 7, stride = side + 1;
  for (int32_t y = 0; y < side; ++y)
    for (int32_t x = 0; x < side; ++x) {
      const int32_t a = y * stride + x, b = a + 1, c = a + stride + 1, d = a + stride;
      // Odd cells are quads and even cells are two triangles split along a-c. So each diagonal
      // lies inside one cell only, while cell sides are shared with neighbours.
      if ((x + y) % 2) out.push_back({a, b, c, d});
      else out.push_back({a, b, c}), out.push_back({a, c, d});
    }
  out.push_back({60, 61, 62, 63, 64});
  out.push_back({100, 101, 102});
  uint32_t state = 12345;
  for (int p = 0; p < 3000; ++p) {
    std::vector<int32_t> polygon;
    const int corners = 3 + p % 4;
    for (int c = 0; c < corners; ++c) {
      // A fixed-seed linear congruential step drives the choice. The top byte modulo 90 picks
      // points 0 to 89, so corners repeat within and across polygons.
      state = state * 1664525u + 1013904223u;
      polygon.push_back(static_cast<int32_t>(state >> 24) % 90);
    }
    out.push_back(polygon);
  }
  return out;
}

struct Case {
  const char* what;
  Polygons polygons;
};

TEST(MeshEdges, NumberedAsAPlainMapNumbersThem) {
  const Case cases[] = {
      {"one triangle", {{0, 1, 2}}},
      {"two triangles sharing an edge met both ways", {{0, 1, 2}, {2, 1, 3}}},
      {"polygons of one and two corners, and an empty one", {{4}, {5, 6}, {}, {6, 5, 7}}},
      {"a corner without a control point", {{-1, 0, 1}, {1, 0, -1}}},
      {"mixed sizes, shared and loose edges", Mixed()},
  };
  for (const Case& c : cases) {
    Manager* manager = Manager::Create();
    Scene* scene = Scene::Create(manager, "");
    Mesh* mesh = scene->Create<Mesh>("m");
    // 128 control points cover every index the cases use, up to 102; the -1 corner lies outside
    // them.
    mesh->InitControlPoints(128);
    AddPolygons(*mesh, c.polygons);
    const Numbering want = Reference(c.polygons);
    const Numbering got = Built(*mesh);
    EXPECT_EQ(got.edges, want.edges) << c.what;
    EXPECT_EQ(got.cornerEdges, want.cornerEdges) << c.what;
    EXPECT_EQ(mesh->GetMeshEdgeCount(), static_cast<int>(want.edges.size())) << c.what;
    scene->Destroy();
    manager->Destroy();
  }
}

TEST(MeshEdges, ABuildAfterMorePolygonsNumbersTheWholeMeshAfresh) {
  Manager* manager = Manager::Create();
  Scene* scene = Scene::Create(manager, "");
  Mesh* mesh = scene->Create<Mesh>("m");
  mesh->InitControlPoints(8);
  Polygons polygons{{0, 1, 2, 3}};
  AddPolygons(*mesh, polygons);
  mesh->BuildMeshEdgeArray();
  EXPECT_TRUE(mesh->HasEdges());
  const Polygons more{{3, 2, 4}, {4, 5, 6, 7, 3}};
  AddPolygons(*mesh, more);
  // Adding polygons drops the built edges. The rebuild then numbers old and new polygons together,
  // as one pass of the reference would.
  EXPECT_FALSE(mesh->HasEdges()) << "the corners added since are not numbered";
  polygons.insert(polygons.end(), more.begin(), more.end());
  const Numbering want = Reference(polygons);
  const Numbering got = Built(*mesh);
  EXPECT_EQ(got.edges, want.edges);
  EXPECT_EQ(got.cornerEdges, want.cornerEdges);
  scene->Destroy();
  manager->Destroy();
}

}  // namespace
