// The COLLADA writer's output read back by Assimp (no post-processing) and by xmllint.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>

#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/material.h>
#include <assimp/scene.h>

#include "platform/fbx/formats.h"
#include "tests/fbx/writer_fixture.h"

namespace {

using namespace fbx;

// Converts degrees to radians: Assimp gives field of view and cone angles in radians, while the
// scene's properties are in degrees. For example, 70 * kDegree is about 1.2217.
constexpr double kDegree = std::numbers::pi / 180.0;

// Starting from the identity, each step left-multiplies by the next ancestor's transform, so the
// result is root * … * parent * node. That includes the root's unit and up-axis change.
aiMatrix4x4 GlobalOf(const aiNode* node) {
  aiMatrix4x4 m;
  for (; node; node = node->mParent) m = node->mTransformation * m;
  return m;
}

::testing::AssertionResult Near(const aiVector3D& actual, const aiVector3D& expected, float tolerance = 1e-5f) {
  // Compares by the length of the difference, not component by component. Returning an
  // AssertionResult lets EXPECT_TRUE print both vectors when it fails.
  if ((actual - expected).Length() < tolerance) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << ", " << actual.z << ") is not ("
                                       << expected.x << ", " << expected.y << ", " << expected.z << ")";
}

// The number in the first <tag>…</tag> of `text`; not a number when there is none.
double ElementNumber(const std::string& text, const std::string& tag) {
  // Only the first occurrence counts. The offset tag.size() + 2 skips '<', the tag and '>', so for
  // "<xmag>10</xmag>" parsing starts at index 6 and gives 10. If no number follows, strtod gives
  // 0, not NaN.
  const size_t at = text.find("<" + tag + ">");
  if (at == std::string::npos) return std::nan("");
  return std::strtod(text.c_str() + at + tag.size() + 2, nullptr);
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  // Each search restarts one past the last hit, so overlapping occurrences are counted too.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Each test gets a fresh fixture, so the importer setting and the metre unit below hold for every
// test unless the test replaces them.
struct ColladaOutput : WriterFixture {
  ColladaOutput() {
    // Assimp otherwise makes up a mesh for a file without any.
    importer.SetPropertyBool(AI_CONFIG_IMPORT_NO_SKELETON_MESHES, true);
    // The sample is in metres, so that Assimp's root carries no unit change.
    GlobalSettings settings;
    // The factor is centimetres per scene unit: 100 gives a COLLADA meter of 1, as the unit test's
    // second case checks.
    settings.unitScaleFactor = 100;
    scene->SetGlobalSettings(settings);
  }

  // Every call writes to and reads from the same file name, so a later call replaces the earlier
  // output. A failed write or read is recorded as a non-fatal failure and may return nullptr, so
  // callers assert on the pointer.
  const aiScene* WriteAndRead(const std::string& name = "out.dae") {
    Failure failure;
    EXPECT_TRUE(MakeColladaWriter()->Write(*scene, File(name), IOSettings::Instance(), failure)) << failure.reason;
    const aiScene* read = importer.ReadFile(File(name), 0);
    EXPECT_NE(read, nullptr) << importer.GetErrorString();
    return read;
  }

  // A quad with the sample's textured Phong material and a triangle with its Lambert one,
  // in one mesh with uvs by control point.
  Node* AddTwoMaterialMesh(Node* under, const std::string& name) {
    // Control points 0–3 form the quad, and the triangle {1, 4, 2} shares two of them.
    Mesh* mesh = MakeMesh(name, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}}, {{0, 1, 2, 3}, {1, 4, 2}});
    auto materials = std::make_unique<MaterialElement>();
    // One material index per polygon: the quad gets material 0 and the triangle gets material 1.
    materials->mapping = MappingMode::kByPolygon;
    materials->reference = ReferenceMode::kIndexToDirect;
    materials->index = {0, 1};
    mesh->GetLayer(0)->SetMaterials(std::move(materials));
    auto uvs = std::make_unique<UVElement>();
    // Each uv equals its control point's x and y, so point 4 has uv (2, 0), which the first test
    // reads back.
    uvs->direct = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {2, 0}};
    mesh->GetLayer(0)->SetUVs(std::move(uvs));
    Node* node = AddNode(under, name, mesh);
    // The texture path contains a space, which the writer must keep when turning the path into a
    // URI.
    AddSampleMaterials(node, "textures/old brick.png");
    return node;
  }

  // The importer owns the scene that ReadFile returns. Pointers from WriteAndRead stay valid until
  // the next read or the end of the test.
  Assimp::Importer importer;
};

TEST_F(ColladaOutput, KeepsAMeshWithTwoMaterialsAsOneNodeWithItsColourAndTexture) {
  AddTwoMaterialMesh(scene->GetRootNode(), "Wall");
  const aiScene* read = WriteAndRead();
  ASSERT_NE(read, nullptr);
  // Exactly one <geometry> element shows that the mesh is written once, even though it has two
  // materials.
  EXPECT_EQ(Count(Read(File("out.dae")), "<geometry "), 1u);

  // Assimp splits a geometry by material, but both parts stay under the one node.
  ASSERT_EQ(read->mRootNode->mNumChildren, 1u);
  const aiNode* wall = read->mRootNode->mChildren[0];
  EXPECT_STREQ(wall->mName.C_Str(), "Wall");
  EXPECT_EQ(wall->mNumChildren, 0u);
  ASSERT_EQ(wall->mNumMeshes, 2u);
  ASSERT_EQ(read->mNumMeshes, 2u);
  const aiMesh* quadPart = read->mMeshes[wall->mMeshes[0]];
  const aiMesh* trianglePart = read->mMeshes[wall->mMeshes[1]];
  ASSERT_EQ(quadPart->mNumFaces, 1u);
  // Flags 0 mean Assimp does no triangulation, so the quad still has four indices.
  EXPECT_EQ(quadPart->mFaces[0].mNumIndices, 4u) << "polygons stay as they are";
  ASSERT_EQ(trianglePart->mNumFaces, 1u);
  EXPECT_EQ(trianglePart->mFaces[0].mNumIndices, 3u);
  ASSERT_TRUE(trianglePart->HasTextureCoords(0));
  // Corner 1 of the triangle {1, 4, 2} is control point 4, whose uv is (2, 0). Assimp stores it as
  // a 3D vector with z equal to 0.
  EXPECT_TRUE(Near(trianglePart->mTextureCoords[0][1], {2, 0, 0}));

  const aiMaterial* brick = read->mMaterials[quadPart->mMaterialIndex];
  const aiMaterial* plain = read->mMaterials[trianglePart->mMaterialIndex];
  aiString name, texture;
  brick->Get(AI_MATKEY_NAME, name);
  EXPECT_STREQ(name.C_Str(), "Brick");
  ASSERT_EQ(brick->GetTexture(aiTextureType_DIFFUSE, 0, &texture), aiReturn_SUCCESS);
  EXPECT_STREQ(texture.C_Str(), "textures/old brick.png") << "a space in a file name survives the URI";
  plain->Get(AI_MATKEY_NAME, name);
  EXPECT_STREQ(name.C_Str(), "Plain");
  aiColor3D color;
  ASSERT_EQ(plain->Get(AI_MATKEY_COLOR_DIFFUSE, color), aiReturn_SUCCESS);
  EXPECT_EQ(color, aiColor3D(0.1f, 0.5f, 0.9f));
  EXPECT_EQ(plain->GetTextureCount(aiTextureType_DIFFUSE), 0u);
}

TEST_F(ColladaOutput, WritesPerspectiveAndOrthographicCameras) {
  struct Case {
    const char* name;
    int32_t projection;
    double fov;
  } cases[] = {{"Wide", 0, 70}, {"Plan", 1, 90}};
  for (const Case& c : cases) {
    auto* camera = scene->Create<Camera>(c.name);
    camera->SetProperty("Position", Double3{0, 10, 0});
    camera->SetProperty("InterestPosition", Double3{0, 0, 0});
    // The camera sits at (0, 10, 0) looking at the origin, so it aims down -y. An up vector of -z
    // is square to that aim.
    camera->SetProperty("UpVector", Double3{0, 0, -1});
    camera->SetProperty("FieldOfView", c.fov);
    camera->SetProperty("NearPlane", 0.5);
    camera->SetProperty("FarPlane", 900.0);
    camera->SetProperty("CameraProjectionType", c.projection);
    AddNode(scene->GetRootNode(), c.name, camera);
  }
  const aiScene* read = WriteAndRead();
  ASSERT_NE(read, nullptr);
  const std::string text = Read(File("out.dae"));
  EXPECT_EQ(Count(text, "<perspective>"), 1u);
  EXPECT_EQ(Count(text, "<orthographic>"), 1u);
  // Half the width seen at the point of interest: 10 away, 90° across.
  EXPECT_NEAR(ElementNumber(text, "xmag"), 10, 1e-9);

  ASSERT_EQ(read->mNumCameras, 2u);
  for (unsigned i = 0; i < read->mNumCameras; ++i) {
    const aiCamera& camera = *read->mCameras[i];
    const std::string name = camera.mName.C_Str();
    SCOPED_TRACE(name);
    EXPECT_FLOAT_EQ(camera.mClipPlaneNear, 0.5f);
    EXPECT_FLOAT_EQ(camera.mClipPlaneFar, 900);
    // Assimp 5.2 reads <xmag> into the same field as <xfov>, in degrees.
    EXPECT_NEAR(camera.mHorizontalFOV, (name == "Wide" ? 70 : 10) * kDegree, 1e-5);
    const aiNode* node = read->mRootNode->FindNode(name.c_str());
    ASSERT_NE(node, nullptr);
    const aiMatrix4x4 world = GlobalOf(node);
    // Assimp gives the camera's position, aim and up in the node's space. The directions use only
    // the 3x3 part, so translation is left out, and normalising removes any scale.
    EXPECT_TRUE(Near(world * camera.mPosition, {0, 10, 0}));
    EXPECT_TRUE(Near((aiMatrix3x3(world) * camera.mLookAt).Normalize(), {0, -1, 0}));
    EXPECT_TRUE(Near((aiMatrix3x3(world) * camera.mUp).Normalize(), {0, 0, -1}));
  }
}

TEST_F(ColladaOutput, WritesLightsWithTheirColourConeAndFiniteFalloff) {
  struct Case {
    const char* name;
    int32_t type;
    aiLightSourceType expected;
    // With an intensity of 100 the colour passes through unchanged. Otherwise it is scaled by
    // intensity / 100: for Sun, 250 gives (0.5, 1.0, 1.5).
    double intensity;  // COLLADA has none: the colour carries it
  } cases[] = {{"Bulb", 0, aiLightSource_POINT, 100},
               {"Sun", 1, aiLightSource_DIRECTIONAL, 250},
               {"Spot", 2, aiLightSource_SPOT, 100},
               {"Panel", 3, aiLightSource_POINT, 50}};
  for (const Case& c : cases) {
    auto* light = scene->Create<Light>(c.name);
    light->SetProperty("LightType", c.type);
    light->SetProperty("Color", Double3{0.2, 0.4, 0.6});
    light->SetProperty("Intensity", c.intensity);
    // Every light gets a cone angle, but only the spot's angle is checked.
    light->SetProperty("Cone angle", 40.0);
    Node* node = AddNode(scene->GetRootNode(), c.name, light);
    node->SetProperty("Lcl Translation", Double3{1, 2, 3});
    node->SetProperty("Lcl Rotation", Double3{0, 0, 90});
    // A node under the light stays where it was.
    AddNode(node, std::string(c.name) + "Child")->SetProperty("Lcl Translation", Double3{0, 5, 0});
  }
  const aiScene* read = WriteAndRead();
  ASSERT_NE(read, nullptr);
  const std::string text = Read(File("out.dae"));
  // A single zero falloff exponent is expected in the whole file. The search for "inf" checks that
  // no infinite value is printed anywhere.
  EXPECT_EQ(Count(text, "<falloff_exponent>0</falloff_exponent>"), 1u) << "a finite exponent";
  EXPECT_EQ(text.find("inf"), std::string::npos);

  ASSERT_EQ(read->mNumLights, 4u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const aiLight* light = nullptr;
    for (unsigned i = 0; i < read->mNumLights; ++i) {
      // Lights are found by name. If two lights shared a name, the last one would be picked.
      if (std::string(read->mLights[i]->mName.C_Str()) == c.name) light = read->mLights[i];
    }
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->mType, c.expected);
    // The scale expected on the colour, as described above for the intensity field.
    const float k = static_cast<float>(c.intensity / 100);
    EXPECT_TRUE(Near(aiVector3D(light->mColorDiffuse.r, light->mColorDiffuse.g, light->mColorDiffuse.b),
                     aiVector3D(0.2f, 0.4f, 0.6f) * k));
    if (c.type == 2) {
      // "Cone angle" is the full cone, as falloff_angle and aiLight's cone angles are.
      EXPECT_NEAR(light->mAngleInnerCone, 40 * kDegree, 1e-5);
      EXPECT_NEAR(light->mAngleOuterCone, 40 * kDegree, 1e-5);
    }
    // A constant of 1 with no linear or quadratic term means the light does not fade with
    // distance. The directional light is skipped because it has no position to fade from.
    if (c.type != 1) {
      EXPECT_FLOAT_EQ(light->mAttenuationConstant, 1);
      EXPECT_FLOAT_EQ(light->mAttenuationLinear, 0);
      EXPECT_FLOAT_EQ(light->mAttenuationQuadratic, 0);
    }
    const aiNode* node = read->mRootNode->FindNode(c.name);
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(Near(GlobalOf(node) * light->mPosition, {1, 2, 3}));
    // Our lights shine down their node's -y: turned 90° about z, that is world +x.
    if (c.type != 0 && c.type != 3) {
      EXPECT_TRUE(Near((aiMatrix3x3(GlobalOf(node)) * light->mDirection).Normalize(), {1, 0, 0}));
    }
    const aiNode* child = read->mRootNode->FindNode((std::string(c.name) + "Child").c_str());
    ASSERT_NE(child, nullptr);
    EXPECT_TRUE(Near(GlobalOf(child) * aiVector3D(0, 0, 0), {-4, 2, 3}));
  }
}

TEST_F(ColladaOutput, StatesTheScenesUnitAndUpAxis) {
  // Assimp 5.2 applies both to the root's transform: the up axis onto +y, scaled to metres.
  struct Case {
    double unitScaleFactor;
    int32_t upAxis;
    const char* upAxisText;
    aiVector3D up;
    // The expected meter is unitScaleFactor / 100: 1 gives 0.01, 100 gives 1, and 2.54 gives
    // 0.0254.
    float meter;
  } cases[] = {{1, 1, "Y_UP", {0, 1, 0}, 0.01f},
               {100, 2, "Z_UP", {0, 0, 1}, 1},
               {2.54, 0, "X_UP", {1, 0, 0}, 0.0254f},
               // A unit that is no positive number counts as centimetres, as every reader takes it.
               {std::numeric_limits<double>::quiet_NaN(), 1, "Y_UP", {0, 1, 0}, 0.01f},
               {-100, 1, "Y_UP", {0, 1, 0}, 0.01f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.upAxisText) + ", unit " + std::to_string(c.unitScaleFactor));
    GlobalSettings settings;
    settings.unitScaleFactor = c.unitScaleFactor;
    settings.upAxis = c.upAxis;
    // The same fixture scene is written again on each pass, with its settings replaced.
    scene->SetGlobalSettings(settings);
    const aiScene* read = WriteAndRead();
    ASSERT_NE(read, nullptr);
    EXPECT_NE(Read(File("out.dae")).find("<up_axis>" + std::string(c.upAxisText) + "</up_axis>"), std::string::npos);
    const aiMatrix4x4& root = read->mRootNode->mTransformation;
    // The root transform should send the stated up axis to +y, scaled to metres. For example, with
    // Z_UP and a meter of 1, (0, 0, 1) maps to (0, 1, 0).
    EXPECT_TRUE(Near(root * c.up, {0, c.meter, 0}, 1e-7f));
    const std::string text = Read(File("out.dae"));
    const size_t meter = text.find(" meter=\"");
    ASSERT_NE(meter, std::string::npos);
    // The offset 8 skips the eight characters of ` meter="`.
    EXPECT_NEAR(std::strtod(text.c_str() + meter + 8, nullptr), c.meter, 1e-9);
  }
}

TEST_F(ColladaOutput, WritesWellFormedXmlWhateverTheNames) {
  // If the shell cannot find xmllint, the command exits non-zero and the test is skipped.
  if (std::system("command -v xmllint >/dev/null 2>&1") != 0) GTEST_SKIP() << "xmllint is not installed";
  // Markup characters, a control character, malformed UTF-8, non-ASCII text and a name
  // starting with a digit; two nodes of the same name.
  const std::vector<std::string> names = {"A<&>\"'B", "tab\there\x01", "bad\xC3(utf8\xFF", "Gr\xC3\xBC\xC3\x9F" "e",
                                          "9lives", "9lives"};
  // Each name gets its own node holding the two-material mesh, and both "9lives" entries are added
  // as separate nodes.
  for (const std::string& name : names) AddTwoMaterialMesh(scene->GetRootNode(), name);
  auto* camera = scene->Create<Camera>("C");
  AddNode(scene->GetRootNode(), "Cam <1>", camera);
  auto* light = scene->Create<Light>("L");
  light->SetProperty("LightType", int32_t{2});
  AddNode(scene->GetRootNode(), "Spot & co", light);
  const aiScene* read = WriteAndRead();
  ASSERT_NE(read, nullptr);
  // The root should have eight children: six mesh nodes, the camera node and the light node.
  EXPECT_EQ(read->mRootNode->mNumChildren, names.size() + 2);
  // xmllint exits non-zero when the document is not well-formed. The path is single-quoted so the
  // shell passes it as one argument.
  const std::string command = "xmllint --noout '" + File("out.dae") + "' 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << Read(File("out.dae"));

  // The names, as a reader that goes by them sees them.
  Assimp::Importer byName;
  // This setting makes Assimp name nodes after COLLADA's name attribute, so the original names can
  // be looked up.
  byName.SetPropertyBool(AI_CONFIG_IMPORT_COLLADA_USE_COLLADA_NAMES, true);
  const aiScene* named = byName.ReadFile(File("out.dae"), 0);
  ASSERT_NE(named, nullptr) << byName.GetErrorString();
  EXPECT_NE(named->mRootNode->FindNode("A<&>\"'B"), nullptr);
  EXPECT_NE(named->mRootNode->FindNode("Gr\xC3\xBC\xC3\x9F" "e"), nullptr);
  EXPECT_NE(named->mRootNode->FindNode("Cam <1>"), nullptr);
  // The second "9lives" is expected back as "9lives_2", so the two namesakes stay distinct.
  EXPECT_NE(named->mRootNode->FindNode("9lives_2"), nullptr) << "namesakes are told apart";
}

TEST_F(ColladaOutput, RefusesValuesThatAreNotNumbersWithoutWritingAFile) {
  const double nan = std::nan("");
  struct Case {
    const char* owner;
    // The lambdas below capture nothing, so they convert to this plain function pointer. Each one
    // puts the NaN in a different place: a light colour, a camera far plane, a node translation,
    // or a material's shininess.
    void (*spoil)(Scene& scene, Node& root, double nan);
  } cases[] = {
      {"Lamp",
       [](Scene& s, Node& root, double bad) {
         auto* light = s.Create<Light>("LampAttr");
         light->SetProperty("Color", Double3{bad, 0, 0});
         Node* node = s.Create<Node>("Lamp");
         root.AddChild(node);
         node->SetNodeAttribute(light);
       }},
      {"Eye",
       [](Scene& s, Node& root, double bad) {
         auto* camera = s.Create<Camera>("EyeAttr");
         camera->SetProperty("FarPlane", bad);
         Node* node = s.Create<Node>("Eye");
         root.AddChild(node);
         node->SetNodeAttribute(camera);
       }},
      {"Moved",
       [](Scene& s, Node& root, double bad) {
         Node* node = s.Create<Node>("Moved");
         root.AddChild(node);
         node->SetProperty("Lcl Translation", Double3{0, bad, 0});
       }},
      {"Glossy",
       [](Scene& s, Node& root, double bad) {
         Node* node = s.Create<Node>("Holder");
         root.AddChild(node);
         Mesh* mesh = s.Create<Mesh>("Tri");
         mesh->InitControlPoints(3);
         mesh->SetControlPointAt({1, 0, 0, 1}, 1);
         mesh->SetControlPointAt({0, 1, 0, 1}, 2);
         mesh->BeginPolygon();
         for (int i = 0; i < 3; ++i) mesh->AddPolygon(i);
         mesh->EndPolygon();
         node->SetNodeAttribute(mesh);
         auto* material = s.Create<SurfacePhong>("Glossy");
         material->SetProperty("ShininessExponent", bad);
         // The failure reason must name the material "Glossy", not its node "Holder".
         node->AddMaterial(material);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.owner);
    // Each case builds its own scene, so the NaN from one case cannot reach the next.
    Scene* own = Scene::Create(manager, "");
    c.spoil(*own, *own->GetRootNode(), nan);
    Failure failure;
    EXPECT_FALSE(MakeColladaWriter()->Write(*own, File("bad.dae"), IOSettings::Instance(), failure));
    EXPECT_NE(failure.reason.find(c.owner), std::string::npos) << failure.reason;
    // An empty listing shows that a refused write leaves no file behind.
    EXPECT_TRUE(Listing().empty());
    // The checks above are EXPECTs, not ASSERTs, so this line is reached even when one of them
    // fails.
    own->Destroy();
  }
}

}  // namespace
