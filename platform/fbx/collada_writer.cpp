// The COLLADA writer: the scene is turned into an aiScene that Assimp's exporter writes.
#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

#include <assimp/Exporter.hpp>
#include <assimp/scene.h>

#include "platform/fbx/formats.h"
#include "platform/fbx/transform.h"
#include "platform/fbx/writer_support.h"

namespace fbx {
namespace {

constexpr double kDegree = std::numbers::pi / 180.0;
// Assimp's exporter and aiNode's destructor recurse once per level of the hierarchy; deeper
// trees than this are refused rather than risking the stack.
constexpr int kMaxDepth = 1000;
// COLLADA keeps an asset's creation and change times; a fixed time keeps the output the
// same for the same scene.
constexpr std::string_view kFixedTime = "2000-01-01T00:00:00";

Double3 Sub(const Double3& a, const Double3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Double3 Cross(const Double3& a, const Double3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double Length(const Double3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }
Double3 Scaled(const Double3& v, double s) { return {v[0] * s, v[1] * s, v[2] * s}; }

// aiString holds less than 1024 bytes; longer names are cut at a UTF-8 character boundary.
std::string Fit(std::string name) {
  constexpr size_t kMax = 1000;
  if (name.size() > kMax) {
    size_t end = kMax;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
    name.resize(end);
  }
  return name;
}

// The frame of a camera in its node's space: COLLADA cameras look down their -z with +y
// up, so the frame's z is the reverse of the viewing direction.
Matrix CameraFrame(const Node& node, const Camera& camera, double& viewDistance) {
  const Matrix toLocal = NodeGlobalTransform(node).InverseAffine();
  const Double3 position = toLocal.TransformPoint(camera.GetDouble3("Position"));
  const Double3 view = Sub(toLocal.TransformPoint(camera.GetDouble3("InterestPosition")), position);
  Double3 up = toLocal.TransformVector(camera.GetDouble3("UpVector"));

  viewDistance = Length(view);
  Double3 z = viewDistance > 1e-12 ? Scaled(view, -1 / viewDistance) : Double3{0, 0, 1};
  Double3 x = Cross(up, z);
  if (Length(x) < 1e-12 * std::max(Length(up), 1e-300)) {
    // No usable up vector: take the axis furthest from the viewing direction.
    up = std::abs(z[1]) < 0.9 ? Double3{0, 1, 0} : Double3{0, 0, 1};
    x = Cross(up, z);
  }
  x = Scaled(x, 1 / Length(x));
  Double3 y = Cross(z, x);
  // Roll turns the camera about its viewing direction (right-handed about that direction).
  const double roll = camera.GetDouble("Roll") * kDegree;
  if (roll != 0) {
    const double c = std::cos(roll), s = std::sin(roll);
    const Double3 rx{c * x[0] - s * y[0], c * x[1] - s * y[1], c * x[2] - s * y[2]};
    const Double3 ry{s * x[0] + c * y[0], s * x[1] + c * y[1], s * x[2] + c * y[2]};
    x = rx, y = ry;
  }
  Matrix frame;
  for (int i = 0; i < 3; ++i) {
    const auto r = static_cast<size_t>(i);
    frame.m[i][0] = x[r], frame.m[i][1] = y[r], frame.m[i][2] = z[r], frame.m[i][3] = position[r];
  }
  return frame;
}

class AiSceneBuilder {
 public:
  // Builds the aiScene; false with `reason` for a scene that cannot be written.
  bool Build(const Scene& scene, std::string& reason);
  std::unique_ptr<aiScene> Take() { return std::move(scene_); }

 private:
  float F(double v) {
    const auto f = static_cast<float>(v);
    if (!std::isfinite(f) && !nonFinite_) nonFinite_ = true, nonFiniteOwner_ = owner_;
    return f;
  }
  aiVector3D V(const Double3& v) { return {F(v[0]), F(v[1]), F(v[2])}; }
  aiColor3D C(const Double3& v) { return {F(v[0]), F(v[1]), F(v[2])}; }
  aiMatrix4x4 M(const Matrix& m) {
    aiMatrix4x4 out;
    for (unsigned r = 0; r < 4; ++r) {
      for (unsigned c = 0; c < 4; ++c) out[r][c] = F(m.m[r][c]);
    }
    return out;
  }
  unsigned MaterialIndex(const SurfaceMaterial* material);
  bool AddMeshes(const Node& node, const Mesh& mesh, aiNode& out, std::string& reason);
  void AddCamera(const Camera& camera, const std::string& name);
  void AddLight(const Light& light, const std::string& name);
  template <typename T>
  static void Attach(std::vector<std::unique_ptr<T>>& from, T**& to, unsigned& count);

  std::unique_ptr<aiScene> scene_;
  std::vector<std::unique_ptr<aiMesh>> meshes_;
  std::vector<std::string> meshNames_;  // named once every node has its name
  std::vector<std::unique_ptr<aiMaterial>> materials_;
  std::map<const SurfaceMaterial*, unsigned> materialIndex_;
  std::vector<std::unique_ptr<aiCamera>> cameras_;
  std::vector<std::unique_ptr<aiLight>> lights_;
  // The exporter attaches cameras and lights to nodes by name, so node names must not
  // repeat. It also makes ids unique by trying numbers one after another, which takes long
  // for many namesakes; names that are unique already end that search at once.
  UniqueNames names_;  // nodes, then meshes
  UniqueNames materialNames_;
  std::string owner_;  // the object being converted, for messages
  bool nonFinite_ = false;
  std::string nonFiniteOwner_;
};

unsigned AiSceneBuilder::MaterialIndex(const SurfaceMaterial* material) {
  if (const auto it = materialIndex_.find(material); it != materialIndex_.end()) return it->second;
  auto out = std::make_unique<aiMaterial>();
  const std::string saved = owner_;
  owner_ = material ? material->GetName() : "default";
  const aiString name(materialNames_.Take(Fit(owner_)));
  out->AddProperty(&name, AI_MATKEY_NAME);
  const bool phong = material && material->Is(ClassId::kSurfacePhong);
  // The exporter writes Gouraud shading as a COLLADA <lambert>. It reads the mode as an
  // aiShadingMode, which finds only a value stored as a buffer, as the enum type stores it.
  const aiShadingMode shading = phong ? aiShadingMode_Phong : aiShadingMode_Gouraud;
  out->AddProperty(&shading, 1, AI_MATKEY_SHADING_MODEL);
  const auto color = [&](const char* key, unsigned type, unsigned index, std::string_view property,
                         const Double3& fallback) {
    const aiColor3D c = C(material ? material->GetDouble3(property) : fallback);
    out->AddProperty(&c, 1, key, type, index);
  };
  color(AI_MATKEY_COLOR_AMBIENT, "AmbientColor", {0.2, 0.2, 0.2});
  color(AI_MATKEY_COLOR_DIFFUSE, "DiffuseColor", {0.8, 0.8, 0.8});
  color(AI_MATKEY_COLOR_EMISSIVE, "EmissiveColor", {});
  const float opacity = F(material ? std::clamp(1.0 - material->GetDouble("TransparencyFactor"), 0.0, 1.0) : 1.0);
  out->AddProperty(&opacity, 1, AI_MATKEY_OPACITY);
  if (phong) {
    color(AI_MATKEY_COLOR_SPECULAR, "SpecularColor", {});
    color(AI_MATKEY_COLOR_REFLECTIVE, "ReflectionColor", {});
    const float shininess = F(material->GetDouble("ShininessExponent"));
    out->AddProperty(&shininess, 1, AI_MATKEY_SHININESS);
    const float reflectivity = F(material->GetDouble("ReflectionFactor"));
    out->AddProperty(&reflectivity, 1, AI_MATKEY_REFLECTIVITY);
  }
  if (material) {
    const std::string file = DiffuseTextureFile(*material);
    if (!file.empty()) {
      const aiString path(Fit(file));
      out->AddProperty(&path, AI_MATKEY_TEXTURE_DIFFUSE(0));
    }
  }
  owner_ = saved;
  const auto index = static_cast<unsigned>(materials_.size());
  materials_.push_back(std::move(out));
  materialIndex_.emplace(material, index);
  return index;
}

bool AiSceneBuilder::AddMeshes(const Node& node, const Mesh& mesh, aiNode& out, std::string& reason) {
  // Polygons by material, materials in the order their polygons come.
  std::vector<std::pair<const SurfaceMaterial*, std::vector<int>>> groups;
  if (!CornersInside(node, mesh, reason)) return false;
  for (int p = 0; p < mesh.GetPolygonCount(); ++p) {
    const int size = mesh.GetPolygonSize(p);
    if (size < 3) continue;  // a face needs three corners
    const SurfaceMaterial* material = PolygonMaterial(node, mesh, p);
    auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == material; });
    if (it == groups.end()) it = groups.insert(groups.end(), {material, {}});
    it->second.push_back(p);
  }
  if (groups.empty()) return true;

  const Layer* layer = mesh.GetLayer(0);
  const UVElement* uvs = layer ? layer->GetUVs(kDiffuseTextures) : nullptr;
  const NormalElement* normals = layer ? layer->GetNormals() : nullptr;
  const std::string meshName = !mesh.GetName().empty()   ? mesh.GetName()
                               : !node.GetName().empty() ? node.GetName()
                                                         : "mesh";
  out.mMeshes = new unsigned[groups.size()];
  for (const auto& [material, polygons] : groups) {
    auto m = std::make_unique<aiMesh>();
    meshNames_.push_back(meshName);
    m->mMaterialIndex = MaterialIndex(material);
    unsigned corners = 0;
    for (const int p : polygons) corners += static_cast<unsigned>(mesh.GetPolygonSize(p));
    // Every polygon corner is a vertex of its own, so that each keeps its normal and uv.
    m->mNumVertices = corners;
    m->mVertices = new aiVector3D[corners];
    if (normals) m->mNormals = new aiVector3D[corners];
    if (uvs) {
      m->mTextureCoords[0] = new aiVector3D[corners];
      m->mNumUVComponents[0] = 2;
    }
    m->mFaces = new aiFace[polygons.size()];
    m->mNumFaces = static_cast<unsigned>(polygons.size());
    unsigned v = 0;
    for (size_t f = 0; f < polygons.size(); ++f) {
      const int p = polygons[f];
      const int size = mesh.GetPolygonSize(p);
      const int first = mesh.GetPolygonVertexIndex(p);
      aiFace& face = m->mFaces[f];
      face.mIndices = new unsigned[static_cast<size_t>(size)];
      face.mNumIndices = static_cast<unsigned>(size);
      m->mPrimitiveTypes |= size == 3 ? aiPrimitiveType_TRIANGLE : aiPrimitiveType_POLYGON;
      for (int c = 0; c < size; ++c, ++v) {
        const CornerRef at{p, first + c, mesh.GetPolygonVertex(p, c)};
        const Vector4& point = mesh.ControlPoints()[static_cast<size_t>(at.controlPoint)];
        face.mIndices[c] = v;
        m->mVertices[v] = V({point.x, point.y, point.z});
        // A corner without a value gets zeros: an aiMesh has normals (uvs) everywhere or nowhere.
        if (normals) {
          const int i = DirectPosition(*normals, at);
          const Vector4 n = i >= 0 ? normals->direct[static_cast<size_t>(i)] : Vector4{};
          m->mNormals[v] = V({n.x, n.y, n.z});
        }
        if (uvs) {
          const int i = DirectPosition(*uvs, at);
          const Vector2 uv = i >= 0 ? uvs->direct[static_cast<size_t>(i)] : Vector2{};
          m->mTextureCoords[0][v] = V({uv.x, uv.y, 0});
        }
      }
    }
    out.mMeshes[out.mNumMeshes++] = static_cast<unsigned>(meshes_.size());
    meshes_.push_back(std::move(m));
  }
  return true;
}

void AiSceneBuilder::AddCamera(const Camera& camera, const std::string& name) {
  auto c = std::make_unique<aiCamera>();
  c->mName = aiString(name);
  // The node carries the camera's frame (see CameraFrame), so in its own space the camera
  // sits at the origin, looking down -z with +y up, as COLLADA places cameras.
  c->mPosition = aiVector3D(0, 0, 0);
  c->mLookAt = aiVector3D(0, 0, -1);
  c->mUp = aiVector3D(0, 1, 0);
  // Assimp's COLLADA exporter writes <xfov> as mHorizontalFOV in degrees, and its importer
  // reads <xfov> back unchanged into mHorizontalFOV, both as the full angle (not the half
  // angle aiCamera's documentation speaks of). COLLADA's xfov is the full angle, as ours is.
  const double fov = camera.GetDouble("FieldOfView");
  c->mHorizontalFOV = F(fov * kDegree);
  c->mClipPlaneNear = F(camera.GetDouble("NearPlane"));
  c->mClipPlaneFar = F(camera.GetDouble("FarPlane"));
  const double w = camera.GetDouble("AspectWidth"), h = camera.GetDouble("AspectHeight");
  c->mAspect = F(w > 0 && h > 0 ? w / h : 4.0 / 3.0);
  cameras_.push_back(std::move(c));
}

void AiSceneBuilder::AddLight(const Light& light, const std::string& name) {
  auto l = std::make_unique<aiLight>();
  l->mName = aiString(name);
  switch (light.GetInt("LightType")) {
    case 1:
      l->mType = aiLightSource_DIRECTIONAL;
      break;
    case 2:
      l->mType = aiLightSource_SPOT;
      break;
    default:  // point, and kinds COLLADA has no word for
      l->mType = aiLightSource_POINT;
      break;
  }
  // COLLADA lights shine down their node's -z.
  l->mPosition = aiVector3D(0, 0, 0);
  l->mDirection = aiVector3D(0, 0, -1);
  l->mUp = aiVector3D(0, 1, 0);
  l->mColorDiffuse = l->mColorSpecular = C(light.GetDouble3("Color"));
  l->mAttenuationConstant = 1;
  l->mAttenuationLinear = 0;
  l->mAttenuationQuadratic = 0;
  // "Cone angle" is the full angle of the cone, as aiLight's cone angles are. The exporter
  // writes the inner angle as COLLADA's <falloff_angle> (also a full angle) and encodes the
  // outer one in <falloff_exponent>; equal angles read back equal.
  l->mAngleInnerCone = l->mAngleOuterCone = F(light.GetDouble("Cone angle") * kDegree);
  lights_.push_back(std::move(l));
}

template <typename T>
void AiSceneBuilder::Attach(std::vector<std::unique_ptr<T>>& from, T**& to, unsigned& count) {
  if (from.empty()) return;
  to = new T*[from.size()];
  count = static_cast<unsigned>(from.size());
  for (size_t i = 0; i < from.size(); ++i) to[i] = from[i].release();
}

bool AiSceneBuilder::Build(const Scene& scene, std::string& reason) {
  scene_ = std::make_unique<aiScene>();
  scene_->mRootNode = new aiNode();
  struct Pending {
    const Node* node;
    aiNode* out;
    Matrix parentFix;  // undoes a frame the parent's matrix carries for its camera
    int depth;
  };
  std::vector<Pending> stack{{scene.GetRootNode(), scene_->mRootNode, Matrix{}, 0}};
  while (!stack.empty()) {
    const Pending at = stack.back();
    stack.pop_back();
    if (at.depth > kMaxDepth) {
      reason = "the node hierarchy is deeper than " + std::to_string(kMaxDepth) + " levels";
      return false;
    }
    const Node& node = *at.node;
    aiNode& out = *at.out;
    owner_ = node.GetName();
    const std::string name = names_.Take(Fit(node.GetName().empty() ? "node" : node.GetName()));
    out.mName = aiString(name);
    Matrix local = at.parentFix * NodeLocalTransform(node);
    Matrix childFix;

    const NodeAttribute* attribute = node.GetNodeAttribute();
    if (const Mesh* mesh = Cast<Mesh>(attribute)) {
      if (!AddMeshes(node, *mesh, out, reason)) return false;
    } else if (const Camera* camera = Cast<Camera>(attribute)) {
      // Assimp 5.2's exporter multiplies the camera's view matrix (not its inverse) into
      // the node's matrix, which misplaces any camera not already at its node's origin
      // looking down -z. So the frame goes into the node here, the aiCamera keeps
      // COLLADA's defaults (for which that product is the identity), and the children
      // are moved back by the frame's inverse.
      double distance = 0;
      const Matrix frame = CameraFrame(node, *camera, distance);
      local = local * frame;
      childFix = frame.InverseAffine();
      AddCamera(*camera, name);
      if (camera->GetInt("CameraProjectionType") == 1) {
        // Half the width seen at the point of interest. Assimp's COLLADA exporter writes
        // every camera as perspective, so this reaches only the aiScene.
        cameras_.back()->mOrthographicWidth = F(distance * std::tan(camera->GetDouble("FieldOfView") * kDegree / 2));
      }
    } else if (const Light* light = Cast<Light>(attribute)) {
      AddLight(*light, name);
    }
    out.mTransformation = M(local);

    const int children = node.GetChildCount();
    if (children > 0) {
      out.mChildren = new aiNode*[static_cast<size_t>(children)]();
      out.mNumChildren = static_cast<unsigned>(children);
      for (int i = children - 1; i >= 0; --i) {
        auto* child = new aiNode();
        out.mChildren[i] = child;
        child->mParent = &out;
        stack.push_back({node.GetChild(i), child, childFix, at.depth + 1});
      }
    }
  }
  if (nonFinite_) {
    reason = "\"" + nonFiniteOwner_ + "\" holds a value that is not a finite number";
    return false;
  }
  // Meshes are named after every node, so that nodes keep their own names.
  for (size_t i = 0; i < meshes_.size(); ++i) meshes_[i]->mName = aiString(names_.Take(Fit(meshNames_[i])));
  // Assimp's writers index scene materials without checking; there is always one.
  if (materials_.empty()) MaterialIndex(nullptr);
  Attach(meshes_, scene_->mMeshes, scene_->mNumMeshes);
  Attach(materials_, scene_->mMaterials, scene_->mNumMaterials);
  Attach(cameras_, scene_->mCameras, scene_->mNumCameras);
  Attach(lights_, scene_->mLights, scene_->mNumLights);
  return true;
}

// Replaces the text of every <tag>…</tag> with `value`.
void ReplaceElementText(std::string& text, std::string_view tag, std::string_view value) {
  const std::string open = "<" + std::string(tag) + ">", close = "</" + std::string(tag) + ">";
  for (size_t at = text.find(open); at != std::string::npos; at = text.find(open, at)) {
    at += open.size();
    const size_t end = text.find(close, at);
    if (end == std::string::npos) break;
    text.replace(at, end - at, value);
  }
}

bool WriteCollada(const Scene& scene, const std::string& path, std::string& reason) {
  AiSceneBuilder builder;
  if (!builder.Build(scene, reason)) return false;
  const std::unique_ptr<aiScene> ai = builder.Take();

  // Exported to memory rather than to the file: the text gets fixed times, and our own
  // write notices a full disk, which the exporter's file output does not report.
  Assimp::Exporter exporter;
  const aiExportDataBlob* blob = exporter.ExportToBlob(ai.get(), "collada");
  if (!blob || !blob->data) {
    reason = std::string("COLLADA export failed: ") + exporter.GetErrorString();
    return false;
  }
  std::string text(static_cast<const char*>(blob->data), blob->size);
  ReplaceElementText(text, "created", kFixedTime);
  ReplaceElementText(text, "modified", kFixedTime);

  return CommitFile(path, reason, [&](const std::string& temp, std::string& why) {
    OutputFile file(temp);
    file.Write(text);
    return file.Close(why);
  });
}

}  // namespace

std::unique_ptr<Writer> MakeColladaWriter() { return MakeWriter("Collada DAE (*.dae)", false, WriteCollada); }

}  // namespace fbx
