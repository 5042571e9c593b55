// The DXF writer's header extents, its refusal of values that are not finite numbers, and a
// drawing large enough to go to the file in many pieces.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <vector>

#include "platform/fbx/transform.h"
#include "platform/fbx/io.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace fbx;
namespace fs = std::filesystem;

constexpr int kDxfWriter = 3;

class DxfStream : public ::testing::Test {
 protected:
  DxfStream()
      : manager(Manager::Create()), scene(Scene::Create(manager, "")) {
    // In DXF's own Z-up frame, so that points are written as they stand.
    scene->SetGlobalSettings(ZUpFrame());
  }
  ~DxfStream() override {
    scene->Destroy();
    manager->Destroy();
  }

  // A mesh node under the root with the given points and polygons, placed at `translation`.
  Mesh* AddNode(const std::string& name, const std::vector<Vector4>& points, const std::vector<std::vector<int>>& polygons,
                Double3 translation = {0, 0, 0}) {
    Node* node = scene->Create<Node>(name);
    node->SetProperty("Lcl Translation", translation);
    scene->GetRootNode()->AddChild(node);
    Mesh* mesh = scene->Create<Mesh>(name);
    node->SetNodeAttribute(mesh);
    mesh->InitControlPoints(static_cast<int>(points.size()));
    for (size_t i = 0; i < points.size(); ++i) mesh->GetControlPoints()[i] = points[i];
    for (const auto& polygon : polygons) {
      mesh->BeginPolygon();
      for (int cp : polygon) mesh->AddPolygon(cp);
      mesh->EndPolygon();
    }
    return mesh;
  }

  bool Write(const std::string& path, std::string& reason) {
    Failure failure;
    const bool written = IOPluginRegistry::Instance().GetWriter(kDxfWriter)->Write(*scene, path, IOSettings::Instance(), failure);
    reason = failure.reason;
    return written;
  }

  // The (group, value) pairs of a DXF file.
  static std::vector<std::pair<int, std::string>> Groups(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::pair<int, std::string>> out;
    std::string code, value;
    while (std::getline(in, code) && std::getline(in, value)) out.emplace_back(std::stoi(code), value);
    return out;
  }

  // The point that follows header variable `name` (groups 10, 20, 30).
  static Double3 HeaderPoint(const std::vector<std::pair<int, std::string>>& groups, const std::string& name) {
    for (size_t i = 0; i + 3 < groups.size(); ++i) {
      if (groups[i].first == 9 && groups[i].second == name)
        return {std::stod(groups[i + 1].second), std::stod(groups[i + 2].second), std::stod(groups[i + 3].second)};
    }
    ADD_FAILURE() << name << " not found";
    return {};
  }

  Manager* manager;
  Scene* scene;
  kola_test::TempFolder temp{"kola-dxf"};
  fs::path folder = temp.path();
};

TEST_F(DxfStream, ExtentsCoverTheWorldCornersOfEveryFaceAndNothingElse) {
  // A quad, cut into triangles by the writer; a point no polygon uses and a two-corner
  // polygon make no face and must not widen the extents.
  AddNode("Quad", {{0, 0, 0, 1}, {2, 0, 0, 1}, {2, 1, 0, 1}, {0, 1, 0, 1}, {50, 50, 50, 1}}, {{0, 1, 2, 3}},
          {10, 0, -1});
  AddNode("Tri", {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 0, 4, 1}, {-30, -30, -30, 1}}, {{0, 1, 2}, {1, 3}}, {-5, 3, 0});
  const std::string path = (folder / "extents.dxf").string();
  std::string reason;
  ASSERT_TRUE(Write(path, reason)) << reason;
  const auto groups = Groups(path);
  EXPECT_EQ(HeaderPoint(groups, "$EXTMIN"), (Double3{-5, 0, -1}));
  EXPECT_EQ(HeaderPoint(groups, "$EXTMAX"), (Double3{12, 3, 4}));
  EXPECT_EQ(groups.back(), (std::pair<int, std::string>{0, "EOF"}));
}

TEST_F(DxfStream, AValueThatIsNotFiniteRefusesTheFileAndNamesItsNode) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    const char* name;
    Vector4 point;  // control point 2 of the second node's triangle
    const char* named;
  };
  const Case cases[] = {
      {"not a number", "Bad", {nan, 0, 0, 1}, "\"Bad\""},
      {"infinite", "Far", {0, inf, 0, 1}, "\"Far\""},
      {"a node without a name", "", {0, 0, -inf, 1}, "\"the scene\""},
  };
  for (const Case& c : cases) {
    scene->Destroy();
    scene = Scene::Create(manager, "");
    AddNode("Good", {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}}, {{0, 1, 2}});
    AddNode(c.name, {{0, 0, 0, 1}, {1, 0, 0, 1}, c.point}, {{0, 1, 2}});
    const fs::path path = folder / "bad.dxf";
    { std::ofstream(path) << "before"; }
    std::string reason;
    EXPECT_FALSE(Write(path.string(), reason)) << c.what;
    EXPECT_NE(reason.find(c.named), std::string::npos) << c.what << ": " << reason;
    std::stringstream kept;
    kept << std::ifstream(path).rdbuf();
    EXPECT_EQ(kept.str(), "before") << c.what << ": the file is left as it was";
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << "no temporary file left";
  }
}

TEST_F(DxfStream, APointNoFaceUsesMayBeAnything) {
  AddNode("Loose", {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {std::numeric_limits<double>::quiet_NaN(), 0, 0, 1}},
          {{0, 1, 2}});
  std::string reason;
  EXPECT_TRUE(Write((folder / "loose.dxf").string(), reason)) << reason;
}

TEST_F(DxfStream, ALargeDrawingIsWrittenWholeInOrder) {
  // Far more text than one piece the writer hands to the file at a time.
  const int side = 60;
  std::vector<Vector4> points;
  std::vector<std::vector<int>> quads;
  for (int y = 0; y <= side; ++y)
    for (int x = 0; x <= side; ++x) points.push_back({double(x), double(y), 0, 1});
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const int a = y * (side + 1) + x;
      quads.push_back({a, a + 1, a + side + 2, a + side + 1});
    }
  AddNode("Grid", points, quads);
  const std::string path = (folder / "grid.dxf").string();
  std::string reason;
  ASSERT_TRUE(Write(path, reason)) << reason;
  const auto groups = Groups(path);
  int faces = 0;
  std::vector<std::string> sections;
  for (size_t i = 0; i < groups.size(); ++i) {
    if (groups[i].first == 0 && groups[i].second == "3DFACE") ++faces;
    if (groups[i].first == 0 && groups[i].second == "SECTION") sections.push_back(groups[i + 1].second);
  }
  EXPECT_EQ(faces, 2 * side * side);
  EXPECT_EQ(sections, (std::vector<std::string>{"HEADER", "TABLES", "ENTITIES"}));
  EXPECT_EQ(groups.back(), (std::pair<int, std::string>{0, "EOF"}));
  EXPECT_EQ(HeaderPoint(groups, "$EXTMAX"), (Double3{side, side, 0}));
}

}  // namespace
