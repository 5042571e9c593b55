/*
 * Tests every scene writer by building a scene through WriterFixture, writing it into the test's
 * own folder and reading it back, mostly with Assimp and in some tests with the project's own
 * SceneReader. FacesOf flattens what Assimp read into world-space Face records, and FaceAt,
 * Corner, Near and MaterialNamed pick out and compare single polygons, corners and materials, so
 * checks do not depend on how a reader orders or splits meshes. The kEveryWriter and kWriters
 * tables drive the checks that must hold for several formats: the same bytes on a repeated write,
 * failing without touching earlier files, layer indices past their arrays, opacity, per-polygon
 * materials, layered textures and long names. The header test sets its option on the shared
 * IOSettings instance back to empty before asserting, so later writes through that instance see no
 * header.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <numbers>

#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/material.h>
#include <assimp/scene.h>

#include "platform/fbx/formats.h"
#include "platform/fbx/io.h"
#include "platform/fbx/transform.h"
#include "tests/fbx/writer_fixture.h"
#include "tests/support/scene_reader.h"

namespace {

using namespace fbx;
namespace fs = std::filesystem;

// Degrees to radians, for comparing against Assimp's angles, which it gives in radians.
constexpr double kDegree = std::numbers::pi / 180.0;
// Absolute tolerance per component in Near, and the distance within which FaceAt matches a face's
// first corner.
constexpr float kTolerance = 1e-5f;
// The four comment lines the OBJ writer opens a file with when no header option is set; tests
// compare a file's first bytes against it, or cut it off to compare the rest.
constexpr std::string_view kObjHeader = "# \n# Wavefront OBJ file\n# Created with Kaydara FBX\n# \n";

// One polygon as Assimp read it back: world-space corners, normals and uvs, and where it came from.
struct Face {
  // One entry per corner, in the face's own order; normals and uvs stay empty when the mesh has
  // none, so their sizes can differ from that of positions.
  std::vector<aiVector3D> positions, normals, uvs;
  // Names of the mesh's material and of the node holding the mesh, as Assimp reports them.
  std::string material, node;
};

// Multiplies each parent's matrix on the left while walking up to the root, so the result maps the
// node's local space to world space; a null node gives the default, identity, matrix.
aiMatrix4x4 GlobalOf(const aiNode* node) {
  aiMatrix4x4 m;
  for (; node; node = node->mParent) m = node->mTransformation * m;
  return m;
}

// Walks every node with an explicit stack, so faces come out in no particular file order, and
// emits one Face per polygon of each mesh on a node, corners in world space.
std::vector<Face> FacesOf(const aiScene& scene) {
  std::vector<Face> out;
  std::vector<const aiNode*> stack{scene.mRootNode};
  while (!stack.empty()) {
    const aiNode* node = stack.back();
    stack.pop_back();
    for (unsigned i = 0; i < node->mNumChildren; ++i) stack.push_back(node->mChildren[i]);
    // Recomputed from the node's whole chain of parents rather than carried down the walk.
    const aiMatrix4x4 world = GlobalOf(node);
    // Normals go through the inverse transpose of the upper 3x3 so that non-uniform scaling, such
    // as the sample child's (1, 2, 3), keeps them perpendicular to the surface; the 3x3 conversion
    // drops the translation.
    const aiMatrix3x3 normalMatrix = aiMatrix3x3(world).Inverse().Transpose();
    for (unsigned i = 0; i < node->mNumMeshes; ++i) {
      const aiMesh* mesh = scene.mMeshes[node->mMeshes[i]];
      aiString material;
      // Each Assimp mesh has a single material index, so every face of the mesh gets this one
      // name.
      scene.mMaterials[mesh->mMaterialIndex]->Get(AI_MATKEY_NAME, material);
      for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
        Face face{{}, {}, {}, material.C_Str(), node->mName.C_Str()};
        for (unsigned k = 0; k < mesh->mFaces[f].mNumIndices; ++k) {
          const unsigned v = mesh->mFaces[f].mIndices[k];
          face.positions.push_back(world * mesh->mVertices[v]);
          // Normalised after the transform, since the inverse transpose of a scaled matrix changes
          // a normal's length.
          if (mesh->HasNormals()) face.normals.push_back((normalMatrix * mesh->mNormals[v]).Normalize());
          // Only the first uv channel is read.
          if (mesh->HasTextureCoords(0)) face.uvs.push_back(mesh->mTextureCoords[0][v]);
        }
        out.push_back(std::move(face));
      }
    }
  }
  return out;
}

// One corner's value; not a number when the face has none there, so that checks fail.
aiVector3D Corner(const std::vector<aiVector3D>& values, size_t corner) {
  // A missing corner becomes NaN, which compares unequal to everything, so Near fails instead of
  // the access running past the vector.
  const float none = std::nanf("");
  return corner < values.size() ? values[corner] : aiVector3D(none, none, none);
}

// The face whose first corner is at `corner`; null when there is none.
const Face* FaceAt(const std::vector<Face>& faces, const aiVector3D& corner) {
  // Linear search for the first face whose first corner lies within kTolerance of `corner`,
  // skipping faces without positions; a writer that starts a polygon at another corner makes this
  // return null.
  for (const Face& f : faces) {
    if (!f.positions.empty() && (f.positions[0] - corner).Length() < kTolerance) return &f;
  }
  return nullptr;
}

// Exact comparison with AI_MATKEY_NAME; the first match wins and null means no material has that
// name.
const aiMaterial* MaterialNamed(const aiScene& scene, const std::string& name) {
  for (unsigned i = 0; i < scene.mNumMaterials; ++i) {
    aiString n;
    scene.mMaterials[i]->Get(AI_MATKEY_NAME, n);
    if (name == n.C_Str()) return scene.mMaterials[i];
  }
  return nullptr;
}

::testing::AssertionResult Near(const aiVector3D& actual, double x, double y, double z) {
  // Each component must differ by strictly less than kTolerance; a NaN component, as Corner gives
  // for a missing corner, always fails because every comparison with it is false.
  if (std::abs(actual.x - x) < kTolerance && std::abs(actual.y - y) < kTolerance &&
      std::abs(actual.z - z) < kTolerance) {
    return ::testing::AssertionSuccess();
  }
  // The message shows both vectors, so a failing check logs the values actually read back.
  return ::testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << ", " << actual.z << ") is not (" << x
                                       << ", " << y << ", " << z << ")";
}
::testing::AssertionResult Near(const aiVector3D& actual, const aiVector3D& expected) {
  // The same check against a computed vector, such as one from ChildWorld or ChildNormal.
  return Near(actual, expected.x, expected.y, expected.z);
}

// Every writer, each with the sample scene its own tests write and that scene's frame.
struct EveryWriter {
  // Label given to SCOPED_TRACE so a failure names the writer.
  const char* name;
  // Makes a fresh writer for the format.
  std::unique_ptr<Writer> (*make)();
  // File name inside the test's folder.
  const char* file;
  // The sample variant BuildSampleFor builds: FBX takes kLayers, DXF and 3DS kTriangles.
  Sample sample;
  // Given to the scene before it is built: Metres() for OBJ and COLLADA, ZUpFrame() for the
  // formats that store triangles.
  GlobalSettings frame;
  const char* library;  // the file written beside it, if any
  bool dated;           // the file has a place for the day it was written, as text
  const char* kept;     // the bytes written once and kept under tests/data/writers, if any
};
// A unit scale factor of 100, the frame SceneWriter::BuildSample also sets and calls metres.
GlobalSettings Metres() {
  GlobalSettings settings;
  settings.unitScaleFactor = 100;
  return settings;
}
// One entry per writer; the loops over it trace each entry, so each format reports separately.
// Both FBX writers use out.fbx; each iteration rebuilds the scene, and the failure test removes
// its files before the next writer.
const EveryWriter kEveryWriter[] = {
    {"obj", MakeObjWriter, "out.obj", Sample::kPolygons, Metres(), "out.mtl", true, "sample.obj"},
    {"collada", MakeColladaWriter, "out.dae", Sample::kPolygons, Metres(), nullptr, true, "sample.dae"},
    {"fbx binary", MakeFbxBinaryWriter, "out.fbx", Sample::kLayers, GlobalSettings{}, nullptr, true, nullptr},
    {"fbx ascii", MakeFbxAsciiWriter, "out.fbx", Sample::kLayers, GlobalSettings{}, nullptr, true, nullptr},
    {"dxf", MakeDxfWriter, "out.dxf", Sample::kTriangles, ZUpFrame(), nullptr, false, nullptr},
    {"3ds", Make3dsWriter, "out.3ds", Sample::kTriangles, ZUpFrame(), nullptr, false, nullptr},
};

// WriterFixture's scene and folder, plus an Assimp importer and the project's own SceneReader
// built on the fixture's manager.
struct SceneWriter : WriterFixture {
  SceneWriter() {
    // Assimp otherwise makes up a mesh for a file without any.
    importer.SetPropertyBool(AI_CONFIG_IMPORT_NO_SKELETON_MESHES, true);
  }

  // The sample in metres, so that a COLLADA reader's root carries no unit change.
  void BuildSample() {
    // Set before the sample is built, so the written files carry this frame.
    GlobalSettings settings;
    settings.unitScaleFactor = 100;
    scene->SetGlobalSettings(settings);
    // Qualified because this parameterless BuildSample hides the base class overload that takes a
    // Sample.
    WriterFixture::BuildSample(Sample::kPolygons);
  }

  // Writes with `writer` and reads the file back with Assimp, without post-processing.
  const aiScene* WriteAndRead(Writer& writer, const std::string& path) {
    // Filled in by the writer; its reason is printed only when Write returns false.
    Failure failure;
    // Uses the shared IOSettings::Instance(), so an option a test has set there applies to this
    // write.
    EXPECT_TRUE(writer.Write(*scene, path, IOSettings::Instance(), failure)) << failure.reason;
    // Flags 0 means no post-processing: polygons keep their corner count, so the quad reads back
    // with four corners, and the normals are the file's own.
    const aiScene* read = importer.ReadFile(path, 0);
    // EXPECT rather than ASSERT, since gtest's ASSERT cannot be used in a function that returns a
    // value; callers assert on the returned pointer.
    EXPECT_NE(read, nullptr) << importer.GetErrorString();
    return read;
  }

  // The scene anew, holding `w`'s sample in its frame.
  void BuildSampleFor(const EveryWriter& w) {
    // Destroys the current scene before making the new one, so nothing from an earlier writer's
    // sample carries over; the fixture's destructor later destroys the replacement.
    scene->Destroy();
    scene = Scene::Create(manager, "");
    // Frame set before building, as BuildSample does for the metres frame.
    scene->SetGlobalSettings(w.frame);
    WriterFixture::BuildSample(w.sample);
  }
  // Writes with `writer` under default settings; false, with the reason, when it fails.
  bool Write(Writer& writer, const std::string& path, std::string& reason) {
    Failure failure;
    // A fresh default IOSettings, unlike WriteAndRead, so options on the shared instance do not
    // reach these writes.
    const bool written = writer.Write(*scene, path, IOSettings(), failure);
    // Copied whether or not the write succeeded; callers print it only on failure.
    reason = failure.reason;
    return written;
  }

  // Owns the scene it last read until the next ReadFile or its own destruction, so a pointer from
  // WriteAndRead is good only until the next call.
  Assimp::Importer importer;
  // The project's reader, for tests that check what it makes of a written file.
  kola_test::SceneReader reader{manager};
};

using ObjWriter = SceneWriter;
using ColladaWriter = SceneWriter;
using SceneWriters = SceneWriter;

// The child's corner (x, y, 0) in world space: scaled, turned 90° about z, moved up by 1
// and then with the parent.
aiVector3D ChildWorld(double x, double y) {
  // Scaling by (1, 2, 3) gives (x, 2y, 0), the 90° turn about z gives (-2y, x, 0), the move up
  // gives (-2y, x, 1) and the parent's (1, 2, 3) gives (1 - 2y, 2 + x, 4). For example the corner
  // (1, 0) lands at (1, 3, 4).
  return aiVector3D(static_cast<float>(1 - 2 * y), static_cast<float>(2 + x), 4);
}

// The child's normal (0, 0.6, 0.8) through the inverse transpose of its scaling, turned 90° about z.
aiVector3D ChildNormal() {
  // The inverse transpose of a scaling by (1, 2, 3) divides each component by its scale: (0, 0.6,
  // 0.8) becomes (0, 0.3, 0.2667).
  const aiVector3D scaled(0, 0.6f / 2, 0.8f / 3);
  // A 90° turn about z maps (x, y, z) to (-y, x, z), giving (-0.3, 0, 0.2667) before normalising;
  // the parent's translation does not move a normal.
  return aiVector3D(-scaled.y, scaled.x, scaled.z).Normalize();
}

// Checks OBJ as Assimp reads it: one file and its material library, every mesh in world space, and
// each material's colours, opacity, shininess and diffuse texture.
TEST_F(ObjWriter, WritesEveryMeshInWorldSpaceWithItsNormalsUvsAndMaterials) {
  BuildSample();
  auto writer = MakeObjWriter();
  EXPECT_EQ(writer->Description(), "Alias OBJ (*.obj)");
  EXPECT_FALSE(writer->IsFbx());
  const aiScene* read = WriteAndRead(*writer, File("sample.obj"));
  ASSERT_NE(read, nullptr);
  // The fixed header, then a library line naming the library after the OBJ file itself.
  const std::string opening = std::string(kObjHeader) + "mtllib sample.mtl\n";
  EXPECT_EQ(Read(File("sample.obj")).substr(0, opening.size()), opening);
  // Exactly the two files, so the writer leaves nothing temporary behind.
  EXPECT_EQ(Listing(), (std::vector<std::string>{"sample.mtl", "sample.obj"}));

  const std::vector<Face> faces = FacesOf(*read);
  // The parent's quad and triangle and the child's triangle.
  ASSERT_EQ(faces.size(), 3u);
  // The quad's first corner (0, 0, 0) moved by the parent's (1, 2, 3).
  const Face* quad = FaceAt(faces, {1, 2, 3});
  ASSERT_NE(quad, nullptr);
  ASSERT_EQ(quad->positions.size(), 4u);
  // Corner (1, 1, 0) plus (1, 2, 3).
  EXPECT_TRUE(Near(Corner(quad->positions, 2), 2, 3, 3));
  // The quad's third corner takes uv index 2, which is (1, 1).
  EXPECT_TRUE(Near(Corner(quad->uvs, 2), 1, 1, 0));
  // Normals by polygon: the quad's index 0 gives (0, 0, 1) at every corner.
  EXPECT_TRUE(Near(Corner(quad->normals, 3), 0, 0, 1));
  EXPECT_EQ(quad->material, "Brick");

  // The triangle starts at control point 1, (1, 0, 0), which the parent moves to (2, 2, 3).
  const Face* triangle = FaceAt(faces, {2, 2, 3});
  ASSERT_NE(triangle, nullptr);
  ASSERT_EQ(triangle->positions.size(), 3u);
  // Its second corner is control point 4, (2, 0, 0).
  EXPECT_TRUE(Near(Corner(triangle->positions, 1), 3, 2, 3));
  // The triangle's second corner takes uv index 4, (0.5, 0.25).
  EXPECT_TRUE(Near(Corner(triangle->uvs, 1), 0.5, 0.25, 0));
  // Polygon normal index 1 is (0, 0.6, 0.8); in this variant the parent is only moved, so the
  // normal is unchanged.
  EXPECT_TRUE(Near(Corner(triangle->normals, 0), 0, 0.6, 0.8));
  // Materials by polygon: the triangle takes index 1, "Plain".
  EXPECT_EQ(triangle->material, "Plain");

  // The child has normals but no uvs: its face is written "v//vn".
  const Face* childFace = FaceAt(faces, ChildWorld(0, 0));
  ASSERT_NE(childFace, nullptr);
  EXPECT_TRUE(Near(Corner(childFace->positions, 1), ChildWorld(1, 0)));
  EXPECT_TRUE(Near(Corner(childFace->positions, 2), ChildWorld(0, 1)));
  EXPECT_TRUE(childFace->uvs.empty());
  EXPECT_TRUE(Near(Corner(childFace->normals, 0), ChildNormal()));
  // The child's Lambert is also named "Brick", so the library must hold two entries with distinct
  // names.
  EXPECT_EQ(childFace->material, "Brick_2") << "namesakes get told apart";

  const aiMaterial* brick = MaterialNamed(*read, "Brick");
  ASSERT_NE(brick, nullptr);
  aiColor3D color;
  brick->Get(AI_MATKEY_COLOR_DIFFUSE, color);
  EXPECT_EQ(color, aiColor3D(0.7f, 0.3f, 0.2f));
  brick->Get(AI_MATKEY_COLOR_SPECULAR, color);
  EXPECT_EQ(color, aiColor3D(0.5f, 0.4f, 0.3f));
  float value = 0;
  // The transparency factor of 0.25 reads back as an opacity of 1 - 0.25.
  brick->Get(AI_MATKEY_OPACITY, value);
  EXPECT_FLOAT_EQ(value, 0.75f);
  brick->Get(AI_MATKEY_SHININESS, value);
  EXPECT_FLOAT_EQ(value, 32.0f);
  aiString texture;
  ASSERT_EQ(brick->GetTexture(aiTextureType_DIFFUSE, 0, &texture), aiReturn_SUCCESS);
  EXPECT_STREQ(texture.C_Str(), "brick.png");
  const aiMaterial* plain = MaterialNamed(*read, "Plain");
  ASSERT_NE(plain, nullptr);
  plain->Get(AI_MATKEY_COLOR_DIFFUSE, color);
  EXPECT_EQ(color, aiColor3D(0.1f, 0.5f, 0.9f));
  // The Lambert has no texture, so no diffuse map is expected for it.
  EXPECT_EQ(plain->GetTextureCount(aiTextureType_DIFFUSE), 0u);
}

// Covers an empty scene and then a single bare mesh, each round rewriting plain.obj: neither gives
// a material library.
TEST_F(ObjWriter, WritesNoMaterialLibraryWhenNoMeshHasMaterials) {
  // An empty scene, and a mesh without materials, uvs or normals.
  for (const bool withMesh : {false, true}) {
    // Added on the second round only; the first writes a scene with nothing under the root.
    if (withMesh) AddNode(scene->GetRootNode(), "Box", MakeMesh("Box", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}));
    auto writer = MakeObjWriter();
    Failure failure;
    ASSERT_TRUE(writer->Write(*scene, File("plain.obj"), IOSettings::Instance(), failure)) << failure.reason;
    const std::string text = Read(File("plain.obj"));
    EXPECT_EQ(text.substr(0, kObjHeader.size()), kObjHeader);
    EXPECT_EQ(text.find("mtllib"), std::string::npos);
    EXPECT_EQ(text.find("usemtl"), std::string::npos);
    // The library is not created at all, not merely left unreferenced.
    EXPECT_EQ(Listing(), std::vector<std::string>{"plain.obj"});
    if (withMesh) {
      // One-based OBJ indices with no uv or normal parts, since the mesh has neither.
      EXPECT_NE(text.find("\nf 1 2 3\n"), std::string::npos) << text;
    }
  }
}

// The header option takes the place of the four comment lines, and of nothing else.
TEST_F(ObjWriter, HeaderOptionReplacesTheCommentLines) {
  // Written once with the default header as a reference, then again with the header option set.
  AddNode(scene->GetRootNode(), "Box", MakeMesh("Box", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}));
  auto writer = MakeObjWriter();
  Failure failure;
  ASSERT_TRUE(writer->Write(*scene, File("own.obj"), IOSettings::Instance(), failure)) << failure.reason;
  // The option lives on the shared instance; it is set back to empty right after the write and
  // before any assertion, so an early-returning ASSERT cannot leave it set for later tests.
  IOSettings::Instance().SetStringProp(kObjHeaderOption, "# Ours");
  const bool written = writer->Write(*scene, File("ours.obj"), IOSettings::Instance(), failure);
  IOSettings::Instance().SetStringProp(kObjHeaderOption, "");
  ASSERT_TRUE(written) << failure.reason;
  // The rest must match byte for byte: the option changes only the header, and a newline follows
  // the given text.
  EXPECT_EQ(Read(File("ours.obj")), "# Ours\n" + Read(File("own.obj")).substr(kObjHeader.size()));
}

TEST_F(ObjWriter, MeshesWithoutMaterialsGoBeforeTheFirstUsemtl) {
  // The metres sample, whose meshes all have materials, with a bare mesh added after them.
  BuildSample();
  // Past a usemtl every face has a material: a mesh without one, added after meshes with
  // them, must be written ahead of them, and no material is made up for it.
  AddNode(scene->GetRootNode(), "Bare", MakeMesh("Bare", {{5, 5, 5}, {6, 5, 5}, {5, 6, 5}}, {{0, 1, 2}}));
  auto writer = MakeObjWriter();
  ASSERT_NE(WriteAndRead(*writer, File("bare.obj")), nullptr);
  const std::string obj = Read(File("bare.obj"));
  ASSERT_NE(obj.find("\no Bare\n"), std::string::npos);
  // The bare object's `o` line comes before the first usemtl, so its faces are read with no
  // material.
  EXPECT_LT(obj.find("\no Bare\n"), obj.find("usemtl "));
  // No placeholder material appears in the library for the bare mesh.
  EXPECT_EQ(Read(File("bare.mtl")).find("newmtl default"), std::string::npos);
}

// Runs unmirrored and then mirrored in x; a scale of -1 reverses the triangle's winding in world
// space, and the check passes only when the written corners and normals still agree.
TEST_F(ObjWriter, MirroringTransformsKeepFacesFacingTheirNormals) {
  for (const double sx : {1.0, -1.0}) {
    // A new mesh and node each round, both named "Tri"; the earlier node stays in the scene but
    // loses its mesh at the end of its round.
    Mesh* mesh = MakeMesh("Tri", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    auto normals = std::make_unique<NormalElement>();
    normals->mapping = MappingMode::kAllSame;
    normals->direct = {{0, 0, 1, 0}};
    mesh->GetLayer(0)->SetNormals(std::move(normals));
    Node* node = AddNode(scene->GetRootNode(), "Tri", mesh);
    node->SetProperty("Lcl Scaling", Double3{sx, 1, 1});
    auto writer = MakeObjWriter();
    const aiScene* read = WriteAndRead(*writer, File("mirror.obj"));
    ASSERT_NE(read, nullptr);
    const std::vector<Face> faces = FacesOf(*read);
    ASSERT_EQ(faces.size(), 1u);
    const Face& f = faces[0];
    ASSERT_EQ(f.positions.size(), 3u);
    ASSERT_EQ(f.normals.size(), 3u);
    // Cross product (Assimp's ^) of two edges, pointing to the side from which the corners wind
    // counter-clockwise.
    const aiVector3D facing = (f.positions[1] - f.positions[0]) ^ (f.positions[2] - f.positions[0]);
    // A positive dot product (Assimp's *) means the face and its first corner's normal point the
    // same way.
    EXPECT_GT(facing * f.normals[0], 0) << "scale x " << sx;
    node->SetNodeAttribute(nullptr);  // the next round writes only its own triangle
  }
}

// Reads the COLLADA file back with Assimp and checks node parenting, the world-space geometry of
// all three polygons and the materials' properties and shading models.
TEST_F(ColladaWriter, KeepsTheHierarchyGeometryAndMaterials) {
  BuildSample();
  auto writer = MakeColladaWriter();
  EXPECT_EQ(writer->Description(), "Collada DAE (*.dae)");
  EXPECT_FALSE(writer->IsFbx());
  const aiScene* read = WriteAndRead(*writer, File("sample.dae"));
  ASSERT_NE(read, nullptr);
  // COLLADA keeps everything in one file.
  EXPECT_EQ(Listing(), std::vector<std::string>{"sample.dae"});

  const aiNode* root = read->mRootNode;
  const aiNode* readParent = root->FindNode("Parent");
  ASSERT_NE(readParent, nullptr);
  EXPECT_EQ(readParent->mParent, root);
  ASSERT_NE(root->FindNode("Child"), nullptr);
  EXPECT_EQ(root->FindNode("Child")->mParent, readParent);
  // The camera and light nodes stay at the top level, beside Parent.
  for (const char* name : {"Cam", "Bulb", "Spot", "Sun"}) {
    ASSERT_NE(root->FindNode(name), nullptr) << name;
    EXPECT_EQ(root->FindNode(name)->mParent, root) << name;
  }

  const std::vector<Face> faces = FacesOf(*read);
  ASSERT_EQ(faces.size(), 3u);
  const Face* quad = FaceAt(faces, {1, 2, 3});
  ASSERT_NE(quad, nullptr);
  ASSERT_EQ(quad->positions.size(), 4u);
  EXPECT_TRUE(Near(Corner(quad->positions, 2), 2, 3, 3));
  EXPECT_TRUE(Near(Corner(quad->uvs, 2), 1, 1, 0));
  EXPECT_TRUE(Near(Corner(quad->normals, 3), 0, 0, 1));
  const Face* triangle = FaceAt(faces, {2, 2, 3});
  ASSERT_NE(triangle, nullptr);
  ASSERT_EQ(triangle->positions.size(), 3u);
  EXPECT_TRUE(Near(Corner(triangle->uvs, 1), 0.5, 0.25, 0));
  EXPECT_TRUE(Near(Corner(triangle->normals, 0), 0, 0.6, 0.8));
  const Face* childFace = FaceAt(faces, ChildWorld(0, 0));
  ASSERT_NE(childFace, nullptr);
  // The child's polygon stays on the "Child" node rather than being merged into its parent.
  EXPECT_EQ(childFace->node, "Child");
  EXPECT_TRUE(Near(Corner(childFace->positions, 2), ChildWorld(0, 1)));
  EXPECT_TRUE(Near(Corner(childFace->normals, 0), ChildNormal()));

  // Materials follow their polygons.
  ASSERT_NE(quad->material, triangle->material);
  const aiMaterial* brick = MaterialNamed(*read, quad->material);
  const aiMaterial* plain = MaterialNamed(*read, triangle->material);
  ASSERT_TRUE(brick && plain);
  aiString texture;
  ASSERT_EQ(brick->GetTexture(aiTextureType_DIFFUSE, 0, &texture), aiReturn_SUCCESS);
  EXPECT_STREQ(texture.C_Str(), "brick.png");
  float value = 0;
  brick->Get(AI_MATKEY_OPACITY, value);
  EXPECT_FLOAT_EQ(value, 0.75f);
  brick->Get(AI_MATKEY_SHININESS, value);
  EXPECT_FLOAT_EQ(value, 32.0f);
  aiColor3D color;
  brick->Get(AI_MATKEY_COLOR_SPECULAR, color);
  EXPECT_EQ(color, aiColor3D(0.5f, 0.4f, 0.3f));
  plain->Get(AI_MATKEY_COLOR_DIFFUSE, color);
  EXPECT_EQ(color, aiColor3D(0.1f, 0.5f, 0.9f));
  int shading = 0;
  plain->Get(AI_MATKEY_SHADING_MODEL, shading);
  EXPECT_EQ(shading, aiShadingMode_Gouraud) << "a Lambert material";
  brick->Get(AI_MATKEY_SHADING_MODEL, shading);
  EXPECT_EQ(shading, aiShadingMode_Phong);
}

// Checks the camera's world placement, direction, up vector and clip planes, its field of view
// against a reference document, and the lights' types, colours and cone angles.
TEST_F(ColladaWriter, PlacesCamerasAndLightsAsTheSceneHasThem) {
  BuildSample();
  auto writer = MakeColladaWriter();
  const aiScene* read = WriteAndRead(*writer, File("sample.dae"));
  ASSERT_NE(read, nullptr);

  ASSERT_EQ(read->mNumCameras, 1u);
  const aiCamera& camera = *read->mCameras[0];
  EXPECT_STREQ(camera.mName.C_Str(), "Cam");
  const aiNode* cam = read->mRootNode->FindNode("Cam");
  ASSERT_NE(cam, nullptr);
  // Assimp gives camera values relative to the camera's node, so they are taken through that
  // node's world matrix.
  const aiMatrix4x4 world = GlobalOf(cam);
  // The sample camera's Position, (10, 2, 0).
  EXPECT_TRUE(Near(world * camera.mPosition, 10, 2, 0));
  // Looking from (10, 2, 0) at the interest position (0, 2, 0) is the -x direction; only the 3x3
  // part applies to a direction.
  EXPECT_TRUE(Near((aiMatrix3x3(world) * camera.mLookAt).Normalize(), -1, 0, 0));
  // The sample's UpVector, (0, 1, 0).
  EXPECT_TRUE(Near((aiMatrix3x3(world) * camera.mUp).Normalize(), 0, 1, 0));
  EXPECT_FLOAT_EQ(camera.mClipPlaneNear, 1);
  EXPECT_FLOAT_EQ(camera.mClipPlaneFar, 500);
  // The node under the camera stays where it was, whatever the camera's node now carries.
  const aiNode* camChild = read->mRootNode->FindNode("CamChild");
  ASSERT_NE(camChild, nullptr);
  // CamChild's (1, 0, 0) added to Cam's (0, 0, 10) gives (1, 0, 10).
  EXPECT_TRUE(Near(GlobalOf(camChild) * aiVector3D(0, 0, 0), 1, 0, 10));

  // The field of view reads back as Assimp reads a file declaring the same full angle.
  const std::string declared =
      R"(<?xml version="1.0"?><COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">)"
      R"(<library_cameras><camera id="c" name="c"><optics><technique_common><perspective><xfov>60</xfov>)"
      R"(<aspect_ratio>1.5</aspect_ratio><znear>1</znear><zfar>500</zfar></perspective></technique_common></optics>)"
      R"(</camera></library_cameras><library_visual_scenes><visual_scene id="s"><node id="n"><instance_camera url="#c"/>)"
      R"(</node></visual_scene></library_visual_scenes><scene><instance_visual_scene url="#s"/></scene></COLLADA>)";
  // A second importer, so the scene read from the written file stays alive.
  Assimp::Importer reference;
  const aiScene* expected = reference.ReadFileFromMemory(declared.data(), declared.size(), 0, "dae");
  ASSERT_TRUE(expected && expected->mNumCameras == 1) << reference.GetErrorString();
  // Together the two checks pin the angle: equal to Assimp's reading of xfov 60 and to 60 degrees
  // in radians.
  EXPECT_NEAR(camera.mHorizontalFOV, expected->mCameras[0]->mHorizontalFOV, 1e-6);
  EXPECT_NEAR(camera.mHorizontalFOV, 60 * kDegree, 1e-6);

  ASSERT_EQ(read->mNumLights, 3u);
  const aiLight* bulb = nullptr;
  const aiLight* spot = nullptr;
  // Lights found by name rather than by position in the array; the Sun is not checked here.
  for (unsigned i = 0; i < read->mNumLights; ++i) {
    const std::string name = read->mLights[i]->mName.C_Str();
    if (name == "Bulb") bulb = read->mLights[i];
    if (name == "Spot") spot = read->mLights[i];
  }
  ASSERT_TRUE(bulb && spot);
  EXPECT_STREQ(spot->mName.C_Str(), "Spot");
  EXPECT_EQ(bulb->mType, aiLightSource_POINT);
  // COLLADA has no intensity: the colour carries the sample's 150.
  EXPECT_EQ(bulb->mColorDiffuse, aiColor3D(1.5f, 0.75f, 0.375f));
  EXPECT_EQ(spot->mType, aiLightSource_SPOT);
  // (0.2, 0.4, 0.6) times 1.5.
  EXPECT_EQ(spot->mColorDiffuse, aiColor3D(0.3f, 0.6f, 0.9f));
  // "Cone angle" is the full cone; so are COLLADA's falloff_angle and aiLight's cone angles.
  EXPECT_NEAR(spot->mAngleInnerCone, 40 * kDegree, 1e-5);
  EXPECT_NEAR(spot->mAngleOuterCone, 40 * kDegree, 1e-5);
}

// An empty scene, then one bare mesh, each rewriting plain.dae: zero faces, then one, and only
// that one file.
TEST_F(ColladaWriter, WritesAnEmptySceneAndMeshesWithoutMaterials) {
  for (const bool withMesh : {false, true}) {
    if (withMesh) AddNode(scene->GetRootNode(), "Box", MakeMesh("Box", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}));
    auto writer = MakeColladaWriter();
    const aiScene* read = WriteAndRead(*writer, File("plain.dae"));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(FacesOf(*read).size(), withMesh ? 1u : 0u);
    EXPECT_EQ(Listing(), std::vector<std::string>{"plain.dae"});
  }
}

// A writer by name, factory and output file, for tests that run on a chosen set of formats.
struct NamedWriter {
  const char* name;
  std::unique_ptr<Writer> (*make)();
  const char* file;
};
// The two writers every multi-format test includes; tests add others to their own lists.
const NamedWriter kWriters[] = {{"obj", MakeObjWriter, "out.obj"}, {"collada", MakeColladaWriter, "out.dae"}};

// Writes each writer's sample twice into the same file and compares the bytes; where the format
// has a date, checks that today's is absent, and where a kept copy exists, compares with it.
TEST_F(SceneWriters, WriteTheSameBytesForTheSameScene) {
  char today[16];
  const std::time_t now = std::time(nullptr);
  // Today's local date as YYYY-MM-DD, the form searched for; 16 bytes hold its ten characters and
  // the terminator.
  std::strftime(today, sizeof today, "%Y-%m-%d", std::localtime(&now));
  for (const EveryWriter& w : kEveryWriter) {
    SCOPED_TRACE(w.name);
    BuildSampleFor(w);
    auto writer = w.make();
    std::string reason;
    ASSERT_TRUE(Write(*writer, File(w.file), reason)) << reason;
    const std::string first = Read(File(w.file));
    ASSERT_TRUE(Write(*writer, File(w.file), reason)) << reason;
    // The second write replaces the first, so equal bytes mean nothing in the output depends on
    // the run.
    EXPECT_EQ(Read(File(w.file)), first);
    // Where the format keeps the time it was written, it is a fixed one, never today.
    if (w.dated) {
      EXPECT_EQ(first.find(today), std::string::npos);
    }
    // Two writes within the same second would agree even with the clock in them: the bytes
    // are those written once and kept.
    if (w.kept) {
      // KOLA_TEST_DATA must be a string literal, joined to "/writers/" by literal concatenation;
      // only OBJ and COLLADA have kept copies.
      EXPECT_EQ(first, Read(std::string(KOLA_TEST_DATA "/writers/") + w.kept));
    }
  }
}

// For each writer: a write into a folder that does not exist fails and names it; then, after one
// good write, each of two broken meshes makes a later write fail while every earlier file keeps
// its bytes and no extra file appears.
TEST_F(SceneWriters, FailCleanlyAndLeaveEarlierFilesAsTheyWere) {
  for (const EveryWriter& w : kEveryWriter) {
    SCOPED_TRACE(w.name);
    BuildSampleFor(w);
    auto writer = w.make();
    std::string reason;
    // The "missing" folder is never created, so the file cannot be opened.
    EXPECT_FALSE(Write(*writer, File(std::string("missing/") + w.file), reason));
    EXPECT_NE(reason.find("missing"), std::string::npos) << reason;
    // The failed write creates nothing, not even the folder; this also needs the previous writer's
    // files removed, which the loop's last line does.
    EXPECT_TRUE(Listing().empty());

    ASSERT_TRUE(Write(*writer, File(w.file), reason)) << reason;
    // OBJ adds its library; the listing is sorted and "out.mtl" sorts before "out.obj", matching
    // this order.
    const std::vector<std::string> written =
        w.library ? std::vector<std::string>{w.library, w.file} : std::vector<std::string>{w.file};
    ASSERT_EQ(Listing(), written);
    std::vector<std::string> earlier;
    // Every file's bytes from the good write, to compare after each failed one.
    for (const std::string& name : written) earlier.push_back(Read(File(name)));

    // A polygon that points past the control points, and a position that is not a number.
    const struct {
      const char* what;
      int controlPoint;
      double x;
    } faults[] = {{"bad polygon", 7, 0}, {"not a number", 0, std::nan("")}};
    for (const auto& fault : faults) {
      // Each case adds its own node "Bad" beside the still-present sample, so only the bad mesh
      // can cause the failure.
      Node* node = AddNode(scene->GetRootNode(), "Bad",
                           MakeMesh("Bad", {{fault.x, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{fault.controlPoint, 1, 2}}));
      reason.clear();
      EXPECT_FALSE(Write(*writer, File(w.file), reason)) << fault.what;
      // The reason names "Bad" in double quotes.
      EXPECT_NE(reason.find("\"Bad\""), std::string::npos) << fault.what << ": " << reason;
      for (size_t i = 0; i < written.size(); ++i) EXPECT_EQ(Read(File(written[i])), earlier[i]) << fault.what;
      EXPECT_EQ(Listing(), written) << fault.what << ": no temporary file is left";
      // The mesh is detached so the next case's write sees only its own bad mesh; the node stays.
      node->SetNodeAttribute(nullptr);
    }
    // Leaves the folder empty for the next writer, which the Listing().empty() check needs.
    for (const std::string& name : written) fs::remove(File(name));
  }
}

// Runs on OBJ and COLLADA: the quad must still read back with its four corners, and material index
// 3, past the node's single material, must give Assimp's default material.
TEST_F(SceneWriters, PassOverLayerValuesOutsideTheirArrays) {
  // A quad whose second corner's normal index, third and fourth uvs and material index
  // point past their arrays; no value is read from outside them.
  Mesh* mesh = MakeMesh("Odd", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2, 3}});
  Layer* layer = mesh->GetLayer(0);
  auto normals = std::make_unique<NormalElement>();
  normals->mapping = MappingMode::kByPolygonVertex;
  normals->reference = ReferenceMode::kIndexToDirect;
  normals->direct = {{0, 0, 1, 0}};
  // Index 5 at the second corner is past the single normal.
  normals->index = {0, 5, 0, 0};
  layer->SetNormals(std::move(normals));
  auto uvs = std::make_unique<UVElement>();
  // Two uvs by control point for four points, so the third and fourth corners have none.
  uvs->mapping = MappingMode::kByControlPoint;
  uvs->direct = {{0, 0}, {1, 0}};
  layer->SetUVs(std::move(uvs));
  auto materials = std::make_unique<MaterialElement>();
  materials->mapping = MappingMode::kAllSame;
  materials->reference = ReferenceMode::kIndexToDirect;
  // Index 3 against a node with one material, "Only".
  materials->index = {3};
  layer->SetMaterials(std::move(materials));
  Node* node = AddNode(scene->GetRootNode(), "Odd", mesh);
  node->AddMaterial(scene->Create<SurfaceLambert>("Only"));

  for (const NamedWriter& w : kWriters) {
    auto writer = w.make();
    const aiScene* read = WriteAndRead(*writer, File(w.file));
    ASSERT_NE(read, nullptr) << w.name;
    const std::vector<Face> faces = FacesOf(*read);
    ASSERT_EQ(faces.size(), 1u) << w.name;
    EXPECT_EQ(faces[0].positions.size(), 4u) << w.name;
    EXPECT_EQ(faces[0].material, AI_DEFAULT_MATERIAL_NAME)
        << w.name << ": no material for an index outside the node's materials";
  }
  // OBJ cannot give some corners of a face a normal (uv) and others none.
  EXPECT_NE(Read(File("out.obj")).find("\nf 1 2 3 4\n"), std::string::npos);
}

// A material keeps how opaque it is through every format that holds materials: an opaque
// one stays opaque, for Assimp and for our own readers alike.
TEST_F(SceneWriters, KeepHowOpaqueEachMaterialIs) {
  // Two separate triangles, one per material by polygon, so each material is in use.
  Mesh* mesh = MakeMesh("Pair", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {10, 0, 0}, {11, 0, 0}, {11, 1, 0}}, {{0, 1, 2}, {3, 4, 5}});
  auto materials = std::make_unique<MaterialElement>();
  materials->mapping = MappingMode::kByPolygon;
  materials->reference = ReferenceMode::kIndexToDirect;
  materials->index = {0, 1};
  mesh->GetLayer(0)->SetMaterials(std::move(materials));
  Node* node = AddNode(scene->GetRootNode(), "Pair", mesh);
  node->AddMaterial(scene->Create<SurfacePhong>("Solid"));  // the default transparency factor, 0
  auto* glass = scene->Create<SurfaceLambert>("Glass");
  glass->SetProperty("TransparencyFactor", 0.75);
  node->AddMaterial(glass);
  // Expected opacity is 1 minus the transparency factor: 1 - 0 = 1 and 1 - 0.75 = 0.25.
  const std::pair<const char*, double> opacities[] = {{"Solid", 1}, {"Glass", 0.25}};

  // DXF is left out, as it keeps no materials (its long-name entry keeps 0).
  const NamedWriter writers[] = {kWriters[0], kWriters[1], {"3ds", Make3dsWriter, "out.3ds"},
                                 {"fbx", MakeFbxBinaryWriter, "out.fbx"}, {"fbx ascii", MakeFbxAsciiWriter, "ascii.fbx"}};
  for (const NamedWriter& w : writers) {
    SCOPED_TRACE(w.name);
    auto writer = w.make();
    const aiScene* read = WriteAndRead(*writer, File(w.file));
    ASSERT_NE(read, nullptr);
    for (const auto& [name, opacity] : opacities) {
      const aiMaterial* material = MaterialNamed(*read, name);
      ASSERT_NE(material, nullptr) << name;
      // Starts at -1 so a missing opacity key fails the check instead of passing with a default.
      float value = -1;
      material->Get(AI_MATKEY_OPACITY, value);
      EXPECT_NEAR(value, opacity, 1e-6) << name;
    }

    // The project's reader on the same file must give the transparency factor back as 1 - opacity.
    const Scene* back = reader.Read(File(w.file));
    ASSERT_NE(back, nullptr);
    for (const auto& [name, opacity] : opacities) {
      const SurfaceMaterial* found = nullptr;
      for (const auto& object : back->Objects()) {
        const auto* m = Cast<SurfaceMaterial>(object.get());
        // Matched by substring rather than equality; when several match, the last one found is
        // kept.
        if (m && m->GetName().find(name) != std::string::npos) found = m;
      }
      ASSERT_NE(found, nullptr) << name;
      EXPECT_NEAR(found->GetDouble("TransparencyFactor"), 1 - opacity, 1e-6) << name;
    }
  }
}

// Materials given by corner or by control point: each polygon is written with its first
// corner's material, whatever the other corners say.
TEST_F(SceneWriters, GiveEachPolygonItsFirstCornersMaterial) {
  // The same list under both mappings: by polygon vertex it gives the first quad's corners 1, 0,
  // 0, 0 and the second's 0, 1, 1, 1; by control point points 0 to 7 get the same values, so each
  // quad's first corner disagrees with most of the rest.
  const struct {
    MappingMode mapping;
    std::vector<int32_t> index;
  } cases[] = {{MappingMode::kByPolygonVertex, {1, 0, 0, 0, 0, 1, 1, 1}},
               {MappingMode::kByControlPoint, {1, 0, 0, 0, 0, 1, 1, 1}}};
  const NamedWriter writers[] = {kWriters[0], kWriters[1], {"3ds", Make3dsWriter, "out.3ds"},
                                 {"fbx", MakeFbxBinaryWriter, "out.fbx"}};
  for (const auto& c : cases) {
    // A new scene for each mapping, so the second case does not also hold the first case's node.
    scene->Destroy();
    scene = Scene::Create(manager, "");
    // Two quads apart: the one at negative x takes "B", the other "A".
    Mesh* mesh =
        MakeMesh("Pair", {{-11, 0, 0}, {-10, 0, 0}, {-10, 1, 0}, {-11, 1, 0}, {10, 0, 0}, {11, 0, 0}, {11, 1, 0}, {10, 1, 0}},
                 {{0, 1, 2, 3}, {4, 5, 6, 7}});
    auto materials = std::make_unique<MaterialElement>();
    materials->mapping = c.mapping;
    materials->reference = ReferenceMode::kIndexToDirect;
    materials->index = c.index;
    mesh->GetLayer(0)->SetMaterials(std::move(materials));
    Node* node = AddNode(scene->GetRootNode(), "Pair", mesh);
    node->AddMaterial(scene->Create<SurfaceLambert>("A"));
    node->AddMaterial(scene->Create<SurfaceLambert>("B"));
    for (const NamedWriter& w : writers) {
      SCOPED_TRACE(std::string(w.name) + " " + std::to_string(static_cast<int>(c.mapping)));
      auto writer = w.make();
      const aiScene* read = WriteAndRead(*writer, File(w.file));
      ASSERT_NE(read, nullptr);
      const std::vector<Face> faces = FacesOf(*read);
      ASSERT_FALSE(faces.empty());
      for (const Face& f : faces) {
        ASSERT_FALSE(f.positions.empty());
        // Index 1, "B", was added second and is the first corner's value for the quad at negative
        // x; this also holds where a format splits quads into triangles, as each quad lies wholly
        // on its own side of x = 0.
        EXPECT_EQ(f.material, f.positions[0].x < 0 ? "B" : "A") << f.positions[0].x;
      }
    }
  }
}

// A layered texture of two inputs on the diffuse colour; OBJ and COLLADA must each give its first
// input, brick.png, as the material's first diffuse texture.
TEST_F(SceneWriters, TakeALayeredTexturesFirstInputAsTheDiffuseTexture) {
  Mesh* mesh = MakeMesh("Wall", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
  Node* node = AddNode(scene->GetRootNode(), "Wall", mesh);
  auto* material = scene->Create<SurfaceLambert>("Layered");
  auto* layered = scene->Create<LayeredTexture>("Stack");
  for (const char* file : {"brick.png", "dirt.png"}) {
    // Each texture is named after its file.
    auto* texture = scene->Create<Texture>(file);
    texture->SetFileName(file);
    // AddInput takes the blend mode as an integer.
    layered->AddInput(texture, static_cast<int32_t>(BlendMode::kModulate));
  }
  material->ConnectTexture("DiffuseColor", layered);
  node->AddMaterial(material);
  for (const NamedWriter& w : kWriters) {
    auto writer = w.make();
    const aiScene* read = WriteAndRead(*writer, File(w.file));
    ASSERT_NE(read, nullptr) << w.name;
    const aiMaterial* readMaterial = MaterialNamed(*read, "Layered");
    ASSERT_NE(readMaterial, nullptr) << w.name;
    aiString texture;
    ASSERT_EQ(readMaterial->GetTexture(aiTextureType_DIFFUSE, 0, &texture), aiReturn_SUCCESS) << w.name;
    EXPECT_STREQ(texture.C_Str(), "brick.png") << w.name;
  }
}

// After one good write, replaces the library with a folder of the same name and moves Parent; the
// next write must fail, name the library and leave the earlier OBJ bytes as they were.
TEST_F(ObjWriter, FailsAsAWholeWhenItsMaterialLibraryCannotBeWritten) {
  BuildSample();
  auto writer = MakeObjWriter();
  Failure failure;
  ASSERT_TRUE(writer->Write(*scene, File("out.obj"), IOSettings::Instance(), failure)) << failure.reason;
  const std::string earlier = Read(File("out.obj"));
  // A folder where the library goes cannot be replaced by a file.
  fs::remove(File("out.mtl"));
  fs::create_directory(File("out.mtl"));
  // Changes the geometry, so an OBJ written anyway would differ from the earlier one.
  sampleParent->SetProperty("Lcl Translation", Double3{9, 9, 9});
  EXPECT_FALSE(writer->Write(*scene, File("out.obj"), IOSettings::Instance(), failure));
  EXPECT_NE(failure.reason.find("out.mtl"), std::string::npos) << failure.reason;
  EXPECT_EQ(Read(File("out.obj")), earlier);
  // out.mtl is now the folder, still listed by name.
  EXPECT_EQ(Listing(), (std::vector<std::string>{"out.mtl", "out.obj"}));
}

TEST_F(ColladaWriter, RefusesHierarchiesTooDeepToExport) {
  Node* node = scene->GetRootNode();
  // 1200 nested nodes named "n", each the only child of the one before.
  for (int i = 0; i < 1200; ++i) node = AddNode(node, "n");
  auto writer = MakeColladaWriter();
  Failure failure;
  // The writer refuses with a reason containing "deeper" and creates no file.
  EXPECT_FALSE(writer->Write(*scene, File("deep.dae"), IOSettings::Instance(), failure));
  EXPECT_NE(failure.reason.find("deeper"), std::string::npos) << failure.reason;
  EXPECT_TRUE(Listing().empty());
}

// Names longer than a format or its reader keeps: what our readers read back is what was
// written, or that name cut where the writer cuts it, never empty or made up (a namesake
// the cut makes may get a number to stay apart).
TEST_F(SceneWriters, LongNamesReadBackWholeOrCutAlike) {
  // Two node names sharing their first 1200 bytes, the first 1500 long and the second 1201, and
  // one 1100-byte material name used by both nodes.
  const std::string first(1500, 'a'), second = std::string(1200, 'a') + "b", materialName(1100, 'm');
  auto* material = scene->Create<SurfaceLambert>(materialName);
  for (const std::string& name : {first, second}) {
    Node* node = AddNode(scene->GetRootNode(), name, MakeMesh(name, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}));
    node->AddMaterial(material);
  }
  // Every entry writes the same scene: FBX keeps whole names, COLLADA and OBJ 1000 bytes, 3DS 10
  // for nodes and 16 for materials, DXF 31 and no materials.
  const struct {
    const char* file;
    std::unique_ptr<Writer> (*make)();
    size_t kept, materialKept;  // the bytes of a name the format keeps; 0: no materials
  } writers[] = {{"long.fbx", MakeFbxBinaryWriter, first.size(), materialName.size()},
                 {"long_ascii.fbx", MakeFbxAsciiWriter, first.size(), materialName.size()},
                 {"long.dae", MakeColladaWriter, 1000, 1000},
                 {"long.obj", MakeObjWriter, 1000, 1000},
                 {"long.3ds", Make3dsWriter, 10, 16},
                 {"long.dxf", MakeDxfWriter, 31, 0}};
  for (const auto& w : writers) {
    SCOPED_TRACE(w.file);
    Failure failure;
    // Each writer is made for a single write and destroyed at the end of the statement.
    ASSERT_TRUE(w.make()->Write(*scene, File(w.file), IOSettings::Instance(), failure)) << failure.reason;
    const Scene* read = reader.Read(File(w.file));
    ASSERT_NE(read, nullptr);
    std::vector<std::string> names, materials;
    // Only the root's direct children, which are the two mesh nodes.
    for (int i = 0; i < read->GetRootNode()->GetChildCount(); ++i) {
      const Node* node = read->GetRootNode()->GetChild(i);
      names.push_back(node->GetName());
      for (int m = 0; m < node->GetMaterialCount(); ++m) materials.push_back(node->GetMaterial(m)->GetName());
    }
    ASSERT_EQ(names.size(), 2u);
    // The first name reads back as its first `kept` bytes, for COLLADA 1000 'a's.
    EXPECT_EQ(names[0], first.substr(0, w.kept));
    // Cut to `kept` bytes, the second name equals the first whenever kept is at most 1200; it may
    // then instead be any other name starting with kept - 2 'a's, leaving two bytes free, which
    // for 3DS means 8 'a's.
    EXPECT_TRUE(names[1] == second.substr(0, w.kept) ||
                (names[1] != names[0] && names[1].starts_with(first.substr(0, w.kept - 2))))
        << names[1].size() << " bytes: " << names[1].substr(0, 40) << "…";
    // With materialKept 0 (DXF) no node reads back with a material; otherwise each node has the
    // one shared material.
    EXPECT_EQ(materials.size(), w.materialKept ? 2u : 0u);
    // Each material name cut to materialKept bytes; for both FBX writers the whole 1100.
    for (const std::string& name : materials) EXPECT_EQ(name, materialName.substr(0, w.materialKept));
  }
}

}  // namespace
