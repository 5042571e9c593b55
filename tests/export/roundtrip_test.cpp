// Records → AddMesh/AddCamera/AddLight → Save → Load → ConvertScene, for every format, and
// what each format can hold comes back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include "platform/fbx/mesh.h"
#include "scene/fbx_scene.h"
#include "scene/host_matrix.h"
#include "tests/host/host_fixture.h"
#include "tests/support/roundtrip.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using kola_test::Aim;
using kola_test::Multiply;
using kola_test::Quad;
using kola_test::SavingScene;
using kola_test::Shine;
using kola_test::Transform;
using kola_test::Vec;
using kola_test::World;

struct Format {
  const char* ending;
  int writer;  // -1: the one Save chooses by the ending
  bool uvs, materials, cameras, lights, transforms;
  bool colourBesideTexture;  // false where a texture takes the place of the diffuse colour
  bool directionalLights = true;  // 3DS has none: they come back as spot lights
};

struct Corner {
  Vec position;  // world space
  std::array<float, 2> uv;
};

std::vector<Corner> WorldCorners(const std::vector<MeshRecord>& meshes) {
  std::vector<Corner> out;
  for (const auto& mesh : meshes) {
    for (const auto& t : mesh.triangles) {
      for (int c = 0; c < 3; ++c) {
        const VertexAttrib v = mesh.GetVertex(t.vertex[c]);
        Corner corner{Transform(mesh.matrix, {v.px, v.py, v.pz}), {-1, -1}};
        if (t.uv[c] >= 0) corner.uv = {mesh.GetUV(t.uv[c]).u, mesh.GetUV(t.uv[c]).v};
        out.push_back(corner);
      }
    }
  }
  std::sort(out.begin(), out.end(), [](const Corner& a, const Corner& b) {
    return std::tie(a.position[0], a.position[1], a.position[2], a.uv) < std::tie(b.position[0], b.position[1], b.position[2], b.uv);
  });
  return out;
}

const Corner* Near(const std::vector<Corner>& corners, const Vec& p) {
  for (const Corner& c : corners) {
    if (std::abs(c.position[0] - p[0]) < 1e-3f && std::abs(c.position[1] - p[1]) < 1e-3f &&
        std::abs(c.position[2] - p[2]) < 1e-3f)
      return &c;
  }
  return nullptr;
}

using RoundTrip = ConnectedHost;

TEST_F(RoundTrip, EveryFormatKeepsWhatItCanHold) {
  const Format formats[] = {
      {".fbx", -1, true, true, true, true, true, true},
      {".fbx", 1, true, true, true, true, true, true},  // ASCII
      {".3ds", -1, true, true, true, true, false, true, false},
      {".dae", -1, true, true, true, true, true, false},
      {".obj", -1, true, true, false, false, false, true},
      {".dxf", -1, false, false, false, false, false, false},
  };
  const kola_test::TempFolder folder("kola-export");
  const fs::path& dir = folder.path();
  // The camera looks down -z, rolled 30° about its view: its up vector leans off y.
  const float eye[3] = {0, -10, 2}, dir3[3] = {0, 0, 1}, up[3] = {-0.5f, 0.8660254f, 0};

  for (const Format& f : formats) {
    SCOPED_TRACE(std::string(f.ending) + " writer " + std::to_string(f.writer));
    SavingScene out;
    MaterialLibrary& lib = *out.GetMaterialLibrary();
    MaterialRecord red, blue;
    red.name = "Red";
    red.diffuse = {1, 0, 0};
    TextureRecord brick;
    brick.name = "brick";
    brick.fileName = "brick.png";
    red.textures[kDiffuseColor].push_back(brick);
    blue.name = "Blue";
    blue.diffuse = {0, 0, 1};
    lib.AddMaterial(red);
    lib.AddMaterial(blue);

    MeshRecord base = Quad("Base", 1, 1);
    base.AddMaterialIndex(0);
    base.AddMaterialIndex(1);
    base.matrix = ComposeHostMatrix(2, 2, 2, 0, 0, 90, 5, 5, 0);
    MeshRecord top = Quad("Top", 3, 0);
    top.AddMaterialIndex(1);
    ASSERT_EQ(out.AddMesh(base), S_OK);
    ASSERT_EQ(out.AddMesh(top), S_OK);
    CameraRecord camera;
    camera.name = "Eye";
    camera.fieldOfView = 0.7853982f;
    camera.matrix = LookAtHostMatrix(eye, dir3, up);
    ASSERT_EQ(out.AddCamera(camera), S_OK);
    for (int32_t type : {kOmniLight, kSpotLight, kDirectionalLight}) {
      LightRecord light;
      light.type = type;
      light.name = "Light" + std::to_string(type);
      light.matrix = ComposeHostMatrix(1, 1, 1, 0, 0, 0, 0, 0, float(type));
      ASSERT_EQ(out.AddLight(light), S_OK);
    }
    const std::string path = (dir / ("scene" + std::to_string(f.writer + 1) + f.ending)).string();
    ASSERT_EQ(out.SaveWith(path, f.writer), S_OK) << out.GetLastError();

    FBXScene in;
    ASSERT_EQ(in.Load(path), S_OK) << in.GetLastError();
    in.ConvertScene();
    const auto meshes = in.GetMeshes();
    const auto expected = WorldCorners({base, top});
    const auto got = WorldCorners(meshes);
    ASSERT_EQ(got.size(), expected.size()) << "every triangle comes back";
    for (const Corner& e : expected) {
      const Corner* g = Near(got, e.position);
      ASSERT_NE(g, nullptr) << e.position[0] << "," << e.position[1] << "," << e.position[2];
      if (f.uvs) {
        EXPECT_NEAR(g->uv[0], e.uv[0], 1e-5);
        EXPECT_NEAR(g->uv[1], e.uv[1], 1e-5);
      }
    }
    if (f.materials) {
      bool textured = false, redSeen = false, blueSeen = false;
      for (int i = 0; i < in.GetMaterialCount(); ++i) {
        const MaterialRecord m = in.GetMaterialLibrary()->GetMaterial(i);
        const auto& diffuse = m.textures[kDiffuseColor];
        if (!diffuse.empty() && fs::path(diffuse[0].fileName).filename() == "brick.png") {
          textured = true;
          redSeen = redSeen || m.diffuse == Color3{1, 0, 0};
        }
        blueSeen = blueSeen || m.diffuse == Color3{0, 0, 1};
      }
      EXPECT_TRUE(textured);
      EXPECT_TRUE(blueSeen);
      EXPECT_EQ(redSeen, f.colourBesideTexture);
    }
    if (f.transforms) {
      const auto it = std::find_if(meshes.begin(), meshes.end(), [](const MeshRecord& m) { return m.name == "Base"; });
      ASSERT_NE(it, meshes.end());
      for (size_t i = 0; i < 16; ++i) EXPECT_NEAR(it->matrix[i], base.matrix[i], 1e-4) << i;
    }
    if (f.cameras) {
      const auto cameras = in.GetCameras();
      ASSERT_EQ(cameras.size(), 1u);
      EXPECT_NEAR(cameras[0].fieldOfView, 45, 1e-3) << "degrees on import";
      for (size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(cameras[0].matrix[12 + i], eye[i], 1e-4);
        EXPECT_NEAR(cameras[0].matrix[8 + i], dir3[i], 1e-4) << "looks the same way";
        EXPECT_NEAR(cameras[0].matrix[4 + i], up[i], 1e-4) << "keeps its roll";
      }
    } else {
      EXPECT_TRUE(in.GetCameras().empty());
    }
    if (f.lights) {
      std::vector<int32_t> types;
      for (const auto& l : in.GetLights()) types.push_back(l.type);
      std::sort(types.begin(), types.end());
      const int32_t directional = f.directionalLights ? kDirectionalLight : kSpotLight;
      EXPECT_EQ(types, (std::vector<int32_t>{kOmniLight, kSpotLight, directional}));
    } else {
      EXPECT_TRUE(in.GetLights().empty());
    }
  }
}

// Every format that holds lights gives back each light's colour and a spot's cone angle
// (degrees, as the import reads them), whatever the cone's width against the default hot spot.
TEST_F(RoundTrip, LightsKeepColourAndConeAngle) {
  const struct {
    const char* ending;
    int writer;
    double tolerance;  // 3DS keeps 32-bit floats; COLLADA keeps text
  } formats[] = {{".fbx", -1, 1e-6}, {".fbx", 1, 1e-6}, {".3ds", -1, 1e-6}, {".dae", -1, 1e-5}};
  const struct {
    const char* name;
    int32_t type;
    Color3 color;
    float cone;  // checked for spots only
  } lights[] = {{"Bulb", kOmniLight, {0.2f, 0.4f, 0.6f}, 0},
                {"Spot", kSpotLight, {0.2f, 0.4f, 0.6f}, 30},
                {"Wide", kSpotLight, {1, 0.5f, 0}, 100},
                {"Sun", kDirectionalLight, {0.9f, 0.8f, 0.1f}, 0}};
  const kola_test::TempFolder folder("kola-lights");
  const fs::path& dir = folder.path();
  for (const auto& f : formats) {
    SCOPED_TRACE(std::string(f.ending) + " writer " + std::to_string(f.writer));
    SavingScene out;
    // Assimp refuses a 3DS file without a mesh.
    ASSERT_EQ(out.AddMesh(Quad("Floor", 1, 0)), S_OK);
    for (const auto& l : lights) {
      LightRecord light;
      light.type = l.type;
      light.name = l.name;
      light.color = l.color;
      light.coneAngle = l.cone;
      light.matrix = ComposeHostMatrix(1, 1, 1, 0, 0, 0, 1, 2, 3);
      ASSERT_EQ(out.AddLight(light), S_OK);
    }
    const std::string path = (dir / ("lights" + std::to_string(f.writer + 1) + f.ending)).string();
    ASSERT_EQ(out.SaveWith(path, f.writer), S_OK) << out.GetLastError();

    FBXScene in;
    ASSERT_EQ(in.Load(path), S_OK) << in.GetLastError();
    in.ConvertScene();
    const auto got = in.GetLights();
    ASSERT_EQ(got.size(), std::size(lights));
    for (const auto& l : lights) {
      SCOPED_TRACE(l.name);
      const auto it = std::find_if(got.begin(), got.end(), [&](const LightRecord& r) { return r.name == l.name; });
      ASSERT_NE(it, got.end());
      for (size_t c = 0; c < 3; ++c) EXPECT_NEAR(it->color[c], l.color[c], f.tolerance) << c;
      if (l.type == kSpotLight) {
        EXPECT_EQ(it->type, kSpotLight);
        EXPECT_NEAR(it->coneAngle, l.cone, 1e-4);
      }
    }
  }
}

// A tetrahedron with outward faces and normals, placed by a matrix that a node transform holds
// (turned and unevenly scaled) or cannot hold (a turn under an uneven scale, which shears, and
// the same mirrored). Every writer must put each point where the matrix does, keep the normals
// across each face and the faces facing out; a plain placement is written as it stands.
struct Placed {
  const char* name;
  Matrix4 matrix;
};

MeshRecord Tetrahedron(const std::string& name) {
  MeshRecord r(name);
  const Vec points[4] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int i = 0; i < 4; ++i) {
    VertexAttrib p, n;
    p.px = points[i][0], p.py = points[i][1], p.pz = points[i][2];
    // Away from the middle, as a smooth shape's normals point.
    const Vec d{p.px - 0.25f, p.py - 0.25f, p.pz - 0.25f};
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    n.nx = d[0] / length, n.ny = d[1] / length, n.nz = d[2] / length;
    r.AddVertex(i, p);
    r.AddNormal(i, n);
  }
  for (const auto& f : {std::array{0, 2, 1}, std::array{0, 1, 3}, std::array{0, 3, 2}, std::array{1, 2, 3}})
    r.AddTriangle(TriangleRecord(f[0], f[0], -1, f[1], f[1], -1, f[2], f[2], -1));
  return r;
}

Vec Sub(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec Cross(const Vec& a, const Vec& b) { return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}; }
float Dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// A normal through a matrix: by the inverse transpose (the cofactors, turned with the
// determinant's sign), unit length.
Vec NormalThrough(const Matrix4& m, const Vec& n) {
  const Vec r0{m[0], m[1], m[2]}, r1{m[4], m[5], m[6]}, r2{m[8], m[9], m[10]};
  const Vec c0 = Cross(r1, r2), c1 = Cross(r2, r0), c2 = Cross(r0, r1);
  const float side = Dot(r0, c0) < 0 ? -1.0f : 1.0f;
  Vec t;
  for (size_t c = 0; c < 3; ++c) t[c] = side * (n[0] * c0[c] + n[1] * c1[c] + n[2] * c2[c]);
  const float length = std::sqrt(Dot(t, t));
  return {t[0] / length, t[1] / length, t[2] / length};
}

// Every distance between two of the points, over the largest: the same for two point sets
// that differ by a turn, a uniform scale or a move (a file's own axes and unit), not for a
// sheared or squashed one.
std::vector<float> Proportions(const std::vector<Vec>& points) {
  std::vector<float> out;
  for (size_t i = 0; i < points.size(); ++i)
    for (size_t j = i + 1; j < points.size(); ++j) out.push_back(std::sqrt(Dot(Sub(points[i], points[j]), Sub(points[i], points[j]))));
  std::sort(out.begin(), out.end());
  for (float& d : out) d /= out.back();
  return out;
}

struct ReadPlacements : SavingScene {
  const fbx::Node* Top(const std::string& name) const {
    for (int i = 0; i < scene->GetRootNode()->GetChildCount(); ++i) {
      if (scene->GetRootNode()->GetChild(i)->GetName() == name) return scene->GetRootNode()->GetChild(i);
    }
    return nullptr;
  }
};

TEST_F(RoundTrip, EveryWriterKeepsEveryPointOfAnyPlacement) {
  const struct {
    const char* ending;
    int writer;
    bool normals, lights;  // lights: cameras and lights
  } formats[] = {{".fbx", -1, true, true}, {".fbx", 1, true, true}, {".3ds", -1, false, true},
                 {".dae", -1, true, true},  {".obj", -1, true, false}, {".dxf", -1, false, false}};
  Matrix4 sheared = ComposeHostMatrix(1, 1, 1, 0, 0, 45, 4, 0, 0);
  for (size_t r = 0; r < 3; ++r) sheared[r * 4 + 1] *= 3;  // then scaled (1, 3, 1) by a parent
  Matrix4 mirrored = sheared;
  for (size_t r = 0; r < 3; ++r) mirrored[r * 4 + 2] = -mirrored[r * 4 + 2];
  mirrored[14] = 6;
  const Placed placed[] = {{"Plain", ComposeHostMatrix(1, 2, 3, 30, 45, 60, -4, 2, 3)},
                           {"Sheared", sheared},
                           {"Mirrored", mirrored}};
  std::vector<MeshRecord> held;
  for (const Placed& p : placed) {
    held.push_back(Tetrahedron(p.name));
    held.back().matrix = p.matrix;
  }
  // A spot, a sun and a camera turned under an empty turned 30° and scaled (2, 0.5, 1): each
  // must aim where its sheared matrix does, from where it puts it, the camera upright as it is.
  const Matrix4 holder = ComposeHostMatrix(2, 0.5f, 1, 0, 0, 30, 1, 2, 3);
  LightRecord spot, sun;
  spot.name = "Spot", spot.type = kSpotLight;
  spot.matrix = Multiply(ComposeHostMatrix(1, 1, 1, 40, 10, 20, 0.5f, 1, 0), holder);
  sun.name = "Sun", sun.type = kDirectionalLight;
  sun.matrix = Multiply(ComposeHostMatrix(1, 1, 1, -30, 50, 0, 0.5f, 1, 0), holder);
  CameraRecord camera;
  camera.name = "Eye";
  camera.matrix = Multiply(ComposeHostMatrix(1, 1, 1, 70, 0, 40, 0, -3, 1), holder);
  const auto up = [](const Matrix4& m) {
    const Vec aim = Aim(m), y{m[4], m[5], m[6]};
    const float along = Dot(y, aim);
    const Vec across{y[0] - aim[0] * along, y[1] - aim[1] * along, y[2] - aim[2] * along};
    const float length = std::sqrt(Dot(across, across));
    return Vec{across[0] / length, across[1] / length, across[2] / length};
  };
  const auto expectNear = [](const Vec& got, const Vec& expected, float tolerance, const char* what) {
    for (size_t a = 0; a < 3; ++a) EXPECT_NEAR(got[a], expected[a], tolerance) << what << " " << a;
  };

  std::vector<Vec> heldPoints;
  for (size_t i = 0; i < held.size(); ++i)
    for (const VertexAttrib& v : held[i].vertices) heldPoints.push_back(Transform(held[i].matrix, {v.px, v.py, v.pz}));

  const kola_test::TempFolder folder("kola-placed");
  for (const auto& f : formats) {
    SCOPED_TRACE(std::string(f.ending) + " writer " + std::to_string(f.writer));
    ReadPlacements out;
    for (const MeshRecord& mesh : held) ASSERT_EQ(out.AddMesh(mesh), S_OK);
    ASSERT_EQ(out.AddLight(spot), S_OK);
    ASSERT_EQ(out.AddLight(sun), S_OK);
    ASSERT_EQ(out.AddCamera(camera), S_OK);
    // What a node transform holds is written as it stands: the record's own points.
    const fbx::Node* plain = out.Top("Plain");
    ASSERT_NE(plain, nullptr);
    auto* plainMesh = static_cast<fbx::Mesh*>(plain->GetNodeAttribute());
    for (int i = 0; i < 4; ++i) {
      const VertexAttrib v = held[0].GetVertex(i);
      const fbx::Vector4 p = plainMesh->GetControlPoints()[i];
      EXPECT_EQ(p, (fbx::Vector4{v.px, v.py, v.pz, 1.0}));
    }
    const std::string path = (folder.path() / ("placed" + std::to_string(f.writer + 1) + f.ending)).string();
    ASSERT_EQ(out.SaveWith(path, f.writer), S_OK) << out.GetLastError();

    // Our readers: each triangle's corners where the host had them, facing out, and each
    // corner's normal the held one through the matrix.
    FBXScene in;
    ASSERT_EQ(in.Load(path), S_OK) << in.GetLastError();
    in.ConvertScene();
    const auto meshes = in.GetMeshes();
    size_t triangles = 0;
    for (size_t i = 0; i < meshes.size(); ++i) {
      const Matrix4 world = World(meshes, i);
      for (const TriangleRecord& t : meshes[i].triangles) {
        ++triangles;
        Vec corners[3];
        for (int c = 0; c < 3; ++c) {
          const VertexAttrib v = meshes[i].GetVertex(t.vertex[c]);
          corners[c] = Transform(world, {v.px, v.py, v.pz});
        }
        // The held mesh and corner that each point is.
        const Placed* owner = nullptr;
        for (int c = 0; c < 3; ++c) {
          const Vec& p = corners[c];
          const auto it = std::find_if(heldPoints.begin(), heldPoints.end(),
                                       [&](const Vec& h) { return Dot(Sub(h, p), Sub(h, p)) < 1e-8f; });
          ASSERT_NE(it, heldPoints.end()) << p[0] << "," << p[1] << "," << p[2];
          const size_t k = static_cast<size_t>(it - heldPoints.begin());
          if (c == 0) owner = &placed[k / 4];
          EXPECT_EQ(owner, &placed[k / 4]) << "one triangle, one mesh";
          if (f.normals) {
            const VertexAttrib n = held[k / 4].GetNormal(static_cast<int32_t>(k % 4));
            const Vec expected = NormalThrough(owner->matrix, {n.nx, n.ny, n.nz});
            const VertexAttrib gotN = meshes[i].GetNormal(t.normal[c]);
            const Vec got = NormalThrough(world, {gotN.nx, gotN.ny, gotN.nz});
            for (size_t a = 0; a < 3; ++a) EXPECT_NEAR(got[a], expected[a], 1e-4) << owner->name << " normal";
          }
        }
        // Facing out: away from the middle of the placed tetrahedron.
        const Vec middle = Transform(owner->matrix, {0.25f, 0.25f, 0.25f});
        EXPECT_GT(Dot(Cross(Sub(corners[1], corners[0]), Sub(corners[2], corners[0])), Sub(corners[0], middle)), 0)
            << owner->name;
      }
    }
    EXPECT_EQ(triangles, 12u);
    if (f.lights) {
      const auto lights = in.GetLights();
      for (const LightRecord* light : {&spot, &sun}) {
        SCOPED_TRACE(light->name);
        const auto it = std::find_if(lights.begin(), lights.end(), [&](const LightRecord& r) { return r.name == light->name; });
        ASSERT_NE(it, lights.end());
        expectNear(Shine(it->matrix), Shine(light->matrix), 1e-5f, "shines");
        expectNear(Transform(it->matrix, {0, 0, 0}), Transform(light->matrix, {0, 0, 0}), 1e-4f, "from");
      }
      const auto cameras = in.GetCameras();
      ASSERT_EQ(cameras.size(), 1u);
      expectNear(Aim(cameras[0].matrix), Aim(camera.matrix), 1e-5f, "camera aims");
      expectNear(up(cameras[0].matrix), up(camera.matrix), 1e-5f, "camera up");
      expectNear(Transform(cameras[0].matrix, {0, 0, 0}), Transform(camera.matrix, {0, 0, 0}), 1e-4f, "camera at");
    }

    // Assimp: the same shapes, up to the file's own axes and unit, facing out.
    Assimp::Importer importer;
    const aiScene* read = importer.ReadFile(path, 0);
    ASSERT_NE(read, nullptr) << importer.GetErrorString();
    std::vector<Vec> points;
    std::vector<const aiNode*> stack{read->mRootNode};
    while (!stack.empty()) {
      const aiNode* node = stack.back();
      stack.pop_back();
      for (unsigned i = 0; i < node->mNumChildren; ++i) stack.push_back(node->mChildren[i]);
      aiMatrix4x4 world;
      for (const aiNode* n = node; n; n = n->mParent) world = n->mTransformation * world;
      for (unsigned m = 0; m < node->mNumMeshes; ++m) {
        const aiMesh& mesh = *read->mMeshes[node->mMeshes[m]];
        std::vector<Vec> own;
        float volume = 0;  // six times the signed volume: positive when the faces face out
        for (unsigned t = 0; t < mesh.mNumFaces; ++t) {
          ASSERT_EQ(mesh.mFaces[t].mNumIndices, 3u);
          Vec c[3];
          for (int k = 0; k < 3; ++k) {
            const aiVector3D p = world * mesh.mVertices[mesh.mFaces[t].mIndices[k]];
            c[k] = {p.x, p.y, p.z};
            if (std::none_of(own.begin(), own.end(), [&](const Vec& o) { return Dot(Sub(o, c[k]), Sub(o, c[k])) < 1e-6f; }))
              own.push_back(c[k]);
          }
          volume += Dot(c[0], Cross(c[1], c[2]));
        }
        EXPECT_GT(volume, 0) << node->mName.C_Str();
        points.insert(points.end(), own.begin(), own.end());
      }
    }
    ASSERT_EQ(points.size(), heldPoints.size());
    const auto expected = Proportions(heldPoints), got = Proportions(points);
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(got[i], expected[i], 1e-4) << i;
  }
}

// A scene with nothing in it is written by every writer and read back as nothing: no
// refusal, and no mesh or node made up by the reader.
struct ReadScene : SavingScene {
  int TopNodes() const { return scene->GetRootNode()->GetChildCount(); }
};

TEST_F(RoundTrip, AnEmptySceneComesBackEmpty) {
  const struct {
    const char* ending;
    int writer;
  } formats[] = {{".fbx", -1}, {".fbx", 1}, {".dae", -1}, {".3ds", -1}, {".obj", -1}, {".dxf", -1}};
  const kola_test::TempFolder folder("kola-empty");
  for (const auto& f : formats) {
    SCOPED_TRACE(std::string(f.ending) + " writer " + std::to_string(f.writer));
    const std::string path = (folder.path() / ("empty" + std::to_string(f.writer + 1) + f.ending)).string();
    SavingScene out;
    ASSERT_EQ(out.SaveWith(path, f.writer), S_OK) << out.GetLastError();

    ReadScene in;
    ASSERT_EQ(in.Load(path), S_OK) << in.GetLastError();
    EXPECT_EQ(in.TopNodes(), 0);
    in.ConvertScene();
    EXPECT_TRUE(in.Meshes().empty());
    EXPECT_TRUE(in.Cameras().empty());
    EXPECT_TRUE(in.Lights().empty());
    EXPECT_EQ(in.GetMaterialCount(), 0);
  }
}

}  // namespace
