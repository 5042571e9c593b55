// The 3DS writer: 3D Studio's chunked binary format, written by our own chunk emitter.
// The editor section holds the materials and the objects (meshes, cameras, lights); the
// keyframer holds every node with its name, its parent and its transform, as readers build
// the node tree from it. Mesh vertices are stored in world coordinates with the mesh's frame
// (the global transform the keyframer gives its node), which readers undo to get the
// vertices in the node's space again.
#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <map>
#include <numbers>
#include <unordered_map>

#include "platform/base/replace_file.h"
#include "platform/fbx/formats.h"
#include "platform/fbx/tds_chunks.h"
#include "platform/fbx/transform.h"
#include "platform/fbx/triangle_support.h"
#include "platform/fbx/writer_support.h"
#include "platform/fbx/vector3.h"

namespace fbx {
namespace {

constexpr double kDegree = std::numbers::pi / 180.0;

// Chunk ids (tds_chunks.h).
using namespace tds;

// The format's limits: names of objects (and nodes) and of materials, and counts kept in
// 16 bits. File names longer than readers keep (64 bytes with the terminator) lose their
// folder.
constexpr size_t kMaxObjectName = 10;
constexpr size_t kMaxMaterialName = 16;
constexpr size_t kMaxFileName = 63;
constexpr size_t kMaxCount = 65535;
constexpr uint16_t kNoParent = 0xFFFF;
// The node name that marks a dummy (a node without an object); its own name follows.
constexpr std::string_view kDummyMarker = "$$$DUMMY";
// The frame width the lens is measured against, in millimetres.
constexpr double kFrameWidth = 36.0;

// A material's texture channels and the map chunk each is written to.
struct MapChannel {
  const char* property;
  uint16_t chunk;
};
constexpr MapChannel kMaps[] = {
    {"DiffuseColor", kMapDiffuse}, {"SpecularColor", kMapSpecular},         {"TransparentColor", kMapOpacity},
    {"ReflectionColor", kMapReflection}, {"Bump", kMapBump}, {"ShininessExponent", kMapShininess},
    {"EmissiveColor", kMapSelfIllumination},
};

float Narrow(double v) { return std::abs(v) <= FLT_MAX ? static_cast<float>(v) : 0.0f; }

// Whether every value of an affine matrix is finite and fits a 32-bit float.
bool Fits(const Matrix& m) {
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) {
      if (!(std::abs(m.m[r][c]) <= FLT_MAX)) return false;
    }
  }
  return true;
}

// The side of a triangle that joins corners `a` and `b` (0: 0-1, 1: 1-2, 2: 2-0).
int TriangleSide(int a, int b) { return (a + 1) % 3 == b ? a : b; }

// The texture on a material's property (a layered texture stands for its first input).
const Texture* TextureOn(const SurfaceMaterial& material, const char* property) {
  const Property* p = material.FindProperty(property);
  const Texture* texture = p ? Cast<Texture>(p->Source(ClassId::kTexture, 0)) : nullptr;
  // Layered textures may nest; the bound keeps a malformed chain from looping.
  for (int depth = 0; depth < 64; ++depth) {
    const auto* layered = Cast<LayeredTexture>(texture);
    if (!layered) break;
    texture = layered->GetInput(0);
  }
  return texture && !Cast<LayeredTexture>(texture) && !texture->GetFileName().empty() ? texture : nullptr;
}

// A name as a C string holds it: a NUL inside would end it early.
std::string CName(std::string name, std::string_view fallback) {
  if (name.empty()) name = fallback;
  std::replace(name.begin(), name.end(), '\0', '_');
  return name;
}

// A file name that fits what readers keep: whole when it fits, else its last part.
std::string MapFileName(const std::string& file) {
  std::string name = CName(file, "");
  if (name.size() <= kMaxFileName) return name;
  const size_t slash = name.find_last_of("/\\");
  return CutUtf8(slash == std::string::npos ? name : name.substr(slash + 1), kMaxFileName);
}

// Writes chunks into memory: Open writes an id and room for the length, Close fills the
// length in. Values that do not fit are noted and fail the whole write at Finish.
class ChunkEmitter {
 public:
  void Open(uint16_t id) {
    open_.push_back(data_.size());
    U16(id);
    U32(0);
  }
  void Close() {
    const size_t start = open_.back();
    open_.pop_back();
    const size_t length = data_.size() - start;
    if (length > UINT32_MAX) {
      tooLarge_ = true;
      return;
    }
    for (size_t i = 0; i < 4; ++i) data_[start + 2 + i] = static_cast<char>((length >> (8 * i)) & 0xFF);
  }
  void U16(uint16_t v) {
    data_.push_back(static_cast<char>(v & 0xFF));
    data_.push_back(static_cast<char>(v >> 8));
  }
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) data_.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  }
  void F32(double v) {
    if (!(std::abs(v) <= FLT_MAX) && badOwner_.empty()) badOwner_ = owner_.empty() ? "the scene" : owner_;
    U32(std::bit_cast<uint32_t>(Narrow(v)));
  }
  void Floats(const Double3& v) {
    for (const double c : v) F32(c);
  }
  void Text(std::string_view text) {
    data_.append(text);
    data_.push_back('\0');
  }
  void SetOwner(std::string owner) { owner_ = std::move(owner); }

  // The bytes written; false with `reason` when a value did not fit.
  bool Finish(std::string& reason) {
    if (!open_.empty()) {
      reason = "3DS writer error: a chunk was left open";
      return false;
    }
    if (!badOwner_.empty()) {
      reason = "\"" + badOwner_ + "\" holds a value that is not a finite number or is too large for the 3DS format";
      return false;
    }
    if (tooLarge_) {
      reason = "the scene is too large for the 3DS format: a chunk would pass 4 GB";
      return false;
    }
    return true;
  }
  const std::string& Data() const { return data_; }

 private:
  std::string data_;
  std::vector<size_t> open_;
  std::string owner_;
  std::string badOwner_;
  bool tooLarge_ = false;
};

// One keyframe of a track (3DS animates by tracks; the scene's pose is the one key at frame 0).
void Track(ChunkEmitter& out, uint16_t id, std::initializer_list<double> values) {
  out.Open(id);
  out.U16(0);  // track flags
  out.U32(0);
  out.U32(0);
  out.U32(1);  // keys
  out.U32(0);  // frame
  out.U16(0);  // no spline values follow
  for (const double v : values) out.F32(v);
  out.Close();
}

// The pose of a keyframer node: translation, rotation (angle in radians about a unit axis)
// and positive scaling, each as the file holds it.
struct Pose {
  Double3 translation{}, axis{0, 0, 1}, scaling{1, 1, 1};
  double angle = 0;
};

Matrix RotationMatrix(const Double3& axis, double angle) {
  const double c = std::cos(angle), s = std::sin(angle), t = 1 - c;
  const double x = axis[0], y = axis[1], z = axis[2];
  Matrix r;
  r.m[0][0] = t * x * x + c, r.m[0][1] = t * x * y - s * z, r.m[0][2] = t * x * z + s * y;
  r.m[1][0] = t * x * y + s * z, r.m[1][1] = t * y * y + c, r.m[1][2] = t * y * z - s * x;
  r.m[2][0] = t * x * z - s * y, r.m[2][1] = t * y * z + s * x, r.m[2][2] = t * z * z + c;
  return r;
}

Matrix PoseMatrix(const Pose& pose) {
  Matrix m = RotationMatrix(pose.axis, pose.angle);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) m.m[r][c] *= pose.scaling[static_cast<size_t>(c)];
    m.m[r][3] = pose.translation[static_cast<size_t>(r)];
  }
  return m;
}

// Takes a local transform apart into a pose. A mirroring transform gets an extra mirror in
// x, since a pose has no negative scale; what a shear adds cannot be posed and is dropped.
// A scale too small to invert is posed as 1. The pose is rounded as the file will hold it.
Pose PoseOf(Matrix local) {
  if (local.Determinant3() < 0) {
    for (int r = 0; r < 3; ++r) local.m[r][0] = -local.m[r][0];
  }
  Pose pose;
  std::array<Double3, 3> columns;
  for (size_t c = 0; c < 3; ++c) {
    columns[c] = {local.m[0][c], local.m[1][c], local.m[2][c]};
    const double length = Length(columns[c]);
    pose.scaling[c] = length > 1e-8 && std::isfinite(length) ? length : 1.0;
    pose.translation[c] = local.m[c][3];
  }
  // An orthonormal frame from the columns, x first.
  Double3 x = Unit(columns[0]);
  if (Length(x) == 0) x = {1, 0, 0};
  Double3 y = Sub(columns[1], Scaled(x, Dot(x, columns[1])));
  if (Length(Unit(y)) == 0) y = Cross(std::abs(x[2]) < 0.9 ? Double3{0, 0, 1} : Double3{1, 0, 0}, x);
  y = Unit(y);
  const Double3 z = Cross(x, y);
  // The frame as a quaternion (w, v), then as an angle about an axis.
  const double r[3][3] = {{x[0], y[0], z[0]}, {x[1], y[1], z[1]}, {x[2], y[2], z[2]}};
  double w, v[3];
  const double trace = r[0][0] + r[1][1] + r[2][2];
  if (trace > 0) {
    const double s = std::sqrt(trace + 1) * 2;
    w = s / 4, v[0] = (r[2][1] - r[1][2]) / s, v[1] = (r[0][2] - r[2][0]) / s, v[2] = (r[1][0] - r[0][1]) / s;
  } else if (r[0][0] > r[1][1] && r[0][0] > r[2][2]) {
    const double s = std::sqrt(1 + r[0][0] - r[1][1] - r[2][2]) * 2;
    w = (r[2][1] - r[1][2]) / s, v[0] = s / 4, v[1] = (r[0][1] + r[1][0]) / s, v[2] = (r[0][2] + r[2][0]) / s;
  } else if (r[1][1] > r[2][2]) {
    const double s = std::sqrt(1 + r[1][1] - r[0][0] - r[2][2]) * 2;
    w = (r[0][2] - r[2][0]) / s, v[0] = (r[0][1] + r[1][0]) / s, v[1] = s / 4, v[2] = (r[1][2] + r[2][1]) / s;
  } else {
    const double s = std::sqrt(1 + r[2][2] - r[0][0] - r[1][1]) * 2;
    w = (r[1][0] - r[0][1]) / s, v[0] = (r[0][2] + r[2][0]) / s, v[1] = (r[1][2] + r[2][1]) / s, v[2] = s / 4;
  }
  const double sine = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (sine > 1e-12) {
    pose.axis = {v[0] / sine, v[1] / sine, v[2] / sine};
    pose.angle = 2 * std::atan2(sine, w);
  }
  const auto round = [](Double3& d) {
    for (double& c : d) c = Narrow(c);
  };
  round(pose.translation);
  round(pose.scaling);
  round(pose.axis);
  pose.axis = Unit(pose.axis);
  if (Length(pose.axis) == 0) pose.axis = {0, 0, 1};
  pose.angle = Narrow(pose.angle);
  return pose;
}

enum class Kind { kDummy, kMesh, kCamera, kOmni, kSpot, kDirectional };

// One triangle of a mesh part: its vertices, edge flags, smoothing groups and material.
struct Face {
  std::array<uint16_t, 3> vertices{};
  uint16_t flags = 0;
  uint32_t smoothing = 0;
  int material = -1;  // in the writer's material list; -1: none
};

// A piece of a mesh within the format's counts.
struct MeshPart {
  std::vector<Double3> positions;
  std::vector<Vector2> uvs;  // one per position, or none
  std::vector<Face> faces;
};

// One node of the keyframer, and the object it carries.
struct Entry {
  const Node* node = nullptr;  // the scene's node
  Kind kind = Kind::kDummy;
  std::string name;
  int parent = -1;  // entry, or -1 at the top
  Pose pose;
  Matrix frame;  // the global transform the keyframer gives the node
  // Where a camera or a spot looks: the editor's object and the keyframer's target node
  // both hold this one point.
  Double3 target{};
  MeshPart mesh;
};

// A triangle as it is gathered before the mesh is cut into parts.
struct Triangle {
  std::array<int, 3> controlPoints{};
  std::array<Vector2, 3> uvs{};
  std::array<Double3, 3> normals{};
  uint16_t flags = 0;
  int material = -1;
};

// Smoothing groups from the normals: triangles whose corners at a shared position have the
// same normal smooth into each other; such connected triangles form a region, and regions
// that touch get different groups so that the edge between them stays hard.
std::vector<uint32_t> SmoothingGroups(const std::vector<Triangle>& triangles, const std::vector<int>& positionOf,
                                      size_t positionCount) {
  std::vector<int> root(triangles.size());
  for (size_t t = 0; t < triangles.size(); ++t) root[t] = static_cast<int>(t);
  const auto find = [&](int t) {
    while (root[static_cast<size_t>(t)] != t) {
      int& up = root[static_cast<size_t>(t)];
      up = root[static_cast<size_t>(up)];  // halves the path
      t = up;
    }
    return t;
  };
  const auto same = [](const Double3& a, const Double3& b) {
    const bool zeroA = Length(a) == 0, zeroB = Length(b) == 0;
    return zeroA || zeroB ? zeroA && zeroB : Dot(a, b) > 1 - 1e-6;
  };
  struct Cluster {
    Double3 normal;
    int triangle;
  };
  std::vector<std::vector<Cluster>> clusters(positionCount);
  for (size_t t = 0; t < triangles.size(); ++t) {
    for (size_t c = 0; c < 3; ++c) {
      auto& here = clusters[static_cast<size_t>(positionOf[static_cast<size_t>(triangles[t].controlPoints[c])])];
      const Double3 normal = Unit(triangles[t].normals[c]);
      const auto it = std::find_if(here.begin(), here.end(), [&](const Cluster& k) { return same(k.normal, normal); });
      if (it == here.end()) {
        here.push_back({normal, static_cast<int>(t)});
      } else {
        const int a = find(static_cast<int>(t)), b = find(it->triangle);
        root[static_cast<size_t>(std::max(a, b))] = std::min(a, b);
      }
    }
  }
  // Regions in the order of their first triangle, each with the lowest group none of the
  // regions already grouped at its positions has.
  std::vector<std::vector<size_t>> regions;
  std::vector<int> regionOf(triangles.size(), -1);
  for (size_t t = 0; t < triangles.size(); ++t) {
    const auto r = static_cast<size_t>(find(static_cast<int>(t)));
    if (regionOf[r] < 0) {
      regionOf[r] = static_cast<int>(regions.size());
      regions.emplace_back();
    }
    regions[static_cast<size_t>(regionOf[r])].push_back(t);
  }
  std::vector<uint32_t> used(positionCount, 0);
  std::vector<uint32_t> groups(triangles.size(), 0);
  for (const auto& region : regions) {
    uint32_t taken = 0;
    for (const size_t t : region) {
      for (const int cp : triangles[t].controlPoints)
        taken |= used[static_cast<size_t>(positionOf[static_cast<size_t>(cp)])];
    }
    // With all 32 groups taken around it, the region shares one; no group is left for it alone.
    const uint32_t group = taken == UINT32_MAX ? 1u : (~taken & (taken + 1));
    for (const size_t t : region) {
      groups[t] = group;
      for (const int cp : triangles[t].controlPoints)
        used[static_cast<size_t>(positionOf[static_cast<size_t>(cp)])] |= group;
    }
  }
  return groups;
}

// A vertex of a mesh part: a control point with one uv.
struct VertexKey {
  int32_t controlPoint;
  uint32_t u, v;
  friend bool operator==(const VertexKey&, const VertexKey&) = default;
};
struct VertexKeyHash {
  size_t operator()(const VertexKey& k) const {
    uint64_t h = 1469598103934665603ull;
    for (const uint32_t b : {static_cast<uint32_t>(k.controlPoint), k.u, k.v}) h = (h ^ b) * 1099511628211ull;
    return static_cast<size_t>(h);
  }
};

class TdsBuilder {
 public:
  bool Build(const Scene& scene, std::string& reason);
  bool Emit(std::string& bytes, std::string& reason);

 private:
  bool AddMesh(size_t entry, const Node& node, const Mesh& mesh, std::string& reason);
  void AddPart(size_t entry, MeshPart part);
  int MaterialIndex(const SurfaceMaterial* material);
  void EmitMaterial(ChunkEmitter& out, size_t index);
  void EmitObject(ChunkEmitter& out, const Entry& entry);
  void EmitNode(ChunkEmitter& out, const Entry& entry, uint16_t id);

  std::vector<Entry> entries_;
  // From the scene's axes into the Z-up frame 3DS fixes.
  Matrix toFile_;
  std::vector<const SurfaceMaterial*> materials_;
  std::vector<std::string> materialNames_;  // by material, once all are known
  std::map<const SurfaceMaterial*, int> materialIndex_;
  FittedNames objectNames_;
};

int TdsBuilder::MaterialIndex(const SurfaceMaterial* material) {
  if (!material) return -1;
  const auto [it, added] = materialIndex_.try_emplace(material, static_cast<int>(materials_.size()));
  if (added) materials_.push_back(material);
  return it->second;
}

bool TdsBuilder::Build(const Scene& scene, std::string& reason) {
  toFile_ = ToZUp(scene.GetGlobalSettings());
  objectNames_.Reserve(std::string(kDummyMarker));
  struct Pending {
    const Node* node;
    int parent;
    bool withChildren;
  };
  std::vector<Pending> stack;
  const Node* root = scene.GetRootNode();
  for (int i = root->GetChildCount() - 1; i >= 0; --i) stack.push_back({root->GetChild(i), -1, true});
  // The file's root is no node readers keep: an object on the scene's root gets a node of
  // its own beside the root's children.
  if (root->GetNodeAttribute()) stack.push_back({root, -1, false});
  while (!stack.empty()) {
    const Pending at = stack.back();
    stack.pop_back();
    if (!at.node) continue;
    const Node& node = *at.node;
    const size_t index = entries_.size();
    if (index >= kNoParent) {
      reason = "the scene needs more nodes than the 3DS format can hold (" + std::to_string(kNoParent) + ")";
      return false;
    }
    const Matrix global = toFile_ * NodeGlobalTransform(node);
    if (!Fits(global)) {
      reason = "\"" + node.GetName() + "\" holds a transform that is not finite or is too large for the 3DS format";
      return false;
    }
    // The scene's root transform is folded into the top nodes, whose parent (the file's
    // root) readers do not keep.
    Entry entry;
    entry.node = &node;
    entry.parent = at.parent;
    entry.name = objectNames_.Take(CName(node.GetName(), "Object"), kMaxObjectName);
    const Matrix parentFrame = at.parent < 0 ? Matrix{} : entries_[static_cast<size_t>(at.parent)].frame;
    entry.pose = PoseOf(parentFrame.InverseAffine() * global);
    entry.frame = parentFrame * PoseMatrix(entry.pose);
    const NodeAttribute* attribute = node.GetNodeAttribute();
    if (const Camera* camera = Cast<Camera>(attribute)) {
      entry.kind = Kind::kCamera;
      entry.target = toFile_.TransformPoint(camera->GetDouble3("InterestPosition"));
    } else if (const Light* light = Cast<Light>(attribute)) {
      const LightKind kind = light->Kind();
      entry.kind = kind == LightKind::kSpot ? Kind::kSpot : kind == LightKind::kDirectional ? Kind::kDirectional : Kind::kOmni;
      // A light shines down its node's -y (taken into the file's Z-up frame); 3DS aims it at
      // a point one unit along. A node whose transform flattens that axis to nothing aims
      // straight down, the file's -z.
      Double3 direction = Unit(global.TransformVector({0, -1, 0}));
      if (Length(direction) == 0) direction = {0, 0, -1};
      entry.target = Add(global.TransformPoint({0, 0, 0}), direction);
    }
    entries_.push_back(std::move(entry));
    if (const Mesh* mesh = Cast<Mesh>(attribute); mesh && !AddMesh(index, node, *mesh, reason)) return false;
    for (int i = at.withChildren ? node.GetChildCount() - 1 : -1; i >= 0; --i) {
      stack.push_back({node.GetChild(i), static_cast<int>(index), true});
    }
  }
  return true;
}

bool TdsBuilder::AddMesh(size_t entry, const Node& node, const Mesh& original, std::string& reason) {
  TriangulatedMesh triangulated;
  if (!triangulated.Build(node, original, reason)) return false;
  const Mesh& mesh = triangulated.GetMesh();
  const Layer* layer = mesh.GetLayer(0);
  const UVElement* uvElement = layer ? layer->GetUVs(kDiffuseTextures) : nullptr;
  const NormalElement* normalElement = layer ? layer->GetNormals() : nullptr;
  const Matrix world = toFile_ * NodeGlobalTransform(node);
  // A mirroring transform turns faces inside out; reversing their corners turns them back.
  const std::array<int, 3> order = world.Determinant3() < 0 ? std::array<int, 3>{2, 1, 0} : std::array<int, 3>{0, 1, 2};
  // 3DS face flags: bit 2 shows side AB, bit 1 side BC, bit 0 side CA.
  constexpr uint16_t kShowSide[3] = {4, 2, 1};

  std::vector<Triangle> triangles;
  for (int p = 0; p < mesh.GetPolygonCount(); ++p) {
    if (mesh.GetPolygonSize(p) != 3) continue;  // fewer than three corners make no face
    Triangle& t = triangles.emplace_back();
    const int first = mesh.GetPolygonVertexIndex(p);
    for (size_t i = 0; i < 3; ++i) {
      const CornerRef at{p, first + order[i], mesh.GetPolygonVertex(p, order[i])};
      t.controlPoints[i] = at.controlPoint;
      if (const int u = uvElement ? DirectPosition(*uvElement, at) : -1; u >= 0) {
        t.uvs[i] = uvElement->direct[static_cast<size_t>(u)];
      }
      if (const int n = normalElement ? DirectPosition(*normalElement, at) : -1; n >= 0) {
        const Vector4& v = normalElement->direct[static_cast<size_t>(n)];
        t.normals[i] = {v.x, v.y, v.z};
      }
      if (triangulated.EdgeVisible(p, TriangleSide(order[i], order[(i + 1) % 3]))) t.flags |= kShowSide[i];
    }
    t.material = MaterialIndex(PolygonMaterial(triangulated.GetNode(), mesh, p));
  }
  if (triangles.empty()) return true;  // a node without faces is kept as a dummy
  entries_[entry].kind = Kind::kMesh;

  // World positions, and one number per distinct position for the smoothing groups.
  std::vector<Double3> positions;
  std::vector<int> positionOf;
  std::map<std::array<uint32_t, 3>, int> positionIds;
  for (const Vector4& p : mesh.ControlPoints()) {
    positions.push_back(world.TransformPoint({p.x, p.y, p.z}));
    const Double3& w = positions.back();
    const std::array<uint32_t, 3> bits{std::bit_cast<uint32_t>(Narrow(w[0]) + 0.0f),
                                       std::bit_cast<uint32_t>(Narrow(w[1]) + 0.0f),
                                       std::bit_cast<uint32_t>(Narrow(w[2]) + 0.0f)};
    positionOf.push_back(positionIds.try_emplace(bits, static_cast<int>(positionIds.size())).first->second);
  }
  const std::vector<uint32_t> groups =
      normalElement ? SmoothingGroups(triangles, positionOf, positionIds.size()) : std::vector<uint32_t>();

  // Parts within the format's 16-bit counts; a vertex is a control point with one uv.
  MeshPart part;
  std::unordered_map<VertexKey, uint16_t, VertexKeyHash> vertexOf;
  for (size_t t = 0; t < triangles.size(); ++t) {
    const Triangle& triangle = triangles[t];
    std::array<VertexKey, 3> keys;
    size_t added = 0;
    for (size_t i = 0; i < 3; ++i) {
      const Vector2 uv = uvElement ? triangle.uvs[i] : Vector2{};
      keys[i] = {triangle.controlPoints[i], std::bit_cast<uint32_t>(Narrow(uv.x)),
                 std::bit_cast<uint32_t>(Narrow(uv.y))};
      const bool repeated = (i > 0 && keys[i] == keys[0]) || (i > 1 && keys[i] == keys[1]);
      if (!repeated && !vertexOf.contains(keys[i])) ++added;
    }
    if (part.positions.size() + added > kMaxCount || part.faces.size() + 1 > kMaxCount) {
      AddPart(entry, std::move(part));
      part = MeshPart{};
      vertexOf.clear();
    }
    Face& face = part.faces.emplace_back();
    for (size_t i = 0; i < 3; ++i) {
      const auto [it, isNew] = vertexOf.try_emplace(keys[i], static_cast<uint16_t>(part.positions.size()));
      if (isNew) {
        part.positions.push_back(positions[static_cast<size_t>(keys[i].controlPoint)]);
        if (uvElement) part.uvs.push_back(triangle.uvs[i]);
      }
      face.vertices[i] = it->second;
    }
    face.flags = triangle.flags;
    face.smoothing = groups.empty() ? 0 : groups[t];
    face.material = triangle.material;
  }
  AddPart(entry, std::move(part));
  return true;
}

// The first part stays with the node's entry; each further part becomes a child node of its
// own (names must differ), in the node's place.
void TdsBuilder::AddPart(size_t entry, MeshPart part) {
  if (entries_[entry].mesh.faces.empty()) {
    entries_[entry].mesh = std::move(part);
    return;
  }
  Entry piece;
  piece.kind = Kind::kMesh;
  piece.name = objectNames_.Take(CName(entries_[entry].node->GetName(), "Object"), kMaxObjectName);
  piece.parent = static_cast<int>(entry);
  piece.frame = entries_[entry].frame;
  piece.mesh = std::move(part);
  entries_.push_back(std::move(piece));
}

void Colour(ChunkEmitter& out, uint16_t id, const Double3& colour) {
  out.Open(id);
  out.Open(kColorF);
  out.Floats(colour);
  out.Close();
  out.Close();
}

// A fraction (0 to 1) as a percentage: first as a float, which readers take as the
// fraction itself and some read alone, then in whole percent, which others read alone.
void Fraction(ChunkEmitter& out, uint16_t id, double value) {
  out.Open(id);
  out.Open(kPercentF);
  out.F32(value);
  out.Close();
  out.Open(kPercentI);
  out.U16(static_cast<uint16_t>(std::isfinite(value) ? std::clamp(std::round(value * 100), 0.0, 32767.0) : 0.0));
  out.Close();
  out.Close();
}

void TdsBuilder::EmitMaterial(ChunkEmitter& out, size_t index) {
  const SurfaceMaterial& m = *materials_[index];
  out.SetOwner(m.GetName());
  const auto colour = [&](const char* property, const Double3& fallback) {
    return m.FindProperty(property) ? m.GetDouble3(property) : fallback;
  };
  const bool phong = m.Is(ClassId::kSurfacePhong);
  out.Open(kMaterial);
  out.Open(kMatName);
  out.Text(materialNames_[index]);
  out.Close();
  Colour(out, kMatAmbient, colour("AmbientColor", {0.2, 0.2, 0.2}));
  Colour(out, kMatDiffuse, colour("DiffuseColor", {0.8, 0.8, 0.8}));
  Colour(out, kMatSpecular, phong ? colour("SpecularColor", {}) : Double3{});
  // Readers take the shininess percentage times 100 as the Phong exponent.
  Fraction(out, kMatShininess, phong ? m.GetDouble("ShininessExponent") / 100 : 0.0);
  Fraction(out, kMatShininessStrength, phong ? m.GetDouble("SpecularFactor") : 0.0);
  Fraction(out, kMatTransparency, m.GetDouble("TransparencyFactor"));
  // Self-illumination is one level: the emissive colour's strongest component.
  const Double3 emissive = colour("EmissiveColor", {});
  if (const double level = std::max({emissive[0], emissive[1], emissive[2]}); level != 0) {
    Fraction(out, kMatSelfIllumination, level);
  }
  out.Open(kMatShading);
  out.U16(phong ? 3 : 2);  // Phong, Gouraud
  out.Close();
  for (const MapChannel& channel : kMaps) {
    const Texture* texture = TextureOn(m, channel.property);
    if (!texture) continue;
    const Double3 translation = texture->GetDouble3("Translation");
    const Double3 scaling = texture->GetDouble3("Scaling");
    out.Open(channel.chunk);
    out.Open(kPercentI);
    out.U16(100);
    out.Close();
    out.Open(kMapFile);
    out.Text(MapFileName(texture->GetFileName()));
    out.Close();
    out.Open(kMapTiling);
    out.U16(0);
    out.Close();
    // Readers take the u offset and the angle with their signs turned.
    const std::pair<uint16_t, double> values[] = {{kMapUScale, scaling[0]},
                                                  {kMapVScale, scaling[1]},
                                                  {kMapUOffset, -translation[0]},
                                                  {kMapVOffset, translation[1]},
                                                  {kMapAngle, -texture->GetDouble3("Rotation")[2]}};
    for (const auto& [id, value] : values) {
      out.Open(id);
      out.F32(value);
      out.Close();
    }
    out.Close();
  }
  out.Close();
}

void TdsBuilder::EmitObject(ChunkEmitter& out, const Entry& entry) {
  if (entry.kind == Kind::kDummy) return;
  out.SetOwner(entry.node ? entry.node->GetName() : entry.name);
  out.Open(kObject);
  out.Text(entry.name);
  switch (entry.kind) {
    case Kind::kMesh: {
      const MeshPart& part = entry.mesh;
      out.Open(kTriangles);
      out.Open(kVertices);
      out.U16(static_cast<uint16_t>(part.positions.size()));
      for (const Double3& p : part.positions) out.Floats(p);
      out.Close();
      if (!part.uvs.empty()) {
        out.Open(kUVs);
        out.U16(static_cast<uint16_t>(part.uvs.size()));
        for (const Vector2& uv : part.uvs) {
          out.F32(uv.x);
          out.F32(uv.y);
        }
        out.Close();
      }
      out.Open(kMeshMatrix);
      for (int c = 0; c < 4; ++c) out.Floats({entry.frame.m[0][c], entry.frame.m[1][c], entry.frame.m[2][c]});
      out.Close();
      out.Open(kFaces);
      out.U16(static_cast<uint16_t>(part.faces.size()));
      for (const Face& f : part.faces) {
        for (const uint16_t v : f.vertices) out.U16(v);
        out.U16(f.flags);
      }
      // Each material's faces, materials in the order their first face comes.
      std::vector<std::pair<int, std::vector<uint16_t>>> byMaterial;
      for (size_t i = 0; i < part.faces.size(); ++i) {
        const int material = part.faces[i].material;
        if (material < 0) continue;  // readers give faces without a list their default
        auto it =
            std::find_if(byMaterial.begin(), byMaterial.end(), [&](const auto& m) { return m.first == material; });
        if (it == byMaterial.end()) it = byMaterial.insert(byMaterial.end(), {material, {}});
        it->second.push_back(static_cast<uint16_t>(i));
      }
      for (const auto& [material, faces] : byMaterial) {
        out.Open(kFaceMaterials);
        out.Text(materialNames_[static_cast<size_t>(material)]);
        out.U16(static_cast<uint16_t>(faces.size()));
        for (const uint16_t f : faces) out.U16(f);
        out.Close();
      }
      if (std::any_of(part.faces.begin(), part.faces.end(), [](const Face& f) { return f.smoothing != 0; })) {
        out.Open(kSmoothing);
        for (const Face& f : part.faces) out.U32(f.smoothing);
        out.Close();
      }
      out.Close();
      out.Close();
      break;
    }
    case Kind::kCamera: {
      const auto& camera = *Cast<Camera>(entry.node->GetNodeAttribute());
      const Double3 position = toFile_.TransformPoint(camera.GetDouble3("Position"));
      const Double3& target = entry.target;
      const Double3 upVector = toFile_.TransformVector(camera.GetDouble3("UpVector"));
      // The bank turns the camera right-handed about its view from the upright, the world's
      // z axis made square to the view (y when the view is along z). The up vector holds the
      // whole turn: "Roll" repeats a part of it (an export stores the node's z angle there).
      const Double3 view = Unit(Sub(target, position));
      Double3 upright = Unit(Sub(Double3{0, 0, 1}, Scaled(view, view[2])));
      if (Length(upright) == 0) upright = {0, 1, 0};
      const Double3 up = Unit(Sub(upVector, Scaled(view, Dot(view, upVector))));
      const double bank =
          Length(up) == 0 ? 0.0 : std::atan2(Dot(Cross(view, upright), up), Dot(upright, up)) / kDegree;
      // The lens in millimetres that gives the field of view across the frame; a field of
      // view outside (0°, 180°) is taken to the nearest one a lens can give.
      const double fov = std::clamp(camera.GetDouble("FieldOfView"), 1e-3, 180 - 1e-3);
      out.Open(kCamera);
      out.Floats(position);
      out.Floats(target);
      out.F32(std::remainder(bank, 360.0));
      out.F32(kFrameWidth / 2 / std::tan(fov * kDegree / 2));
      out.Open(kCameraRanges);
      out.F32(camera.GetDouble("NearPlane"));
      out.F32(camera.GetDouble("FarPlane"));
      out.Close();
      out.Close();
      break;
    }
    case Kind::kOmni:
    case Kind::kSpot:
    case Kind::kDirectional: {
      const auto& light = *Cast<Light>(entry.node->GetNodeAttribute());
      const Matrix world = toFile_ * NodeGlobalTransform(*entry.node);
      const Double3 position = world.TransformPoint({0, 0, 0});
      out.Open(kLight);
      out.Floats(position);
      out.Open(kColorF);
      out.Floats(light.GetDouble3("Color"));
      out.Close();
      out.Open(kLightMultiplier);
      out.F32(light.GetDouble("Intensity") / 100);
      out.Close();
      if (entry.kind != Kind::kOmni) {
        // 3DS has no directional light: it is a spot whose light overshoots its cone.
        out.Open(kSpot);
        out.Floats(entry.target);
        out.F32(light.GetDouble("HotSpot"));
        out.F32(light.GetDouble("Cone angle"));
        if (entry.kind == Kind::kDirectional) {
          out.Open(kSpotOvershoot);
          out.Close();
        }
        // A spot with an image projects it.
        if (const std::string image = light.GetString("FileName"); !image.empty()) {
          out.Open(kSpotProjector);
          out.Text(MapFileName(image));
          out.Close();
        }
        out.Close();
      }
      out.Close();
      break;
    }
    case Kind::kDummy:
      break;
  }
  out.Close();
}

void TdsBuilder::EmitNode(ChunkEmitter& out, const Entry& entry, uint16_t id) {
  static constexpr uint16_t kNodeChunk[] = {kKfObject, kKfObject, kKfCamera, kKfOmni, kKfSpot, kKfSpot};
  out.Open(kNodeChunk[static_cast<size_t>(entry.kind)]);
  out.Open(kNodeId);
  out.U16(id);
  out.Close();
  out.Open(kNodeHeader);
  out.Text(entry.kind == Kind::kDummy ? kDummyMarker : std::string_view(entry.name));
  out.U16(0);
  out.U16(0);
  out.U16(entry.parent < 0 ? kNoParent : static_cast<uint16_t>(entry.parent));
  out.Close();
  if (entry.kind == Kind::kDummy) {
    out.Open(kDummyName);
    out.Text(entry.name);
    out.Close();
  }
  if (entry.kind == Kind::kDummy || entry.kind == Kind::kMesh) {
    out.Open(kPivot);
    out.Floats({0, 0, 0});
    out.Close();
  }
  const Pose& pose = entry.pose;
  Track(out, kPositionTrack, {pose.translation[0], pose.translation[1], pose.translation[2]});
  // Readers turn by the negative of the stored angle.
  Track(out, kRotationTrack, {-pose.angle, pose.axis[0], pose.axis[1], pose.axis[2]});
  Track(out, kScaleTrack, {pose.scaling[0], pose.scaling[1], pose.scaling[2]});
  out.Close();
}

bool TdsBuilder::Emit(std::string& bytes, std::string& reason) {
  // Node numbers are 16 bits, and the last is kept for "no parent".
  const size_t targets = static_cast<size_t>(std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) {
    return e.kind == Kind::kCamera || e.kind == Kind::kSpot || e.kind == Kind::kDirectional;
  }));
  if (entries_.size() + targets > kNoParent) {
    reason = "the scene needs more nodes than the 3DS format can hold (" + std::to_string(kNoParent) + ")";
    return false;
  }
  FittedNames materialNames;
  for (const SurfaceMaterial* m : materials_)
    materialNames_.push_back(materialNames.Take(CName(m->GetName(), "Material"), kMaxMaterialName));

  ChunkEmitter out;
  out.Open(kMain);
  out.Open(kVersion);
  out.U32(3);
  out.Close();
  out.Open(kEditor);
  out.Open(kMeshVersion);
  out.U32(3);
  out.Close();
  // Faces name their materials, which readers look up as they go: materials come first.
  for (size_t i = 0; i < materials_.size(); ++i) EmitMaterial(out, i);
  out.Open(kMasterScale);
  out.F32(1);
  out.Close();
  for (const Entry& entry : entries_) EmitObject(out, entry);
  out.Close();

  out.Open(kKeyframer);
  out.Open(kKfHeader);
  out.U16(5);  // revision
  out.Text("");
  out.U32(100);  // frames
  out.Close();
  out.Open(kKfSegment);
  out.U32(0);
  out.U32(100);
  out.Close();
  out.Open(kKfCurrentTime);
  out.U32(0);
  out.Close();
  for (size_t i = 0; i < entries_.size(); ++i) {
    out.SetOwner(entries_[i].name);
    EmitNode(out, entries_[i], static_cast<uint16_t>(i));
  }
  // Targets come last: readers file a target under the node of the same name, which must
  // not break the order the other nodes' parents are read in.
  size_t id = entries_.size();
  for (const Entry& entry : entries_) {
    if (entry.kind != Kind::kCamera && entry.kind != Kind::kSpot && entry.kind != Kind::kDirectional) continue;
    const Double3& target = entry.target;
    out.Open(entry.kind == Kind::kCamera ? kKfCameraTarget : kKfSpotTarget);
    out.Open(kNodeId);
    out.U16(static_cast<uint16_t>(id++));
    out.Close();
    out.Open(kNodeHeader);
    out.Text(entry.name);
    out.U16(0);
    out.U16(0);
    out.U16(kNoParent);
    out.Close();
    Track(out, kPositionTrack, {target[0], target[1], target[2]});
    out.Close();
  }
  out.Close();
  out.Close();
  if (!out.Finish(reason)) return false;
  bytes = out.Data();
  return true;
}

bool Write3ds(const Scene& scene, const std::string& path, std::string& reason) {
  TdsBuilder builder;
  std::string bytes;
  if (!builder.Build(scene, reason) || !builder.Emit(bytes, reason)) return false;
  return kola::ReplaceFile(path, reason, [&](const std::string& temp, std::string& why) {
    OutputFile file(temp);
    file.Write(bytes);
    return file.Close(why);
  });
}

}  // namespace

std::unique_ptr<Writer> Make3dsWriter() { return MakeWriter("3D Studio 3DS (*.3ds)", false, Write3ds); }

}  // namespace fbx
