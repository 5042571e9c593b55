/*
 * Tests the I/O layer: the registry's choice of reader by file ending, Importer and Exporter
 * refusing paths they cannot use, the IOSettings singleton and its bounded log, Guarded turning
 * each way of failing into one Failure, and the format table agreeing with the registry. A round
 * trip also writes a built scene through the OBJ and COLLADA writers and reads it back. Each
 * fixture creates a Manager in its constructor and destroys it in its destructor. The tests
 * destroy the scenes, importers and exporters they make before then.
 */
#include "platform/fbx/io.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <fstream>

#include "platform/fbx/format_table.h"
#include "platform/fbx/transform.h"
#include "tests/fbx/scene_find.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace fbx;
namespace fs = std::filesystem;

struct Io : ::testing::Test {
  Io() : manager(Manager::Create()) {}
  ~Io() override { manager->Destroy(); }
  std::string File(const std::string& name) const { return (dir / name).string(); }
  static std::string Read(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  Manager* manager;
  kola_test::TempFolder folder{"kola-io"};
  // This member is initialised from folder, so it must stay declared after it. Members are built
  // in declaration order, and moving it up would read a folder not yet created.
  fs::path dir = folder.path();
};

// Detection looks only at the ending of the last path component and ignores its case. So "A.FBX"
// and "a.3DS" are found and "dir.obj/a.dxf" is DXF, while "dir.fbx/noending" and "a.txt" find no
// reader.
TEST_F(Io, ReadersAreFoundByEndingWithoutRegardToCase) {
  const auto& registry = IOPluginRegistry::Instance();
  const struct {
    const char* path;
    const char* description;  // null: no reader
  } cases[] = {
      {"a.fbx", "FBX (*.fbx)"},          {"A.FBX", "FBX (*.fbx)"},           {"dir.obj/a.dxf", "Autocad DXF (*.dxf)"},
      {"a.obj", "Alias OBJ (*.obj)"},    {"a.3DS", "3D Studio 3DS (*.3ds)"}, {"a.dae", "Collada DAE (*.dae)"},
      {"a.txt", nullptr},                {"noending", nullptr},              {"dir.fbx/noending", nullptr},
  };
  for (const auto& c : cases) {
    int format = -1;
    const bool found = registry.DetectReaderFileFormat(c.path, format);
    EXPECT_EQ(found, c.description != nullptr) << c.path;
    if (found && c.description) {
      EXPECT_EQ(registry.GetReader(format)->Description(), c.description) << c.path;
    }
  }
  // The reader at the registry's native index answers IsFbx true even for a bare "x" without any
  // ending.
  EXPECT_TRUE(registry.GetReader(registry.GetNativeReaderFormat())->IsFbx("x"));
}

TEST_F(Io, ImporterRefusesWhatItCannotOpen) {
  Importer* importer = Importer::Create(manager, "");
  // A missing file, a folder and an empty path each fail Initialize as kFileNotFound with a
  // message. An Import after that failed Initialize also returns false.
  for (const std::string& path : {File("missing.obj"), dir.string(), std::string()}) {
    EXPECT_FALSE(importer->Initialize(path)) << path;
    EXPECT_EQ(importer->GetLastErrorCode(), ImportError::kFileNotFound);
    EXPECT_FALSE(importer->GetLastErrorString().empty());
    Scene* scene = Scene::Create(manager, "");
    EXPECT_FALSE(importer->Import(scene));
    scene->Destroy();
  }
  importer->Destroy();
}

TEST_F(Io, ExporterRefusesPlacesItCannotWrite) {
  Exporter* exporter = Exporter::Create(manager, "");
  // A path under a folder that does not exist, the folder itself, the folder with a trailing
  // separator and an empty path are each refused with a message. The same exporter then accepts a
  // plain file in the folder.
  for (const std::string& path : {File("no/such/folder/a.obj"), dir.string(), File("") + "/", std::string()}) {
    EXPECT_FALSE(exporter->Initialize(path)) << path;
    EXPECT_FALSE(exporter->GetLastErrorString().empty()) << path;
  }
  EXPECT_TRUE(exporter->Initialize(File("fine.obj")));
  exporter->Destroy();
}

// IOSettings is one instance per process, so its log is cleared first. An unset key reads as the
// given default, and every set is logged in order, repeats included, with strings in quotes.
TEST(IOSettings, KeepsOptionsUntilChangedAndLogsEverySet) {
  auto& settings = IOSettings::Instance();
  settings.ClearLog();
  EXPECT_TRUE(settings.GetBoolProp("Test|Unset", true));
  settings.SetBoolProp("Test|Flag", true);
  settings.SetBoolProp("Test|Flag", false);
  settings.SetStringProp("Test|Text", "abc");
  EXPECT_FALSE(settings.GetBoolProp("Test|Flag", true));
  EXPECT_EQ(settings.GetStringProp("Test|Text", ""), "abc");
  EXPECT_EQ(settings.Log(), (std::vector<std::string>{"Test|Flag=true", "Test|Flag=false", "Test|Text=\"abc\""}));
}

// The one place where what a reader or writer throws becomes its failure.
TEST(Failure, GuardedTurnsEveryWayOfFailingIntoOneFailure) {
  // Each case gives the work run inside Guarded, whether it writes, and the code and reason the
  // Failure must end with.
  const struct {
    const char* what;
    bool writing;
    std::function<bool(Failure&)> work;
    ImportError code;
    const char* reason;
  } cases[] = {
      {"success", false, [](Failure&) { return true; }, ImportError::kSuccess, ""},
      {"a refusal by return", false, [](Failure& f) { return Refuse(f, ImportError::kUnsupportedVersion, "too old"); },
       ImportError::kUnsupportedVersion, "too old"},
      {"false without a code", false, [](Failure&) { return false; }, ImportError::kFileCorrupted, ""},
      {"false without a code, writing", true, [](Failure&) { return false; }, ImportError::kCannotWrite, ""},
      {"a thrown refusal", false, [](Failure&) -> bool { throw Refusal{ImportError::kPasswordError, "locked"}; },
       ImportError::kPasswordError, "locked"},
      {"out of memory", true, [](Failure&) -> bool { throw std::bad_alloc(); }, ImportError::kOutOfMemory,
       "\"f.x\" could not be written: out of memory"},
      {"another exception", false, [](Failure&) -> bool { throw std::runtime_error("bad"); }, ImportError::kFileCorrupted,
       "\"f.x\" could not be read: internal error (bad)"},
      {"anything", true, [](Failure&) -> bool { throw 7; }, ImportError::kCannotWrite,
       "\"f.x\" could not be written: internal error"},
  };
  // As a release build reports a bug; the tests' own setting is put back below.
  const bool fatal = InternalErrorsEndTheRun();
  // With internal errors not ending the run, other exceptions become internal errors. A
  // runtime_error "bad" while reading gives kFileCorrupted and a reason ending "internal error
  // (bad)". A thrown 7 has no message, so its reason stops at "internal error".
  SetInternalErrorsEndTheRun(false);
  for (const auto& c : cases) {
    Failure failure;
    // The work is handed the same Failure that Guarded fills, so a Refuse inside it and Guarded's
    // own handling write to one record.
    const bool ok = Guarded("f.x", c.writing, failure, [&] { return c.work(failure); });
    // A false return without a code still fails. Guarded fills in kFileCorrupted when reading and
    // kCannotWrite when writing, and leaves the reason empty.
    EXPECT_EQ(ok, c.code == ImportError::kSuccess) << c.what;
    EXPECT_EQ(failure.code, c.code) << c.what;
    EXPECT_EQ(failure.reason, c.reason) << c.what;
    EXPECT_EQ(failure.where, ok ? "" : "f.x") << c.what;
  }
  // Where bugs end the run, only refusals and out of memory are failures.
  SetInternalErrorsEndTheRun(true);
  Failure failure;
  // Here a logic_error and even a thrown int pass through Guarded unchanged, while a Refusal is
  // still turned into a failure with its reason.
  EXPECT_THROW(Guarded("f.x", false, failure, []() -> bool { throw std::logic_error("bug"); }), std::logic_error);
  EXPECT_THROW(Guarded("f.x", true, failure, []() -> bool { throw 7; }), int);
  EXPECT_FALSE(Guarded("f.x", false, failure, []() -> bool { throw Refusal{ImportError::kFileCorrupted, "cut"}; }));
  EXPECT_EQ(failure.reason, "cut");
  // This puts back the setting read before the first change.
  SetInternalErrorsEndTheRun(fatal);
}

// The registry is built from the table of formats and agrees with it.
TEST(FormatTable, RegistryAndEndingsFollowTheTable) {
  // For each table row, a writer's FBX flag must match the registry and a reader's extension list
  // must contain the row's ending. Rows with a negative index skip that check.
  auto& registry = IOPluginRegistry::Instance();
  for (const FileFormat& f : FileFormats()) {
    SCOPED_TRACE(std::string(f.ending) + " writer " + std::to_string(f.writer));
    if (f.writer >= 0) {
      EXPECT_EQ(registry.WriterIsFBX(f.writer), f.fbx);
    }
    if (f.reader >= 0) {
      const auto endings = registry.GetReader(f.reader)->Extensions();
      EXPECT_NE(std::find(endings.begin(), endings.end(), std::string(f.ending)), endings.end());
    }
  }
  const struct {
    const char* path;
    int writer;
  } cases[] = {{"a.fbx", 0}, {"a.dxf", 3}, {"a.3ds", 4}, {"a.obj", 5}, {"a.dae", 6}, {"dir.obj/a.fbx", 0},
               {"a.FBX", -1}, {"afbx", -1}, {"fbx", -1}, {"a.fbx.bak", -1}, {"", -1}};
  for (const auto& c : cases) EXPECT_EQ(WriterForPath(c.path), c.writer) << c.path;
  ASSERT_GE(AsciiFbxWriter(), 0);
  EXPECT_TRUE(registry.WriterIsFBX(AsciiFbxWriter()));
  EXPECT_NE(AsciiFbxWriter(), registry.GetNativeWriterFormat());
}

TEST(IOSettings, LogKeepsTheMostRecentSetsOnly) {
  auto& settings = IOSettings::Instance();
  settings.ClearLog();
  const size_t sets = 10 * IOSettings::kLogKept + 3;
  for (size_t i = 0; i < sets; ++i) settings.SetBoolProp("Test|N" + std::to_string(i), true);
  const auto& log = settings.Log();
  // The bounds let the log be trimmed in batches rather than at each set. Yet the last kLogKept
  // sets must survive: the entry kLogKept from the end is set number sets - kLogKept.
  EXPECT_GE(log.size(), IOSettings::kLogKept);
  EXPECT_LE(log.size(), 2 * IOSettings::kLogKept);
  EXPECT_EQ(log.back(), "Test|N" + std::to_string(sets - 1) + "=true");
  EXPECT_EQ(log[log.size() - IOSettings::kLogKept], "Test|N" + std::to_string(sets - IOSettings::kLogKept) + "=true");
  settings.ClearLog();
}

}  // namespace

namespace {

// A scene written by our writer and read back by our reader keeps what the format holds.
struct RoundTrip : ::testing::Test {
  RoundTrip() : manager(Manager::Create()) {}
  ~RoundTrip() override { manager->Destroy(); }

  // Builds a quad node translated by (1, 2, 3), with per-corner indexed UVs and one Phong material
  // "Red" for the whole mesh. It also adds a camera node at z 10 aimed at the origin, and a light
  // node.
  Scene* Build() {
    Scene* scene = Scene::Create(manager, "");
    Node* node = scene->Create<Node>("Panel");
    scene->GetRootNode()->AddChild(node);
    node->SetProperty("Lcl Translation", Double3{1, 2, 3});
    Mesh* mesh = scene->Create<Mesh>("Panel");
    node->SetNodeAttribute(mesh);
    mesh->InitControlPoints(4);
    const Vector4 corners[] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}, {0, 1, 0, 1}};
    for (int i = 0; i < 4; ++i) mesh->GetControlPoints()[i] = corners[i];
    Layer* layer = mesh->GetLayer(mesh->CreateLayer());
    auto normals = std::make_unique<NormalElement>();
    normals->direct.assign(4, Vector4{0, 0, 1, 0});
    layer->SetNormals(std::move(normals));
    auto uvs = std::make_unique<UVElement>();
    uvs->mapping = MappingMode::kByPolygonVertex;
    uvs->reference = ReferenceMode::kIndexToDirect;
    uvs->direct = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    layer->SetUVs(std::move(uvs));
    auto materials = std::make_unique<MaterialElement>();
    materials->mapping = MappingMode::kAllSame;
    materials->reference = ReferenceMode::kIndexToDirect;
    materials->index = {0};
    layer->SetMaterials(std::move(materials));
    mesh->BeginPolygon();
    // Corner i takes control point i and UV index i, so the index-to-direct UVs map one to one.
    for (int i = 0; i < 4; ++i) mesh->AddPolygon(i, i);
    mesh->EndPolygon();
    auto* red = scene->Create<SurfacePhong>("Red");
    red->SetProperty("DiffuseColor", Double3{1, 0, 0});
    node->AddMaterial(red);

    Node* camNode = scene->Create<Node>("Eye");
    scene->GetRootNode()->AddChild(camNode);
    Camera* camera = scene->Create<Camera>("Eye");
    camNode->SetNodeAttribute(camera);
    camera->SetProperty("Position", Double3{0, 0, 10});
    camera->SetProperty("InterestPosition", Double3{0, 0, 0});
    camera->SetProperty("FieldOfView", 50.0);
    camNode->SetProperty("Lcl Translation", Double3{0, 0, 10});

    Node* lightNode = scene->Create<Node>("Lamp");
    scene->GetRootNode()->AddChild(lightNode);
    Light* light = scene->Create<Light>("Lamp");
    lightNode->SetNodeAttribute(light);
    light->SetProperty("LightType", int32_t{2});
    light->SetProperty("Color", Double3{0.5, 0.25, 1});
    light->SetProperty("Cone angle", 40.0);
    return scene;
  }

  Scene* WriteAndRead(Scene* scene, const std::string& name) {
    const std::string path = (dir / name).string();
    Exporter* exporter = Exporter::Create(manager, "");
    // Writer indices 5 and 6 match the OBJ and COLLADA rows of the format table test. Below,
    // format is overwritten with the reader index detected from the path.
    int format = name.ends_with(".obj") ? 5 : 6;
    exporter->SetFileFormat(format);
    EXPECT_TRUE(exporter->Initialize(path));
    EXPECT_TRUE(exporter->Export(scene)) << exporter->GetLastErrorString();
    exporter->Destroy();
    Scene* back = Scene::Create(manager, "");
    Importer* importer = Importer::Create(manager, "");
    EXPECT_TRUE(IOPluginRegistry::Instance().DetectReaderFileFormat(path, format));
    importer->SetFileFormat(format);
    EXPECT_TRUE(importer->Initialize(path));
    EXPECT_TRUE(importer->Import(back)) << importer->GetLastErrorString();
    importer->Destroy();
    return back;
  }

  static Node* FirstMeshNode(Node* node) {
    if (Cast<Mesh>(node->GetNodeAttribute())) return node;
    for (int i = 0; i < node->GetChildCount(); ++i) {
      if (Node* found = FirstMeshNode(node->GetChild(i))) return found;
    }
    return nullptr;
  }

  Manager* manager;
  kola_test::TempFolder folder{"kola-roundtrip"};
  fs::path dir = folder.path();
};

TEST_F(RoundTrip, ObjAndColladaKeepGeometryAndMaterials) {
  for (const char* name : {"panel.obj", "panel.dae"}) {
    SCOPED_TRACE(name);
    Scene* scene = Build();
    Scene* back = WriteAndRead(scene, name);
    Node* node = FirstMeshNode(back->GetRootNode());
    ASSERT_NE(node, nullptr);
    const Mesh* mesh = Cast<Mesh>(node->GetNodeAttribute());
    ASSERT_EQ(mesh->GetPolygonCount(), 1);
    EXPECT_EQ(mesh->GetPolygonSize(0), 4) << "the quad stays a quad";
    ASSERT_EQ(mesh->GetControlPointsCount(), 4);
    // OBJ holds world positions, COLLADA the node transform: compare in world space.
    const Double3 p = NodeGlobalTransform(*node).TransformPoint(
        {mesh->ControlPoints()[static_cast<size_t>(mesh->GetPolygonVertex(0, 2))].x,
         mesh->ControlPoints()[static_cast<size_t>(mesh->GetPolygonVertex(0, 2))].y,
         mesh->ControlPoints()[static_cast<size_t>(mesh->GetPolygonVertex(0, 2))].z});
    // Corner 2 is (1, 1, 0), and the translation (1, 2, 3) puts it at (2, 3, 3) in world space,
    // whether the node or the points carry it.
    EXPECT_NEAR(p[0], 2, 1e-5);
    EXPECT_NEAR(p[1], 3, 1e-5);
    EXPECT_NEAR(p[2], 3, 1e-5);
    // A UV index of 0 or more shows the texture coordinates came back indexed per corner.
    EXPECT_EQ(mesh->GetTextureUVIndex(0, 2) >= 0, true);
    ASSERT_EQ(node->GetMaterialCount(), 1);
    EXPECT_EQ(node->GetMaterial(0)->GetName(), "Red");
    EXPECT_EQ(node->GetMaterial(0)->GetDouble3("DiffuseColor"), (Double3{1, 0, 0}));
    scene->Destroy();
    back->Destroy();
  }
}

TEST_F(RoundTrip, ColladaKeepsCameraAndLight) {
  Scene* scene = Build();
  Scene* back = WriteAndRead(scene, "scene.dae");
  Node* eye = FindNode(back->GetRootNode(), "Eye");
  ASSERT_NE(eye, nullptr);
  const Camera* camera = Cast<Camera>(eye->GetNodeAttribute());
  ASSERT_NE(camera, nullptr);
  const Double3 position = camera->GetDouble3("Position");
  EXPECT_NEAR(position[2], 10, 1e-4);
  const Double3 interest = camera->GetDouble3("InterestPosition");
  EXPECT_LT(interest[2], position[2]) << "still looks down -z";
  EXPECT_NEAR(camera->GetDouble("FieldOfView"), 50, 1e-3);
  Node* lamp = FindNode(back->GetRootNode(), "Lamp");
  ASSERT_NE(lamp, nullptr);
  const Light* light = Cast<Light>(lamp->GetNodeAttribute());
  ASSERT_NE(light, nullptr);
  EXPECT_EQ(light->GetInt("LightType"), 2);
  const Double3 color = light->GetDouble3("Color");
  EXPECT_NEAR(color[1], 0.25, 1e-5);
  EXPECT_NEAR(light->GetDouble("Cone angle"), 40, 1e-3);
  scene->Destroy();
  back->Destroy();
}

}  // namespace
