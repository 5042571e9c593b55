// What the writer tests share: a scene to build (and the one sample scene every writer is
// run on), a folder of their own to write into, and helpers to name, read and list its files
// and to put nodes and meshes into the scene.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/fbx/scene.h"
#include "tests/support/temp_folder.h"

namespace fbx {

// The sample scene's variants, for what each format can hold. All of them: "Parent" (moved
// by (1, 2, 3)) holds a quad and a triangle with normals, uvs by corner and a material each
// ("Brick", a Phong with brick.png on its diffuse colour and a bump map; "Plain", a
// Lambert); under it "Child", moved up by 1, turned and scaled by (1, 2, 3), holds a
// triangle. Beside them a camera "Cam" and a point ("Bulb"), a spot ("Spot") and a
// directional ("Sun") light, each moved and turned.
enum class Sample {
  // The quad beside the triangle, normals by polygon; the child turned 90 degrees about z,
  // with one normal for all and a material named "Brick" too. The camera's node does not
  // hold its position and has a node "CamChild" under it.
  kPolygons,
  // As kPolygons, with every kind of layer element going through its indices: the parent's
  // normals by polygon corner and a texture element; the child turned about all three
  // axes, with a normal per control point, its material through an element, and its edges
  // with their visibility.
  kLayers,
  // For the formats that store triangles: a concave quad and a triangle that share a side
  // (their shared corner at (2, 1) has a different uv in each, the triangle's side from
  // (3, 0) to (2, 1) is hidden); the parent also turned 30 degrees about z, the child
  // turned about x and z and taking "Plain". The camera rolled, its node where it is.
  kTriangles,
};

struct WriterFixture : ::testing::Test {
  WriterFixture() : manager(Manager::Create()), scene(Scene::Create(manager, "")) {}
  ~WriterFixture() override {
    scene->Destroy();
    manager->Destroy();
  }

  std::string File(const std::string& name) const { return (dir / name).string(); }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // The names in the folder, sorted.
  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  Node* AddNode(Node* under, const std::string& name, NodeAttribute* attribute = nullptr) {
    Node* node = scene->Create<Node>(name);
    under->AddChild(node);
    node->SetNodeAttribute(attribute);
    return node;
  }

  // A mesh of the given polygons over the given points.
  Mesh* MakeMesh(const std::string& name, const std::vector<Double3>& points,
                 const std::vector<std::vector<int>>& polygons) {
    Mesh* mesh = scene->Create<Mesh>(name);
    mesh->InitControlPoints(static_cast<int>(points.size()));
    for (size_t i = 0; i < points.size(); ++i) {
      mesh->SetControlPointAt({points[i][0], points[i][1], points[i][2], 1}, static_cast<int>(i));
    }
    mesh->CreateLayer();
    for (const auto& polygon : polygons) {
      mesh->BeginPolygon();
      for (const int cp : polygon) mesh->AddPolygon(cp);
      mesh->EndPolygon();
    }
    return mesh;
  }

  // Builds the sample scene (see Sample) into the scene.
  void BuildSample(Sample kind) {
    Node* root = scene->GetRootNode();
    const bool triangles = kind == Sample::kTriangles;
    Mesh* mesh = triangles ? ConcaveMesh() : ConvexMesh(kind);
    Node* parent = AddNode(root, "Parent", mesh);
    sampleParent = parent;
    parent->SetProperty("Lcl Translation", Double3{1, 2, 3});
    if (triangles) parent->SetProperty("Lcl Rotation", Double3{0, 0, 30});

    const SampleMaterials added = AddSampleMaterials(parent);
    if (kind == Sample::kLayers) {
      auto textures = std::make_unique<TextureElement>();
      textures->mapping = MappingMode::kByPolygon;
      textures->reference = ReferenceMode::kIndexToDirect;
      textures->direct = {added.texture};
      textures->index = {0, -1};
      mesh->GetLayer(0)->SetTextures(std::move(textures));
    }

    Mesh* childMesh = MakeMesh("ChildMesh", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    Node* child = AddNode(parent, "Child", childMesh);
    child->SetProperty("Lcl Translation", Double3{0, 0, 1});
    child->SetProperty("Lcl Scaling", Double3{1, 2, 3});
    if (triangles) {
      child->SetProperty("Lcl Rotation", Double3{30, 0, 90});
      child->AddMaterial(added.plain);
    } else {
      Layer* layer = childMesh->GetLayer(0);
      auto normals = std::make_unique<NormalElement>();
      if (kind == Sample::kLayers) {
        child->SetProperty("Lcl Rotation", Double3{30, -20, 45});
        normals->direct = {{0, 0, 1, 0}, {0, 0.6, 0.8, 0}, {0.6, 0, 0.8, 0}};  // by control point
        auto materials = std::make_unique<MaterialElement>();
        materials->mapping = MappingMode::kAllSame;
        materials->reference = ReferenceMode::kIndexToDirect;
        materials->index = {0};
        layer->SetMaterials(std::move(materials));
        childMesh->BuildMeshEdgeArray();
        auto visibility = std::make_unique<VisibilityElement>();
        visibility->mapping = MappingMode::kByEdge;
        visibility->direct = {true, false, true};
        layer->SetVisibility(std::move(visibility));
      } else {
        child->SetProperty("Lcl Rotation", Double3{0, 0, 90});
        normals->mapping = MappingMode::kAllSame;
        normals->direct = {{0, 0.6, 0.8, 0}};
      }
      layer->SetNormals(std::move(normals));
      auto* namesake = scene->Create<SurfaceLambert>("Brick");
      namesake->SetProperty("DiffuseColor", Double3{0.2, 0.8, 0.2});
      child->AddMaterial(namesake);
    }

    auto* camera = scene->Create<Camera>("CamAttr");
    if (triangles) {
      camera->SetProperty("Position", Double3{10, -5, 2});
      camera->SetProperty("InterestPosition", Double3{0, 0, 1});
      // Tilted sideways; "Roll" is the part of that turn an export stores beside it.
      camera->SetProperty("UpVector", Double3{1, 2, 10});
      camera->SetProperty("Roll", 15.0);
      camera->SetProperty("FieldOfView", 50.0);
      camera->SetProperty("NearPlane", 0.5);
      camera->SetProperty("FarPlane", 900.0);
      AddNode(root, "Cam", camera)->SetProperty("Lcl Translation", Double3{10, -5, 2});
    } else {
      camera->SetProperty("Position", Double3{10, 2, 0});
      camera->SetProperty("InterestPosition", Double3{0, 2, 0});
      camera->SetProperty("UpVector", Double3{0, 1, 0});
      camera->SetProperty("FieldOfView", 60.0);
      camera->SetProperty("NearPlane", 1.0);
      camera->SetProperty("FarPlane", 500.0);
      Node* cam = AddNode(root, "Cam", camera);
      cam->SetProperty("Lcl Translation", Double3{0, 0, 10});
      AddNode(cam, "CamChild")->SetProperty("Lcl Translation", Double3{1, 0, 0});
    }

    const struct {
      const char* name;
      int32_t type;
      Double3 color, translation, rotation;
    } lights[] = {
        {"Bulb", 0, {1, 0.5, 0.25}, {0, 0, 5}, {0, 0, 0}},
        {"Spot", 2, {0.2, 0.4, 0.6}, {0, 5, 5}, {45, 0, 0}},
        {"Sun", 1, {1, 1, 0.9}, {0, 0, 20}, {-30, 0, 0}},
    };
    for (const auto& l : lights) {
      auto* light = scene->Create<Light>(std::string(l.name) + "Attr");
      light->SetProperty("LightType", l.type);
      light->SetProperty("Color", l.color);
      light->SetProperty("Intensity", 150.0);
      light->SetProperty("Cone angle", 40.0);
      light->SetProperty("HotSpot", 30.0);
      Node* node = AddNode(root, l.name, light);
      node->SetProperty("Lcl Translation", l.translation);
      node->SetProperty("Lcl Rotation", l.rotation);
    }
  }

  // The sample's two materials, added to `node` in this order: "Brick", a Phong with
  // `textureFile` (moved, scaled and turned) on its diffuse colour and a bump map, and
  // "Plain", a Lambert.
  struct SampleMaterials {
    SurfacePhong* brick;
    SurfaceLambert* plain;
    Texture* texture;  // Brick's diffuse texture
  };
  SampleMaterials AddSampleMaterials(Node* node, const std::string& textureFile = "brick.png") {
    auto* brick = scene->Create<SurfacePhong>("Brick");
    brick->SetProperty("AmbientColor", Double3{0.1, 0.05, 0.02});
    brick->SetProperty("DiffuseColor", Double3{0.7, 0.3, 0.2});
    brick->SetProperty("DiffuseFactor", 0.5);
    brick->SetProperty("SpecularColor", Double3{0.5, 0.4, 0.3});
    brick->SetProperty("SpecularFactor", 0.8);
    brick->SetProperty("ShininessExponent", 32.0);
    brick->SetProperty("TransparencyFactor", 0.25);
    auto* texture = scene->Create<Texture>("BrickTexture");
    texture->SetFileName(textureFile);
    texture->SetProperty("Translation", Double3{0.1, 0.2, 0});
    texture->SetProperty("Scaling", Double3{2, 3, 1});
    texture->SetProperty("Rotation", Double3{0, 0, 15});
    brick->ConnectTexture("DiffuseColor", texture);
    auto* bumps = scene->Create<Texture>("Bumps");
    bumps->SetFileName("textures/bumps.png");
    brick->ConnectTexture("Bump", bumps);
    auto* plain = scene->Create<SurfaceLambert>("Plain");
    plain->SetProperty("DiffuseColor", Double3{0.1, 0.5, 0.9});
    plain->SetProperty("EmissiveColor", Double3{0.3, 0.3, 0.3});
    node->AddMaterial(brick);
    node->AddMaterial(plain);
    return {brick, plain, texture};
  }

  Manager* manager;
  Scene* scene;
  kola_test::TempFolder folder{"kola-writer"};
  std::filesystem::path dir = folder.path();
  // The sample's "Parent", once it is built.
  Node* sampleParent = nullptr;

 private:
  // The quad (0, 0)-(1, 1) and the triangle (1, 0), (2, 0), (1, 1) beside it, uvs by
  // corner through indices, a material each; normals by polygon, or by corner (kLayers).
  Mesh* ConvexMesh(Sample kind) {
    Mesh* mesh =
        MakeMesh("ParentMesh", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}}, {{0, 1, 2, 3}, {1, 4, 2}});
    Layer* layer = mesh->GetLayer(0);
    auto normals = std::make_unique<NormalElement>();
    normals->reference = ReferenceMode::kIndexToDirect;
    normals->direct = {{0, 0, 1, 0}, {0, 0.6, 0.8, 0}};
    if (kind == Sample::kLayers) {
      normals->mapping = MappingMode::kByPolygonVertex;
      normals->index = {0, 0, 0, 0, 1, 1, 1};
    } else {
      normals->mapping = MappingMode::kByPolygon;
      normals->index = {0, 1};
    }
    layer->SetNormals(std::move(normals));
    auto uvs = std::make_unique<UVElement>();
    uvs->name = "map1";
    uvs->mapping = MappingMode::kByPolygonVertex;
    uvs->reference = ReferenceMode::kIndexToDirect;
    uvs->direct = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0.5, 0.25}};
    uvs->index = {0, 1, 2, 3, 1, 4, 2};
    layer->SetUVs(std::move(uvs));
    layer->SetMaterials(ByPolygon({0, 1}));
    return mesh;
  }

  // The concave quad (0, 0), (2, 1), (0, 2), (0.5, 1) and the triangle (0, 0), (3, 0), (2, 1)
  // that shares its side from (0, 0) to (2, 1); normals by control point.
  Mesh* ConcaveMesh() {
    Mesh* mesh =
        MakeMesh("ParentMesh", {{0, 0, 0}, {2, 1, 0}, {0, 2, 0}, {0.5, 1, 0}, {3, 0, 0}}, {{0, 1, 2, 3}, {0, 4, 1}});
    Layer* layer = mesh->GetLayer(0);
    auto normals = std::make_unique<NormalElement>();
    normals->mapping = MappingMode::kByControlPoint;
    normals->direct.assign(5, {0, 0, 1, 0});
    layer->SetNormals(std::move(normals));
    auto uvs = std::make_unique<UVElement>();
    uvs->mapping = MappingMode::kByPolygonVertex;
    uvs->reference = ReferenceMode::kIndexToDirect;
    uvs->direct = {{0, 0}, {1, 0.5}, {0, 1}, {0.25, 0.5}, {1, 0}, {0.75, 0.25}};
    uvs->index = {0, 1, 2, 3, 0, 4, 5};
    layer->SetUVs(std::move(uvs));
    layer->SetMaterials(ByPolygon({0, 1}));
    mesh->BuildMeshEdgeArray();
    // Edge 5 is the triangle's side from (3, 0) to (2, 1).
    EXPECT_EQ(mesh->Edges()[5], (std::array<int32_t, 2>{1, 4}));
    auto visibility = std::make_unique<VisibilityElement>();
    visibility->mapping = MappingMode::kByEdge;
    visibility->reference = ReferenceMode::kIndexToDirect;
    visibility->direct = {true, false};
    visibility->index = {0, 0, 0, 0, 0, 1};
    layer->SetVisibility(std::move(visibility));
    return mesh;
  }

  static std::unique_ptr<MaterialElement> ByPolygon(std::vector<int32_t> index) {
    auto materials = std::make_unique<MaterialElement>();
    materials->mapping = MappingMode::kByPolygon;
    materials->reference = ReferenceMode::kIndexToDirect;
    materials->index = std::move(index);
    return materials;
  }
};

}  // namespace fbx
