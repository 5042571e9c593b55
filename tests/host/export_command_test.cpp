// The export command's own pieces: the folder of a path, the OBJ header, the road a
// file name takes, the save dialog, and how host nodes become records.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "host/commands.h"
#include "host/export_command.h"
#include "host/host_connection.h"
#include "host/host_lights.h"
#include "host/host_mesh.h"
#include "host/host_objects.h"
#include "host/package.h"
#include "modelora/image.h"
#include "platform/base/replace_file.h"
#include "platform/win/codepage.h"
#include "platform/win/dialogs.h"
#include "scene/fbx_scene.h"
#include "tests/host/scene_host_fixture.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// DirectoryOfPath keeps everything up to and including whichever of '/' or '\\' comes last. For
// "a\\b/c.fbx" the '/' at index 3 follows the '\\' at index 1, so the result is "a\\b/". A bare
// name yields an empty string.
TEST(DirectoryOfPath, UpToTheLastSeparatorOfEitherKind) {
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\out\\scene.fbx", "C:\\out\\"}, {"models/car.dae", "models/"}, {"car.fbx", ""},
      {"a\\b/c.fbx", "a\\b/"},            {"a/b\\c.fbx", "a/b\\"},      {"/", "/"},
      {"", ""},
  };
  // Every case runs in one test, so streaming the path into the message shows which case failed.
  for (const auto& [path, folder] : cases) EXPECT_EQ(DirectoryOfPath(path), folder) << path;
}

// A scene host with a package (the export needs one) and a texture-free cube in it.
struct ExportCommand : SceneHost {
  // Each test gets a fresh package and command. ASSERT ends the test at once if either creation
  // does not return S_OK, because nothing later can run without them.
  void SetUp() override {
    ASSERT_EQ(kola::CreateComObject(package), S_OK);
    ASSERT_EQ(kola::CreateComObject(command), S_OK);
  }

  // Each corner's coordinates come from the bits of its index: bit 0 is x, bit 1 is y, and the
  // remaining bits give z. For example, i = 6 (binary 110) gives (0, 1, 1).
  void AddCube(const char* name = "Cube") {
    MeshRecord cube(name);
    for (int i = 0; i < 8; ++i) {
      VertexAttrib v;
      v.px = static_cast<float>(i & 1), v.py = static_cast<float>((i >> 1) & 1), v.pz = static_cast<float>(i >> 2);
      cube.AddVertex(i, v);
    }
    // Two triangles per face make twelve, which is the count the reload checks below expect.
    const int faces[12][3] = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                              {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    // Each corner passes its position index with -1 in both other slots. So the cube carries no
    // UVs, and the normals test relies on it having no normals.
    for (const auto& f : faces) cube.AddTriangle(TriangleRecord(f[0], -1, -1, f[1], -1, -1, f[2], -1, -1));
    // nullptr passes no material library. The image test instead passes an empty library so that
    // its node gets a material list.
    ASSERT_EQ(CreateHostMeshes({cube}, nullptr), S_OK);
  }
  // Every export goes through the one shared command. The ANSI path is widened into a BSTR, and
  // Execute then picks the writer from the name's ending.
  HRESULT ExportTo(const std::string& path) {
    const kola::ComBstr name(kola::AnsiToWide(path));
    command->SetFileName(name.Get());
    return command->Execute();
  }
  // The file is read in binary so line endings compare byte for byte. A file that does not exist
  // opens as a failed stream and reads as an empty string.
  static std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // The names of the meshes a filled scene writes.
  std::vector<std::string> SavedMeshes(FBXScene& scene) {
    // The scene is saved and loaded back, so the names returned are those that reached the file,
    // not what FillScene left in memory. Each call overwrites the same check.fbx.
    const std::string path = (folder / "check.fbx").string();
    EXPECT_EQ(scene.Save(path), S_OK);
    FBXScene back;
    EXPECT_EQ(back.Load(path), S_OK);
    back.ConvertScene();
    std::vector<std::string> names;
    for (const auto& m : back.GetMeshes()) names.push_back(m.name);
    return names;
  }

  // Members initialise in declaration order, so tempFolder is built before folder reads its path.
  // Reordering these two members would read an unbuilt object.
  kola_test::TempFolder tempFolder{"kola-export"};
  fs::path folder = tempFolder.path();
  kola::ComPtr<ZpKOLAPlugin> package;
  kola::ComPtr<ZcKOLAExport> command;
};

// Only a lowercase ".obj" ending takes the OBJ road, where the header is replaced. Every other
// ending goes to the general writer, which here loads back only for ".fbx".
TEST_F(ExportCommand, FileEndingChoosesTheRoad) {
  AddCube();
  EXPECT_EQ(ExportTo((folder / "cube.obj").string()), S_OK);
  const std::string obj = ReadAll(folder / "cube.obj");
  EXPECT_TRUE(obj.starts_with("# KOLABridge Obj exporter\n")) << obj.substr(0, 80);
  EXPECT_EQ(obj.find("# Wavefront OBJ file"), std::string::npos) << "the writer's comment lines are gone";
  EXPECT_NE(obj.find("\nv "), std::string::npos) << "the data lines stay";
  EXPECT_NE(obj.find("\nf "), std::string::npos);

  // The ending comparison is case sensitive. The failing road also leaves no file behind, which
  // the next line checks.
  EXPECT_EQ(ExportTo((folder / "CUBE.OBJ").string()), E_FAIL) << "a capital ending takes the general road";
  EXPECT_FALSE(fs::exists(folder / "CUBE.OBJ"));
  EXPECT_EQ(ExportTo((folder / "a.b").string()), E_FAIL);
  EXPECT_EQ(ExportTo((folder / "cube.fbx").string()), S_OK);
  FBXScene back;
  ASSERT_EQ(back.Load((folder / "cube.fbx").string()), S_OK);
  back.ConvertScene();
  ASSERT_EQ(back.GetMeshes().size(), 1u);
  EXPECT_EQ(back.GetMeshes()[0].triangles.size(), 12u);
}

// The cube is built without normals, so the host holds none and its reading gives zeros:
// every writer that can carry normals leaves them out, and the file still loads.
TEST_F(ExportCommand, AMeshWithoutNormalsIsWrittenWithout) {
  AddCube();
  // Each ending is paired with the text its format uses to carry normals. Finding none of that
  // text in the file shows the normals were left out, not written as zeros.
  const std::pair<const char*, const char*> cases[] = {
      {"cube.fbx", "LayerElementNormal"}, {"cube.dae", "semantic=\"NORMAL\""}, {"cube.obj", "\nvn "}};
  for (const auto& [name, mark] : cases) {
    SCOPED_TRACE(name);
    ASSERT_EQ(ExportTo((folder / name).string()), S_OK);
    EXPECT_EQ(ReadAll(folder / name).find(mark), std::string::npos);
    FBXScene back;
    ASSERT_EQ(back.Load((folder / name).string()), S_OK);
    back.ConvertScene();
    ASSERT_EQ(back.GetMeshes().size(), 1u);
    EXPECT_EQ(back.GetMeshes()[0].triangles.size(), 12u);
    EXPECT_TRUE(back.GetMeshes()[0].normals.empty());
  }
}

// An image only the host holds is written beside the exported file and named so that it
// resolves from that file, not from the folder the export ran in.
TEST_F(ExportCommand, ImageReferencesResolveFromTheExportedFile) {
  // This is a single triangle whose UVs copy the position's x and y. Vertex 1 sits at (1,0) with
  // UV (1,0), and vertex 2 sits at (0,1) with UV (0,1).
  MeshRecord triangle("Pedestal");
  for (int i = 0; i < 3; ++i) {
    VertexAttrib p, uv;
    p.px = static_cast<float>(i == 1), p.py = static_cast<float>(i == 2);
    uv.u = p.px, uv.v = p.py;
    triangle.AddVertex(i, p);
    triangle.AddUV(i, uv);
  }
  // Here the third slot of each corner carries the UV index, matching the AddUV calls above.
  triangle.AddTriangle(TriangleRecord(0, -1, 0, 1, -1, 1, 2, -1, 2));
  MaterialLibrary none;  // gives the node a material list
  ASSERT_EQ(CreateHostMeshes({triangle}, &none), S_OK);
  kola::ComPtr<IZsMaterial> material;
  ASSERT_EQ(CreateHostMaterialObject(&material), S_OK);
  material->Prepare();
  kola::ComPtr<IZsImage> image;
  ASSERT_EQ(CreateHostImage(&image), S_OK);
  const uint8_t rgba[] = {9, 9, 9, 255};
  // A 1x1 RGBA pixel means the image exists only in host memory, with no file on disk. The export
  // must therefore write it out itself.
  ASSERT_EQ(static_cast<modelora::Image*>(image.Get())->SetPixels(1, 1, rgba), S_OK);
  // The image goes into the variant as IUnknown, the form the material's colour parameter takes
  // here.
  const kola::ComVariant type(int32_t{1}), picture(static_cast<IUnknown*>(image.Get()));
  ASSERT_EQ(material->SetColorParam(u"type", &type.Get()), S_OK);
  ASSERT_EQ(material->SetColorParam(u"image", &picture.Get()), S_OK);
  kola::ComPtr<IZsSceneService> scene;
  kola::ComPtr<IZsMaterialList> list;
  ASSERT_EQ(FindHostService(&scene), S_OK);
  ASSERT_EQ(scene->GetMaterialList(&list), S_OK);
  // The list is bound to the Pedestal node before slot 0 is filled. Without the bind, SetMaterial
  // would have no node to attach to.
  ASSERT_EQ(list->Bind(TopLevel(u"Pedestal").Get()), S_OK);
  ASSERT_EQ(list->SetMaterial(0, material.Get()), S_OK);

  // The export runs from t2 with the relative path "sub/s.fbx". A texture name resolved against
  // the working directory would point into t2 rather than sub, and the check below would fail.
  const fs::path sub = folder / "t2" / "sub";
  fs::create_directories(sub);
  const fs::path working = fs::current_path();
  fs::current_path(folder / "t2");
  EXPECT_EQ(ExportTo("sub/s.fbx"), S_OK);
  EXPECT_EQ(ExportTo("sub/s.dae"), S_OK);
  // The working directory is restored before any ASSERT in the loop can return early. This keeps
  // the changed directory from leaking into later tests.
  fs::current_path(working);
  for (const char* name : {"s.fbx", "s.dae"}) {
    SCOPED_TRACE(name);
    FBXScene back;
    ASSERT_EQ(back.Load((sub / name).string()), S_OK);
    back.ConvertScene();
    ASSERT_EQ(back.GetMaterialCount(), 1);
    const auto textures = back.GetMaterialLibrary()->GetMaterial(0).textures[kDiffuseColor];
    ASSERT_EQ(textures.size(), 1u);
    std::error_code error;
    // Passing error_code makes a missing or unresolvable texture path compare false instead of
    // throwing. The expected file sits beside s.fbx in sub.
    EXPECT_TRUE(fs::equivalent(textures[0].fileName, sub / "DiffusePedestal.png", error)) << textures[0].fileName;
  }
}

// Every format's export replaces a file the user has: what the user set on it stays, a
// file the user made read-only is refused as one that cannot be created, and a failure
// leaves the old file with nothing beside it.
TEST_F(ExportCommand, ReplacingAFileKeepsWhatTheUserSet) {
  AddCube();
  // Each format works in its own subfolder, so the entry counts at the end of the loop belong to
  // that format alone.
  for (const char* ending : {"obj", "fbx", "dae", "3ds", "dxf"}) {
    SCOPED_TRACE(ending);
    const fs::path dir = folder / ending;
    fs::create_directories(dir / "real");
    const fs::path target = dir / (std::string("scene.") + ending);
    // An ASSERT inside the lambda only returns from the lambda, not from the test, so a failed
    // chmod does not stop the loop.
    const auto writeOld = [&](const fs::path& path, mode_t mode) {
      std::ofstream(path, std::ios::binary) << "old";
      ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    };
    // Masking with 07777 keeps the permission and special bits and drops the file-type bits. A
    // failed stat yields 0, which no check expects.
    const auto mode = [](const fs::path& path) {
      struct stat info {};
      return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0u;
    };
    // The name the header rewrite once used is no one's business now.
    std::ofstream(target.string() + ".kolatmp") << "someone's";

    // With mode 0600 in place, the replaced file must keep that mode even though its content
    // changes.
    writeOld(target, 0600);
    EXPECT_EQ(ExportTo(target.string()), S_OK);
    EXPECT_EQ(mode(target), 0600u);
    EXPECT_NE(ReadAll(target), "old");
    if (std::string(ending) == "obj") {
      EXPECT_TRUE(ReadAll(target).starts_with("# KOLABridge Obj exporter\n"));
    }

    const std::string written = ReadAll(target);
    // FailNextReplace breaks one replace step at a time: the write, then the flush, then the
    // rename. Each export must return E_FAIL and leave the previous export's bytes untouched.
    for (const kola::ReplaceStep step : {kola::ReplaceStep::kWrite, kola::ReplaceStep::kFlush,
                                         kola::ReplaceStep::kRename}) {
      kola::FailNextReplace(step);
      EXPECT_EQ(ExportTo(target.string()), E_FAIL) << static_cast<int>(step);
      EXPECT_EQ(ReadAll(target), written);
    }

    // A read-only file is refused, and its "old" content is left as it was.
    writeOld(target, 0444);
    EXPECT_EQ(ExportTo(target.string()), E_FAIL) << "read-only";
    EXPECT_EQ(ReadAll(target), "old");

    // The link is relative, so "real/file" resolves from the link's folder. The export must write
    // through the link, keep it a symlink, and keep the target's 0640 mode.
    writeOld(dir / "real" / "file", 0640);
    fs::create_symlink(fs::path("real") / "file", dir / "link");
    const fs::path link = dir / (std::string("link.") + ending);
    fs::rename(dir / "link", link);
    EXPECT_EQ(ExportTo(link.string()), S_OK);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_NE(ReadAll(dir / "real" / "file"), "old");
    EXPECT_EQ(mode(dir / "real" / "file"), 0640u);

    EXPECT_EQ(ReadAll(target.string() + ".kolatmp"), "someone's");
    // The four expected entries are real, the target, its ".kolatmp" neighbour and the link. Any
    // fifth entry would be a temporary file left over from some step.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 4) << "no temporary file left";
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "real"), {}), 1);
  }
}

// An empty scene still goes through the OBJ road and gets the header, with no vertex lines after
// it.
TEST_F(ExportCommand, ObjOfASceneWithoutMeshesHoldsTheHeader) {
  EXPECT_EQ(ExportTo((folder / "empty.obj").string()), S_OK);
  const std::string obj = ReadAll(folder / "empty.obj");
  EXPECT_TRUE(obj.starts_with("# KOLABridge Obj exporter\n"));
  EXPECT_EQ(obj.find("\nv "), std::string::npos);
}

TEST_F(ExportCommand, SaveDialogNamesTheObjFile) {
  AddCube();
  // A name without ".obj" gets ".obj" appended even when it has another ending, as "notes.txt"
  // becoming "notes.txt.obj" shows. A name that already ends in ".obj" is kept as it is.
  const std::pair<std::string, std::string> cases[] = {
      {"typed", "typed.obj"}, {"notes.txt", "notes.txt.obj"}, {"ready.obj", "ready.obj"}};
  for (const auto& [typedName, writtenName] : cases) {
    // The bindings are copied into plain named strings, which the hook lambda captures by
    // reference.
    const std::string typed = typedName;
    const std::string written = writtenName;
    std::u16string title;
    // The hook stands in for the dialog. It checks that the request is a save for the "obj"
    // extension with overwrite prompting, then hands back the typed path.
    kola::SetFileDialogHook([&](const kola::FileDialogRequest& request, std::u16string& path) {
      title = request.title;
      EXPECT_TRUE(request.save);
      EXPECT_EQ(request.defaultExtension, u"obj");
      EXPECT_EQ(request.flags, OFN_EXPLORER | OFN_OVERWRITEPROMPT);
      path = kola::AnsiToWide((folder / typed).string());
      return true;
    });
    const kola::ComBstr none(u"");
    EXPECT_EQ(command->ExportObj(none.Get(), none.Get(), 1), S_OK) << typed;
    EXPECT_EQ(title, u"Save Obj file");
    EXPECT_TRUE(fs::exists(folder / written)) << written;
  }
  // A capital ending gets nothing appended, and the writer is chosen by the ending as it is.
  kola::SetFileDialogHook([this](const kola::FileDialogRequest&, std::u16string& path) {
    path = kola::AnsiToWide((folder / "caps.OBJ").string());
    return true;
  });
  {
    const kola::ComBstr none(u"");
    // "caps.OBJ" gets nothing appended, so the general road sees the capital ending and fails. The
    // check on the next line shows no ".obj" was added.
    EXPECT_EQ(command->ExportObj(none.Get(), none.Get(), 1), E_FAIL);
    EXPECT_FALSE(fs::exists(folder / "caps.OBJ.obj"));
  }
  std::vector<std::u16string> shown;
  kola::SetMessageBoxHook([&shown](HWND, std::u16string_view text, std::u16string_view, UINT) {
    shown.emplace_back(text);
    return IDOK;
  });
  // A hook returning false acts as a cancel. ExportObj returns S_FALSE and shows no message box.
  kola::SetFileDialogHook([](const kola::FileDialogRequest&, std::u16string&) { return false; });
  const kola::ComBstr none(u"");
  EXPECT_EQ(command->ExportObj(none.Get(), nullptr, 1), S_FALSE) << "cancelled";
  EXPECT_TRUE(shown.empty()) << "a cancel is silent";
  // A path too long for the dialog's buffer is a failure the user is told of.
  kola::SetFileDialogHook([this](const kola::FileDialogRequest&, std::u16string& path) {
    // The folder plus 260 characters cannot fit the dialog's buffer. The export fails with E_FAIL
    // and shows exactly one message.
    path = kola::AnsiToWide((folder / std::string(260, 'a')).string());
    return true;
  });
  EXPECT_EQ(command->ExportObj(none.Get(), nullptr, 1), E_FAIL);
  EXPECT_EQ(shown.size(), 1u);
  // Both hooks are cleared so later tests use the real dialog and message box.
  kola::SetFileDialogHook({});
  kola::SetMessageBoxHook({});
}

TEST_F(ExportCommand, InconsistentMeshIsShownOnceAndLeftOut) {
  AddCube("Broken");
  AddCube("Whole");
  // The first mesh loses an edge flag, so its counts disagree.
  {
    kola::ComVariant value;
    ASSERT_EQ(TopLevel(u"Broken")->GetAttribute(ATTR_Mesh, value.Receive()), S_OK);
    kola::ComPtr<IZsMesh> mesh;
    ASSERT_EQ(value->punkVal->QueryInterface(IID_IZsMesh, mesh.AsVoidOut()), S_OK);
    kola::ComPtr<IUnknown> component;
    ASSERT_EQ(mesh->GetComponent(COMPONENT_EdgeFlags, &component), S_OK);
    kola::ComPtr<IZsEdgeFlagArray> flags;
    ASSERT_EQ(component.As(flags), S_OK);
    // The flag count no longer matches the mesh's triangles. This is the inconsistency FillScene
    // must report once while skipping only this mesh.
    ASSERT_EQ(flags->SetCount(11), S_OK);
  }
  std::vector<std::u16string> shown;
  kola::SetMessageBoxHook([&shown](HWND, std::u16string_view text, std::u16string_view caption, UINT) {
    shown.push_back(std::u16string(caption) + u": " + std::u16string(text));
    return IDOK;
  });
  FBXScene scene(1);
  // FillScene still returns S_OK, so one bad mesh does not fail the whole walk.
  EXPECT_EQ(command->FillScene(scene), S_OK);
  kola::SetMessageBoxHook({});
  ASSERT_EQ(shown.size(), 1u);
  // The caption and text are compared exactly, spelling included. Any edit to the message string
  // breaks this check.
  EXPECT_EQ(shown[0], u"Export error: The mesh dose not have consistent triangles, uv mappings or edges");
  EXPECT_EQ(SavedMeshes(scene), std::vector<std::string>{"Whole"});
}

TEST_F(ExportCommand, LightKindFollowsItsAttributes) {
  LightRecord spot;
  spot.type = kSpotLight;
  spot.color = {0.2f, 0.4f, 0.6f};
  LightRecord ambient;
  ambient.type = kAmbientLight;
  LightRecord directional;
  directional.type = kDirectionalLight;
  ASSERT_EQ(CreateHostLights({spot, ambient, directional}), S_OK);
  // A light node with no light attribute at all.
  kola::ComPtr<IUnknown> root;
  host->GetSceneRoot(&root);
  // A node inserted directly under the root gets no light attribute, unlike those made by
  // CreateHostLights. It lands last in the walk, which is why it is checked as lights[3].
  auto bare = modelora::Node::MakeReady(modelora::NodeKind::Light, u"Bare");
  ASSERT_EQ(modelora::Node::From(root.Get())->InsertChild(static_cast<IZsNode*>(bare.Get())), S_OK);

  FBXScene scene(1);
  EXPECT_EQ(command->FillScene(scene), S_OK);
  const auto lights = scene.GetLights();
  ASSERT_EQ(lights.size(), 4u);
  EXPECT_EQ(lights[0].type, kSpotLight) << "angle and first colour";
  EXPECT_EQ(lights[0].color, (Color3{0.2f, 0.4f, 0.6f}));
  EXPECT_EQ(lights[1].type, kOmniLight) << "second colour only";
  EXPECT_EQ(lights[2].type, kDirectionalLight) << "first colour and size";
  EXPECT_EQ(lights[3].type, kDirectionalLight) << "no light attribute";
}

// Each camera's projection flag carries into the scene. A later camera that cannot be read ends
// the walk, and what was collected before it is kept.
TEST_F(ExportCommand, CamerasByProjectionAndAWalkThatStops) {
  CameraRecord perspective;
  perspective.fieldOfView = 60;
  CameraRecord orthographic;
  orthographic.orthographic = 1;
  ASSERT_EQ(CreateHostCameras({perspective, orthographic}), S_OK);
  AddCube("Before");
  FBXScene scene(1);
  EXPECT_EQ(command->FillScene(scene), S_OK);
  const auto cameras = scene.GetCameras();
  ASSERT_EQ(cameras.size(), 2u);
  EXPECT_EQ(cameras[0].orthographic, 0);
  EXPECT_EQ(cameras[1].orthographic, 1);

  // A camera without a field of view stops the walk; what came before is kept.
  kola::ComPtr<IUnknown> root;
  host->GetSceneRoot(&root);
  auto lens = modelora::Node::MakeReady(modelora::NodeKind::Camera, u"NoLens");
  ASSERT_EQ(modelora::Node::From(root.Get())->InsertChild(static_cast<IZsNode*>(lens.Get())), S_OK);
  AddCube("After");
  FBXScene partial(1);
  // The walk's HRESULT is kept so the export results below can be compared against it.
  const HRESULT stopped = command->FillScene(partial);
  EXPECT_TRUE(FAILED(stopped));
  EXPECT_EQ(partial.GetCameras().size(), 2u);
  EXPECT_EQ(SavedMeshes(partial), std::vector<std::string>{"Before"}) << "the mesh after the camera is not reached";
  for (const char* name : {"partial.fbx", "partial.obj"}) {
    // Both roads still write a file from the partial scene and return the walk's failure. Each
    // also leaves a thread error naming the file and the partial write.
    EXPECT_EQ(ExportTo((folder / name).string()), stopped) << name << ": the walk's failure is the result";
    EXPECT_TRUE(fs::exists(folder / name)) << name << ": what was collected is saved";
    EXPECT_EQ(TakeThreadError().description,
              kola::AnsiToWide(std::string(name) +
                               ": written with only part of the scene: the host's scene could not be read whole"));
  }
}

// A failed save says why on the thread, on both roads, in the writer's words.
TEST_F(ExportCommand, AFailedSaveLeavesItsReasonOnTheThread) {
  AddCube();
  struct Case {
    std::string path;
    std::string says;
  };
  const std::string gone = (folder / "gone").string();
  const Case cases[] = {
      {(folder / "CUBE.OBJ").string(), "\"" + (folder / "CUBE.OBJ").string() + "\" does not end in .fbx"},
      {gone + "/cube.fbx", "cannot create \"" + gone + "/cube.fbx\": No such file or directory"},
      {gone + "/cube.obj", "cannot create \"" + gone + "/cube.obj\": No such file or directory"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExportTo(c.path), E_FAIL) << c.path;
    const ThreadError error = TakeThreadError();
    EXPECT_EQ(error.source, u"KOLABridge");
    // rfind with position 0 tests whether the description starts with the expected words, so the
    // writer may add more after them.
    EXPECT_EQ(kola::WideToAnsi(error.description).rfind(c.says, 0), 0u) << kola::WideToAnsi(error.description);
  }
  // This failed export leaves a reason on the thread. The successful .dae export that follows must
  // clear it, so TakeThreadError then equals a default ThreadError.
  EXPECT_EQ(ExportTo(gone + "/cube.fbx"), E_FAIL);
  EXPECT_EQ(ExportTo((folder / "cube.dae").string()), S_OK);
  EXPECT_EQ(TakeThreadError(), ThreadError{}) << "the success left no failure's reason behind";
}

TEST_F(ExportCommand, WithoutAPackageNothingIsReadAndTheExportFails) {
  AddCube();
  package.Reset();
  // With the test's only package reference released, FillScene reads nothing and returns E_FAIL,
  // and both export roads fail too.
  FBXScene scene(1);
  EXPECT_EQ(command->FillScene(scene), E_FAIL);
  for (const char* name : {"none.fbx", "none.obj"}) EXPECT_EQ(ExportTo((folder / name).string()), E_FAIL) << name;
}

// A second package (the library listed twice) that comes and goes leaves the first one
// recorded, so exports still read the scene.
TEST_F(ExportCommand, ASecondPackageGoneLeavesTheFirstRecorded) {
  AddCube();
  // Creating and releasing a second package must not clear the first one's record. The scene is
  // still read, and "Cube" is saved.
  kola::ComPtr<ZpKOLAPlugin> second;
  ASSERT_EQ(kola::CreateComObject(second), S_OK);
  second.Reset();
  FBXScene scene(1);
  EXPECT_EQ(command->FillScene(scene), S_OK);
  EXPECT_EQ(SavedMeshes(scene), std::vector<std::string>{"Cube"});
  EXPECT_EQ(ExportTo((folder / "cube.fbx").string()), S_OK);
}

}  // namespace
