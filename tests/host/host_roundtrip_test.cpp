// A scene file goes through the host: import command → host scene → export command → file,
// for every format that holds a scene; what the format holds comes back as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "host/commands.h"
#include "platform/win/codepage.h"
#include "host/package.h"
#include "modelora/host.h"
#include "modelora/scene_node.h"
#include "platform/fbx/fbx_records.h"
#include "platform/fbx/node.h"
#include "scene/fbx_scene.h"
#include "scene/host_link.h"
#include "scene/host_matrix.h"
#include "tests/support/roundtrip.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using kola_test::Quad;
using kola_test::SavingScene;
using kola_test::Transform;
using kola_test::Vec;
using kola_test::World;

// One case: the file ending, the writer handed to SaveWith, and which of uvs, materials, cameras
// and lights the format holds. Each flag switches on the matching checks.
struct Format {
  const char* ending;
  int writer;  // -1: the one Save chooses by the ending
  bool uvs, materials, cameras, lights;
};

// A triangle corner in world space with its uv, ordered by position and then uv, so that lists of
// corners can be sorted and compared.
struct Corner {
  Vec position;
  std::array<float, 2> uv;
  bool operator<(const Corner& o) const { return std::tie(position, uv) < std::tie(o.position, o.uv); }
  bool operator==(const Corner&) const = default;
};

// Lists every triangle corner of all meshes in world space, rounded and sorted, so two loads
// compare equal however their meshes, triangles and corners are ordered or split. When uvs is
// false, or a corner has no uv index (a negative one), the uv stays (0, 0).
std::vector<Corner> WorldCorners(const std::vector<MeshRecord>& meshes, bool uvs) {
  std::vector<Corner> out;
  for (size_t i = 0; i < meshes.size(); ++i) {
    // The world matrix that World gives for mesh i in this list.
    const Matrix4 world = World(meshes, i);
    for (const auto& t : meshes[i].triangles) {
      for (int c = 0; c < 3; ++c) {
        const VertexAttrib v = meshes[i].GetVertex(t.vertex[c]);
        Corner corner{Transform(world, {v.px, v.py, v.pz}), {0, 0}};
        if (uvs && t.uv[c] >= 0) corner.uv = {meshes[i].GetUV(t.uv[c]).u, meshes[i].GetUV(t.uv[c]).v};
        // Rounded so both sides sort alike.
        for (float& x : corner.position) x = std::round(x * 1000) / 1000;
        for (float& x : corner.uv) x = std::round(x * 1000) / 1000;
        out.push_back(corner);
      }
    }
  }
  // Sorting comes after rounding, so values such as 0.99996 and 1.00004 both become 1 and cannot
  // change the order between the two sides.
  std::sort(out.begin(), out.end());
  return out;
}

// One fresh stand-in host with a package, connected for the round trip's commands.
struct Connected {
  // A fresh host with its own scene for each case, installed as g_host with its object service in
  // g_objectService; the package is created last.
  Connected() : host(modelora::Host::CreateWithScene()) {
    g_host = kola::ComPtr<IZsHost>(host.Get());
    host->GetObjectService(&g_objectService);
    kola::CreateComObject(package);
  }
  // Releases in the reverse order of setup and clears the globals, so the next case's Connected
  // starts from nothing.
  ~Connected() {
    package.Reset();
    g_objectService.Reset();
    g_host.Reset();
  }
  kola::ComPtr<modelora::Host> host;
  kola::ComPtr<ZpKOLAPlugin> package;
};

// Creates the command, hands it the path converted from the ANSI code page to a wide BSTR, and
// returns Execute's result. If the command cannot be created, the result is E_FAIL.
template <typename Command>
HRESULT RunCommand(const std::string& path) {
  kola::ComPtr<Command> command;
  if (FAILED(kola::CreateComObject(command))) return E_FAIL;
  const kola::ComBstr name(kola::AnsiToWide(path));
  command->SetFileName(name.Get());
  return command->Execute();
}

TEST(HostRoundTrip, EveryFormatKeepsWhatItHoldsThroughTheHost) {
  // OBJ is checked for geometry and uvs only, and DXF for geometry alone.
  const Format formats[] = {
      {".fbx", -1, true, true, true, true}, {".fbx", 1, true, true, true, true},  // binary, then ASCII in
      {".3ds", -1, true, true, true, true}, {".dae", -1, true, true, true, true},
      {".obj", -1, true, false, false, false}, {".dxf", -1, false, false, false, false},
  };
  const kola_test::TempFolder folder("kola-hostround");
  const fs::path& dir = folder.path();
  for (const Format& f : formats) {
    SCOPED_TRACE(std::string(f.ending) + " writer " + std::to_string(f.writer));
    Connected connected;
    // Two materials; a quad Base using both and a quad Top using Blue; one camera; a spot light
    // and an omni light.
    SavingScene source;
    MaterialLibrary& library = *source.GetMaterialLibrary();
    MaterialRecord red, blue;
    red.name = "Red";
    red.diffuse = {1, 0, 0};
    blue.name = "Blue";
    blue.diffuse = {0, 0, 1};
    library.AddMaterial(red);
    library.AddMaterial(blue);
    MeshRecord base = Quad("Base", 1, 1);
    base.AddMaterialIndex(0);
    base.AddMaterialIndex(1);
    base.matrix = ComposeHostMatrix(2, 2, 2, 0, 0, 90, 5, 5, 0);
    MeshRecord top = Quad("Top", 1, 0);
    top.AddMaterialIndex(1);
    top.matrix = ComposeHostMatrix(1, 1, 1, 0, 0, 0, 0, 0, 3);
    ASSERT_EQ(source.AddMesh(base), S_OK);
    ASSERT_EQ(source.AddMesh(top), S_OK);
    CameraRecord camera;
    camera.fieldOfView = 0.7853982f;
    camera.nearPlane = 2;
    camera.farPlane = 400;
    const float eye[3] = {0, -10, 2}, toward[3] = {0, -1, 0}, up[3] = {0, 0, 1};
    camera.matrix = LookAtHostMatrix(eye, toward, up);
    ASSERT_EQ(source.AddCamera(camera), S_OK);
    LightRecord spot;
    spot.type = kSpotLight;
    spot.color = {0.2f, 0.4f, 0.6f};
    spot.coneAngle = 30;
    spot.matrix = ComposeHostMatrix(1, 1, 1, 0, 0, 0, 0, 0, 7);
    LightRecord omni;
    omni.type = kOmniLight;
    omni.matrix = ComposeHostMatrix(1, 1, 1, 0, 0, 0, 1, 2, 3);
    ASSERT_EQ(source.AddLight(spot), S_OK);
    ASSERT_EQ(source.AddLight(omni), S_OK);
    // File names carry writer + 1, so writer -1 gives in0.fbx and writer 1 gives in2.fbx, which
    // keeps the two FBX cases apart in one folder.
    const std::string in = (dir / ("in" + std::to_string(f.writer + 1) + f.ending)).string();
    const std::string out = (dir / ("out" + std::to_string(f.writer + 1) + f.ending)).string();
    ASSERT_EQ(source.SaveWith(in, f.writer), S_OK) << source.GetLastError();

    // Import fills the host's scene from in, and export writes that scene to out.
    ASSERT_EQ(RunCommand<ZcKOLAImport>(in), S_OK);
    ASSERT_EQ(RunCommand<ZcKOLAExport>(out), S_OK);

    // Both files are loaded and converted in the same way, so the comparison is between what went
    // in and what came out, not against the records built above.
    FBXScene before, after;
    ASSERT_EQ(before.Load(in), S_OK);
    ASSERT_EQ(after.Load(out), S_OK) << after.GetLastError();
    before.ConvertScene();
    after.ConvertScene();
    EXPECT_EQ(WorldCorners(after.GetMeshes(), f.uvs), WorldCorners(before.GetMeshes(), f.uvs))
        << "triangles in their world places";
    if (f.materials) {
      std::vector<Color3> colours;
      // The check only needs both diffuse colours to be present, in any count or order.
      for (int i = 0; i < after.GetMaterialCount(); ++i) colours.push_back(after.GetMaterialLibrary()->GetMaterial(i).diffuse);
      EXPECT_NE(std::find(colours.begin(), colours.end(), Color3{1, 0, 0}), colours.end());
      EXPECT_NE(std::find(colours.begin(), colours.end(), Color3{0, 0, 1}), colours.end());
    }
    if (f.cameras) {
      // Only the first camera of each side is compared, after the counts are checked equal.
      const auto a = after.GetCameras();
      const auto b = before.GetCameras();
      ASSERT_EQ(a.size(), b.size());
      ASSERT_FALSE(a.empty());
      EXPECT_NEAR(a[0].fieldOfView, b[0].fieldOfView, 1e-3);
      EXPECT_NEAR(a[0].nearPlane, b[0].nearPlane, 1e-3);
      EXPECT_NEAR(a[0].farPlane, b[0].farPlane, 1e-2);
      for (size_t i = 0; i < 16; ++i) EXPECT_NEAR(a[0].matrix[i], b[0].matrix[i], 1e-3) << "camera element " << i;
    }
    if (f.lights) {
      auto a = after.GetLights();
      auto b = before.GetLights();
      ASSERT_EQ(a.size(), b.size());
      // Both sides are sorted by type so the spot light is paired with the spot light, whatever
      // order each file lists them in.
      const auto byType = [](const LightRecord& x, const LightRecord& y) { return x.type < y.type; };
      std::sort(a.begin(), a.end(), byType);
      std::sort(b.begin(), b.end(), byType);
      for (size_t l = 0; l < a.size(); ++l) {
        EXPECT_EQ(a[l].type, b[l].type);
        for (size_t c = 0; c < 3; ++c) EXPECT_NEAR(a[l].color[c], b[l].color[c], 1e-3) << "light colour";
        for (size_t i = 0; i < 16; ++i) EXPECT_NEAR(a[l].matrix[i], b[l].matrix[i], 1e-3) << "light element " << i;
        if (a[l].type == kSpotLight) {
          EXPECT_NEAR(a[l].coneAngle, b[l].coneAngle, 1e-2);
        }
      }
    }
  }
}

// The full width of the host's orthographic camera in centimetres, from the angle it spans at
// the focus distance; NaN when the scene holds no such camera.
double HostCameraWidth(modelora::Host& host) {
  // Walks the root's camera nodes and uses the first CameraPart child for which the focus
  // distance, the camera's ATTR_FOV and its conversion to a double all succeed. Width = 2 ·
  // InterestDistance(focus) · tan(fov / 2); parts whose reads fail are passed over.
  kola::ComPtr<IUnknown> root;
  host.GetSceneRoot(&root);
  for (const auto& camera : modelora::Node::From(root.Get())->Children()) {
    if (camera->Kind() != modelora::NodeKind::Camera) continue;
    for (const auto& part : camera->Children()) {
      float focus = 0;
      kola::ComVariant fov;
      if (part->Kind() != modelora::NodeKind::CameraPart || FAILED(part->GetFocusDistance(&focus)) ||
          FAILED(camera->Read(ATTR_FOV, fov)) || FAILED(fov.ChangeType(VT_R8))) {
        continue;
      }
      return 2 * fbx::InterestDistance(focus) * std::tan(fov->dblVal / 2);
    }
  }
  // NaN fails any EXPECT_NEAR, so a scene without a usable camera fails the width check.
  return NAN;
}

std::string ReadAll(const std::string& path) {
  // Binary mode returns the bytes exactly as they were written.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The number after `key` in `text`; NaN when it is not there.
double NumberAfter(const std::string& text, const std::string& key) {
  const size_t at = text.find(key);
  // strtod reads from just past the key, so the key <xmag> in <xmag>375</xmag> gives 375.
  return at == std::string::npos ? NAN : std::strtod(text.c_str() + at + key.size(), nullptr);
}

// A property's number in the first object of that record name, or in GlobalSettings.
double FbxProperty(const std::string& path, const char* record, const char* property) {
  // Parses the whole file's records and looks for the record at top level, or else as the first
  // child of Objects with that name. It then finds the Properties70 entry whose first field is the
  // property and returns its fifth field. For P: "OrthoZoom", "double", "Number", "", 7.5 that
  // field is 7.5. Any missing step gives NaN.
  fbx::FbxFile file;
  fbx::ScanFbxRecords(ReadAll(path), file);
  const fbx::FbxRecord* holder = file.Section(record);
  if (!holder) {
    const fbx::FbxRecord* objects = file.Section("Objects");
    holder = objects ? objects->Child(record) : nullptr;
  }
  const fbx::FbxRecord* properties = holder ? holder->Child("Properties70") : nullptr;
  if (!properties) return NAN;
  for (const fbx::FbxRecord& p : properties->children) {
    if (p.Text(0) == property) return p.Number(4).value_or(NAN);
  }
  return NAN;
}

// An orthographic camera 7.5 m wide, as Blender writes it: FBX's OrthoZoom is the width in
// metres whatever the file's unit, COLLADA's xmag half the width in the file's unit. It
// arrives 750 cm wide in the host from either, and the export to the other format says the
// same width (the host's files are in centimetres), whatever the focus distance.
TEST(HostRoundTrip, AnOrthographicCamerasWidthCrossesBetweenFbxAndCollada) {
  // An ASCII FBX with one orthographic camera whose OrthoZoom is 7.5, with the unit scale factor
  // and focus distance spliced in as text. The connections put the model under the root and the
  // camera attribute under the model.
  const auto fbxFile = [](const char* unitScaleFactor, const char* focus) {
    return std::string("; FBX 7.4.0 project file\nFBXHeaderExtension: {\n FBXVersion: 7400\n}\n") +
           "GlobalSettings: {\n Properties70: {\n  P: \"UnitScaleFactor\", \"double\", \"Number\", \"\"," +
           unitScaleFactor + "\n }\n}\n" +
           "Objects: {\n NodeAttribute: 1, \"NodeAttribute::PlanShape\", \"Camera\" {\n  Properties70: {\n"
           "   P: \"CameraProjectionType\", \"enum\", \"\", \"\",1\n"
           "   P: \"OrthoZoom\", \"double\", \"Number\", \"\",7.5\n"
           "   P: \"FocusDistance\", \"double\", \"Number\", \"\"," +
           focus + "\n  }\n }\n Model: 2, \"Model::Plan\", \"Camera\" {\n }\n}\n" +
           "Connections: {\n C: \"OO\",2,0\n C: \"OO\",1,2\n}\n";
  };
  // A COLLADA file in metres with xmag 3.75, which is half of 7.5 m; the camera node sits 10 m up.
  const std::string dae =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">\n"
      "<asset><unit name=\"meter\" meter=\"1\"/><up_axis>Z_UP</up_axis></asset>\n"
      "<library_cameras><camera id=\"plan-cam\" name=\"Plan\"><optics><technique_common><orthographic>"
      "<xmag>3.75</xmag><ymag>2.109375</ymag><znear>0.1</znear><zfar>100</zfar>"
      "</orthographic></technique_common></optics></camera></library_cameras>\n"
      "<library_visual_scenes><visual_scene id=\"scene\"><node id=\"plan\" name=\"Plan\">"
      "<translate>0 0 10</translate><instance_camera url=\"#plan-cam\"/></node></visual_scene>"
      "</library_visual_scenes>\n<scene><instance_visual_scene url=\"#scene\"/></scene>\n</COLLADA>\n";
  // The cases vary the unit scale and the focus distance, including 0 and a negative focus, and
  // export to both formats; each case expects 750 cm in the host.
  const struct {
    const char* what;
    std::string source;
    const char* from;
    const char* to;
  } cases[] = {
      {"FBX in centimetres", fbxFile("1", "1000"), ".fbx", ".dae"},
      {"FBX in metres", fbxFile("100", "10"), ".fbx", ".dae"},
      {"FBX in metres, focus 0", fbxFile("100", "0"), ".fbx", ".dae"},
      {"FBX in metres, focus 0, back to FBX", fbxFile("100", "0"), ".fbx", ".fbx"},
      {"FBX in centimetres, focus behind", fbxFile("1", "-50"), ".fbx", ".fbx"},
      {"COLLADA in metres", dae, ".dae", ".fbx"},
  };
  const kola_test::TempFolder folder("kola-orthowidth");
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.what);
    Connected connected;
    // Per-case indices in the file names keep each case's files apart in the shared folder.
    const std::string in = (folder / ("in" + std::to_string(i) + c.from)).string();
    const std::string out = (folder / ("out" + std::to_string(i) + c.to)).string();
    // The temporary stream is flushed and closed at the end of the statement, before the import
    // reads the file.
    std::ofstream(in, std::ios::binary) << c.source;
    ASSERT_EQ(RunCommand<ZcKOLAImport>(in), S_OK);
    // 7.5 m is 750 cm.
    EXPECT_NEAR(HostCameraWidth(*connected.host.Get()), 750, 1e-3);
    ASSERT_EQ(RunCommand<ZcKOLAExport>(out), S_OK);
    if (std::string(c.to) == ".dae") {
      const std::string text = ReadAll(out);
      // The COLLADA export is in centimetres (0.01 m per unit), and xmag is half of 750, which is
      // 375.
      EXPECT_NEAR(NumberAfter(text, "meter=\""), 0.01, 1e-12);
      EXPECT_NEAR(NumberAfter(text, "<xmag>"), 375, 1e-3);
    } else {
      // The FBX export has a unit scale factor of 1 (centimetres), while OrthoZoom is back in
      // metres at 7.5.
      EXPECT_EQ(FbxProperty(out, "GlobalSettings", "UnitScaleFactor"), 1);
      EXPECT_NEAR(FbxProperty(out, "NodeAttribute", "OrthoZoom"), 7.5, 1e-5);
    }
  }
}

}  // namespace
