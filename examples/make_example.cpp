// Writes the example scene into the folder given as the one argument:
//   showroom.fbx         a pedestal with a vase on it, a camera and three lights, written by
//                        the scene code's own export to ASCII FBX;
//   showroom_poster.png  the image on the pedestal's front.
// The same program always writes the same bytes, so the copies kept in examples/ can be
// compared with a fresh run: `build/examples/kola_make_example examples` remakes them.
#include <png.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "modelora/host.h"
#include "scene/fbx_scene.h"
#include "scene/host_link.h"
#include "scene/host_matrix.h"

namespace {

constexpr const char* kSceneFile = "showroom.fbx";
constexpr const char* kPosterFile = "showroom_poster.png";

// Sizes in centimetres, the host's unit; y is up.
constexpr float kPedestalWidth = 100;  // along x and z
constexpr float kPedestalHeight = 90;
constexpr float kVaseHeight = 40;
constexpr float kVaseFootRadius = 9;
constexpr float kVaseRimRadius = 13;
constexpr std::array<float, 3> kPedestalAt{40, 0, -60};

// A scene whose meshes can hang under other meshes, which AddMesh does not do: it puts
// every mesh under the root.
class ShowroomScene : public FBXScene {
 public:
  // Adds `record`, whose matrix is relative to the mesh named `parent`, under that mesh.
  HRESULT AddChildMesh(MeshRecord record, const std::string& parent) {
    const HRESULT hr = AddMesh(std::move(record));
    if (FAILED(hr)) return hr;
    fbx::Node* root = scene->GetRootNode();
    fbx::Node* child = root->GetChild(root->GetChildCount() - 1);
    for (int i = 0; i < root->GetChildCount(); ++i) {
      fbx::Node* node = root->GetChild(i);
      if (node != child && node->GetName() == parent) return node->AddChild(child) ? S_OK : E_FAIL;
    }
    return E_INVALIDARG;
  }

  // ASCII FBX, the images referred to by name.
  bool Write(const std::string& path, std::string& reason) {
    return SaveFbxScene(manager, scene, path, -1, /*embedMedia=*/false, &reason);
  }
};

Matrix4 Translation(float x, float y, float z) {
  Matrix4 m = g_identityMatrix;
  m[12] = x, m[13] = y, m[14] = z;
  return m;
}

// A matrix at `eye` whose minus z row points at `target`, as cameras look.
Matrix4 Looking(const std::array<float, 3>& eye, const std::array<float, 3>& target, const std::array<float, 3>& up) {
  const float back[3] = {eye[0] - target[0], eye[1] - target[1], eye[2] - target[2]};
  return LookAtHostMatrix(eye.data(), back, up.data());
}

// A matrix at `eye` whose minus y row points at `target`, as lights shine.
Matrix4 Shining(const std::array<float, 3>& eye, const std::array<float, 3>& target) {
  using V = std::array<float, 3>;
  const auto unit = [](V v) {
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return V{v[0] / length, v[1] / length, v[2] / length};
  };
  const auto cross = [](V a, V b) {
    return V{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  };
  const V y = unit({eye[0] - target[0], eye[1] - target[1], eye[2] - target[2]});
  const V x = unit(cross(y, std::abs(y[2]) < 0.9f ? V{0, 0, 1} : V{1, 0, 0}));
  const V z = cross(x, y);
  Matrix4 m = g_identityMatrix;
  for (size_t i = 0; i < 3; ++i) m[i] = x[i], m[4 + i] = y[i], m[8 + i] = z[i], m[12 + i] = eye[i];
  return m;
}

VertexAttrib Position(float x, float y, float z) {
  VertexAttrib v;
  v.px = x, v.py = y, v.pz = z;
  return v;
}

VertexAttrib Normal(float x, float y, float z) {
  const float length = std::sqrt(x * x + y * y + z * z);
  VertexAttrib n;
  n.nx = x / length, n.ny = y / length, n.nz = z / length;
  return n;
}

VertexAttrib UV(float u, float v) {
  VertexAttrib t;
  t.u = u, t.v = v;
  return t;
}

// A triangle of vertices a, b, c (normals keyed as their vertices), counter-clockwise seen
// from outside; `visible` holds the edge flags.
TriangleRecord Triangle(int32_t a, int32_t b, int32_t c, int32_t material, int32_t visible,
                        std::array<int32_t, 3> uvs = {-1, -1, -1}) {
  TriangleRecord t(a, a, uvs[0], b, b, uvs[1], c, c, uvs[2]);
  t.material = material;
  t.edgeFlags = visible;
  return t;
}

// A quad a, b, c, d as two triangles with the diagonal a-c hidden, the uv square's corners
// (0, 0), (1, 0), (1, 1), (0, 1) on a, b, c, d when `withUVs`.
void AddQuad(MeshRecord& mesh, int32_t a, int32_t b, int32_t c, int32_t d, int32_t material, bool withUVs) {
  const int32_t none = -1;
  mesh.AddTriangle(Triangle(a, b, c, material, 0b011, withUVs ? std::array{0, 1, 2} : std::array{none, none, none}));
  mesh.AddTriangle(Triangle(a, c, d, material, 0b110, withUVs ? std::array{0, 2, 3} : std::array{none, none, none}));
}

// A box standing on its local origin. Corner k lies at +x when bit 0 is set, at the top when
// bit 1 is, at +z (the front, toward the camera) when bit 2 is; its normal points out along
// the diagonal. The front shows material slot 1, the other faces slot 0.
MeshRecord Pedestal(int32_t stone, int32_t poster) {
  MeshRecord mesh("Pedestal");
  const float half = kPedestalWidth / 2;
  for (int32_t k = 0; k < 8; ++k) {
    const float sx = (k & 1) ? 1.0f : -1.0f, sy = (k & 2) ? 1.0f : -1.0f, sz = (k & 4) ? 1.0f : -1.0f;
    mesh.AddVertex(k, Position(sx * half, (k & 2) ? kPedestalHeight : 0.0f, sz * half));
    mesh.AddNormal(k, Normal(sx, sy, sz));
  }
  for (int32_t k = 0; k < 4; ++k) mesh.AddUV(k, UV(k == 1 || k == 2 ? 1.0f : 0.0f, k >= 2 ? 1.0f : 0.0f));
  AddQuad(mesh, 4, 5, 7, 6, 1, true);  // front
  AddQuad(mesh, 1, 0, 2, 3, 0, true);  // back
  AddQuad(mesh, 5, 1, 3, 7, 0, true);  // right
  AddQuad(mesh, 0, 4, 6, 2, 0, true);  // left
  AddQuad(mesh, 6, 7, 3, 2, 0, true);  // top
  AddQuad(mesh, 0, 1, 5, 4, 0, true);  // bottom
  mesh.AddMaterialIndex(stone);
  mesh.AddMaterialIndex(poster);
  mesh.matrix = Translation(kPedestalAt[0], kPedestalAt[1], kPedestalAt[2]);
  return mesh;
}

// An octagonal vase widening from its foot to its rim, closed at both ends, standing on its
// local origin; smooth sides. Vertices 0 to 7 ring the foot, 8 to 15 the rim, 16 and 17 are
// the centres of the bottom and the top.
MeshRecord Vase(int32_t glaze) {
  MeshRecord mesh("Vase");
  // Directions a quarter turn apart from +x toward -z, without rounding of our own.
  constexpr float h = 0.70710678f;
  constexpr float kCos[8] = {1, h, 0, -h, -1, -h, 0, h};
  constexpr float kSin[8] = {0, h, 1, h, 0, -h, -1, -h};
  constexpr float slope = kVaseRimRadius - kVaseFootRadius;
  for (int32_t ring = 0; ring < 2; ++ring) {
    const float radius = ring ? kVaseRimRadius : kVaseFootRadius;
    for (size_t i = 0; i < 8; ++i) {
      const int32_t k = ring * 8 + static_cast<int32_t>(i);
      mesh.AddVertex(k, Position(radius * kCos[i], ring ? kVaseHeight : 0.0f, -radius * kSin[i]));
      mesh.AddNormal(k, Normal(kVaseHeight * kCos[i], -slope, -kVaseHeight * kSin[i]));
    }
  }
  mesh.AddVertex(16, Position(0, 0, 0));
  mesh.AddNormal(16, Normal(0, -1, 0));
  mesh.AddVertex(17, Position(0, kVaseHeight, 0));
  mesh.AddNormal(17, Normal(0, 1, 0));
  for (int32_t i = 0; i < 8; ++i) {
    const int32_t next = (i + 1) % 8;
    AddQuad(mesh, i, next, 8 + next, 8 + i, 0, false);
    // Fans whose spokes are hidden: only the outline of each end shows.
    mesh.AddTriangle(Triangle(16, next, i, 0, 0b010));
    mesh.AddTriangle(Triangle(17, 8 + i, 8 + next, 0, 0b010));
  }
  mesh.AddMaterialIndex(glaze);
  // On the pedestal's top, relative to the pedestal.
  mesh.matrix = Translation(0, kPedestalHeight, 0);
  return mesh;
}

MaterialRecord Material(const char* name, Color3 diffuse, Color3 specular, float shininess) {
  MaterialRecord m;
  m.name = name;
  m.diffuse = diffuse;
  m.ambient = {diffuse[0] * 0.25f, diffuse[1] * 0.25f, diffuse[2] * 0.25f};
  m.specular = specular;
  m.shininess = shininess;
  m.transparency = 0;  // opaque
  return m;
}

HRESULT BuildScene(ShowroomScene& scene) {
  MaterialLibrary& library = *scene.GetMaterialLibrary();
  const int32_t stone = library.AddMaterial(Material("Stone", {0.55f, 0.55f, 0.52f}, {0.2f, 0.2f, 0.2f}, 12));
  MaterialRecord posterMaterial = Material("Poster", {1, 1, 1}, {0.05f, 0.05f, 0.05f}, 4);
  TextureRecord poster;
  poster.name = "showroom_poster";
  poster.fileName = kPosterFile;  // beside the scene file
  posterMaterial.textures[kDiffuseColor].push_back(poster);
  const int32_t posterIndex = library.AddMaterial(posterMaterial);
  const int32_t glaze = library.AddMaterial(Material("Glaze", {0.15f, 0.3f, 0.6f}, {0.8f, 0.8f, 0.8f}, 60));

  HRESULT hr = scene.AddMesh(Pedestal(stone, posterIndex));
  if (SUCCEEDED(hr)) hr = scene.AddChildMesh(Vase(glaze), "Pedestal");
  if (FAILED(hr)) return hr;

  // In front of the pedestal and above it, looking at its middle.
  const std::array<float, 3> pedestalMiddle{kPedestalAt[0], 80, kPedestalAt[2]};
  CameraRecord camera;
  camera.name = "Camera";
  camera.fieldOfView = 50 * std::numbers::pi_v<float> / 180;
  camera.nearPlane = 1;
  camera.farPlane = 5000;
  const std::array<float, 3> eye{kPedestalAt[0], 160, 240};
  camera.matrix = Looking(eye, pedestalMiddle, {0, 1, 0});
  const float dy = eye[1] - pedestalMiddle[1], dz = eye[2] - pedestalMiddle[2];
  camera.focusDistance = std::sqrt(dy * dy + dz * dz);
  hr = scene.AddCamera(camera);
  if (FAILED(hr)) return hr;

  LightRecord bulb;
  bulb.name = "Bulb";
  bulb.type = kOmniLight;
  bulb.color = {1.0f, 0.85f, 0.6f};
  bulb.matrix = Translation(-150, 220, 100);

  // Straight above the vase, pointing down.
  LightRecord spot;
  spot.name = "Spot";
  spot.type = kSpotLight;
  spot.color = {0.7f, 0.85f, 1.0f};
  spot.coneAngle = 40;
  spot.matrix = Shining({kPedestalAt[0], 350, kPedestalAt[2]}, {kPedestalAt[0], 0, kPedestalAt[2]});

  // High to the right and in front, shining toward the origin.
  LightRecord sun;
  sun.name = "Sun";
  sun.type = kDirectionalLight;
  sun.color = {1.0f, 0.97f, 0.88f};
  sun.matrix = Shining({250, 500, 250}, {0, 0, 0});

  for (const LightRecord& light : {bulb, spot, sun}) {
    hr = scene.AddLight(light);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// ---- The poster: 64 x 64 RGB, a sun over a green hill under a sky, in a dark frame.

constexpr png_uint_32 kPosterSide = 64;

std::vector<png_byte> PosterPixels() {
  std::vector<png_byte> pixels;
  pixels.reserve(size_t{kPosterSide} * kPosterSide * 3);
  const int side = static_cast<int>(kPosterSide);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      std::array<int, 3> rgb{110 + y, 160 + y / 2, 230};  // sky, lighter toward the horizon
      const int hill = 44 + (x - 32) * (x - 32) / 64;
      if (y >= hill) rgb = {60, 140 - (y - hill), 70};
      if ((x - 44) * (x - 44) + (y - 18) * (y - 18) <= 81) rgb = {250, 210, 60};
      if (x < 2 || y < 2 || x >= side - 2 || y >= side - 2) rgb = {40, 30, 25};
      for (int c : rgb) pixels.push_back(static_cast<png_byte>(c));
    }
  }
  return pixels;
}

bool WritePngRows(png_structp png, png_infop info, FILE* file, const png_byte* pixels) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  png_set_IHDR(png, info, kPosterSide, kPosterSide, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Fixed rather than left to the library's defaults and heuristics, and no time chunk: the
  // same pixels give the same bytes.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_compression_level(png, 9);
  png_write_info(png, info);
  for (png_uint_32 y = 0; y < kPosterSide; ++y) png_write_row(png, pixels + size_t{y} * kPosterSide * 3);
  png_write_end(png, nullptr);
  return true;
}

bool WritePoster(const std::string& path) {
  const std::vector<png_byte> pixels = PosterPixels();
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  const bool written = png && info && WritePngRows(png, info, file, pixels.data());
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\nwrites %s and %s into FOLDER\n", argv[0], kSceneFile, kPosterFile);
    return 2;
  }
  namespace fs = std::filesystem;
  const fs::path folder = argv[1];
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) {
    std::fprintf(stderr, "cannot make the folder %s: %s\n", folder.c_str(), error.message().c_str());
    return 1;
  }

  // The export takes node rotations apart with the host's matrices, as in the plug-in.
  kola::ComPtr<modelora::Host> host = modelora::Host::Create();
  if (!host || FAILED(host->GetObjectService(&g_objectService))) {
    std::fprintf(stderr, "the stand-in host could not be made\n");
    return 1;
  }
  int status = 0;
  {
    ShowroomScene scene;
    std::string reason;
    const std::string scenePath = (folder / kSceneFile).string();
    if (FAILED(BuildScene(scene))) {
      std::fprintf(stderr, "the example scene could not be built\n");
      status = 1;
    } else if (!scene.Write(scenePath, reason)) {
      std::fprintf(stderr, "cannot write %s: %s\n", scenePath.c_str(), reason.c_str());
      status = 1;
    }
  }
  g_objectService.Reset();
  const std::string posterPath = (folder / kPosterFile).string();
  if (status == 0 && !WritePoster(posterPath)) {
    std::fprintf(stderr, "cannot write %s\n", posterPath.c_str());
    status = 1;
  }
  return status;
}
