// The Wavefront OBJ writer. OBJ has no hierarchy, so every mesh node is written in world
// space as one object; materials go to a .mtl file beside the .obj.
#include <algorithm>
#include <cmath>
#include <map>

#include "platform/base/replace_file.h"
#include "platform/fbx/formats.h"
#include "platform/fbx/transform.h"
#include "platform/fbx/triangle_support.h"
#include "platform/fbx/writer_support.h"

namespace fbx {
namespace {

constexpr std::string_view kHeader = "# \n# Wavefront OBJ file\n# Created with Kaydara FBX\n# \n";

// Assimp keeps names in aiString, which holds less than 1024 bytes; a longer one comes back
// empty. Names are cut to what reads back whole, with room left for a "_2" that makes a
// material name unique.
constexpr size_t kMaxName = 1000;

// OBJ statements end at a line's end and their names at white space.
std::string ObjName(std::string_view name, std::string_view fallback) {
  std::string out = CutUtf8(name.empty() ? fallback : name, kMaxName);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) c = '_';
  }
  return out;
}

// A file name may hold spaces, but no line ends.
std::string ObjFileName(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < ' ' || c == 0x7f) c = '_';
  }
  return out;
}

// The .mtl beside `path`: the same name with its ending replaced.
std::string MaterialLibraryPath(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  const bool hasEnding = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
  std::string mtl = (hasEnding ? path.substr(0, dot) : path) + ".mtl";
  if (mtl == path) mtl += ".mtl";  // an .obj named *.mtl must not be overwritten by its own library
  return mtl;
}

class ObjBuilder {
 public:
  explicit ObjBuilder(bool withMaterials) : withMaterials_(withMaterials) {}

  // Appends one mesh node; false with `reason` for a mesh that cannot be written.
  bool AddNode(const Node& node, std::string& obj, std::string& reason);
  // The .mtl text for every material the nodes used.
  std::string MaterialLibrary();
  // True, with `reason`, when a value to write was infinite or not a number.
  bool NonFinite(std::string& reason) const {
    if (!nonFinite_) return false;
    reason = "\"" + nonFiniteOwner_ + "\" holds a value that is not a finite number";
    return true;
  }

 private:
  struct MaterialEntry {
    const SurfaceMaterial* material;  // null: the default material
    std::string name;
  };
  const std::string& MaterialName(const SurfaceMaterial* material);
  // Appends "tag a b c" with the first `count` values.
  void Numbers(std::string& out, std::string_view tag, double a, double b, double c, int count = 3);

  bool withMaterials_;
  // The file's current material: a usemtl holds across objects.
  const SurfaceMaterial* currentMaterial_ = nullptr;
  bool materialSet_ = false;
  std::vector<MaterialEntry> materials_;
  std::map<const SurfaceMaterial*, size_t> materialIndex_;
  UniqueNames materialNames_;  // names must be unique in the library
  // Readers merge objects of one name, which names cut to their limit can become.
  UniqueNames objectNames_;
  int64_t vertices_ = 0, uvs_ = 0, normals_ = 0;
  std::string owner_;  // the node or material being written, for messages
  bool nonFinite_ = false;
  std::string nonFiniteOwner_;
};

void ObjBuilder::Numbers(std::string& out, std::string_view tag, double a, double b, double c, int count) {
  out.append(tag);
  const double values[3] = {a, b, c};
  for (int i = 0; i < count; ++i) {
    if (!std::isfinite(values[i]) && !nonFinite_) nonFinite_ = true, nonFiniteOwner_ = owner_;
    out.push_back(' ');
    AppendNumber(out, values[i]);
  }
  out.push_back('\n');
}

const std::string& ObjBuilder::MaterialName(const SurfaceMaterial* material) {
  if (const auto it = materialIndex_.find(material); it != materialIndex_.end()) return materials_[it->second].name;
  materialIndex_.emplace(material, materials_.size());
  materials_.push_back(
      {material, materialNames_.Take(ObjName(material ? material->GetName() : "default", "material"))});
  return materials_.back().name;
}

bool ObjBuilder::AddNode(const Node& node, std::string& obj, std::string& reason) {
  const Mesh& mesh = *Cast<Mesh>(node.GetNodeAttribute());
  owner_ = node.GetName();
  // OBJ has no unit but is read as Y up: the scene is turned into that frame, its numbers kept.
  const Matrix world = ToYUp(node.GetScene().GetGlobalSettings()) * NodeGlobalTransform(node);
  // Normals go through the inverse transpose so that they stay normal under scaling.
  const Matrix inverse = world.InverseAffine();
  // A mirroring transform turns faces inside out; reversing their corners turns them back.
  const bool mirrored = world.Determinant3() < 0;

  obj.append("\no ").append(objectNames_.Take(ObjName(node.GetName(), "object"))).push_back('\n');
  for (const Vector4& p : mesh.ControlPoints()) {
    const Double3 w = world.TransformPoint({p.x, p.y, p.z});
    Numbers(obj, "v", w[0], w[1], w[2]);
  }

  const Layer* layer = mesh.GetLayer(0);
  const UVElement* uvElement = layer ? layer->GetUVs(kDiffuseTextures) : nullptr;
  const NormalElement* normalElement = layer ? layer->GetNormals() : nullptr;
  // Every value of an element is written once; corners refer to them by position.
  if (uvElement) {
    for (const Vector2& uv : uvElement->direct) Numbers(obj, "vt", uv.x, uv.y, 0, 2);
  }
  if (normalElement) {
    for (const Vector4& n : normalElement->direct) {
      Double3 v{};
      for (int i = 0; i < 3; ++i) {
        v[static_cast<size_t>(i)] = inverse.m[0][i] * n.x + inverse.m[1][i] * n.y + inverse.m[2][i] * n.z;
      }
      const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
      if (length > 0) {
        for (double& c : v) c /= length;
      }
      Numbers(obj, "vn", v[0], v[1], v[2]);
    }
  }

  if (!CornersInside(node, mesh, reason)) return false;
  std::vector<CornerRef> corners;
  std::vector<int> uvAt, normalAt;
  for (int p = 0; p < mesh.GetPolygonCount(); ++p) {
    const int size = mesh.GetPolygonSize(p);
    if (size < 3) continue;  // a face needs three corners
    const int first = mesh.GetPolygonVertexIndex(p);
    corners.clear();
    uvAt.clear();
    normalAt.clear();
    bool allUVs = uvElement != nullptr, allNormals = normalElement != nullptr;
    for (int c = 0; c < size; ++c) {
      const CornerRef at{p, first + c, mesh.GetPolygonVertex(p, c)};
      corners.push_back(at);
      uvAt.push_back(uvElement ? DirectPosition(*uvElement, at) : -1);
      normalAt.push_back(normalElement ? DirectPosition(*normalElement, at) : -1);
      allUVs = allUVs && uvAt.back() >= 0;
      allNormals = allNormals && normalAt.back() >= 0;
    }
    if (withMaterials_) {
      const SurfaceMaterial* material = PolygonMaterial(node, mesh, p);
      // Faces before the first usemtl have none; past it OBJ has no way back to none, and such
      // a face takes the default material.
      if (material != currentMaterial_ && (material || materialSet_)) {
        obj.append("usemtl ").append(MaterialName(material)).push_back('\n');
        currentMaterial_ = material;
        materialSet_ = true;
      }
    }
    // A face takes uvs (normals) only when every corner has one: OBJ cannot mix them.
    obj.push_back('f');
    for (int i = 0; i < size; ++i) {
      const size_t c = static_cast<size_t>(mirrored ? size - 1 - i : i);
      obj.push_back(' ');
      obj.append(std::to_string(vertices_ + corners[c].controlPoint + 1));
      if (allUVs || allNormals) obj.push_back('/');
      if (allUVs) obj.append(std::to_string(uvs_ + uvAt[c] + 1));
      if (allNormals) {
        obj.push_back('/');
        obj.append(std::to_string(normals_ + normalAt[c] + 1));
      }
    }
    obj.push_back('\n');
  }
  vertices_ += mesh.GetControlPointsCount();
  if (uvElement) uvs_ += static_cast<int64_t>(uvElement->direct.size());
  if (normalElement) normals_ += static_cast<int64_t>(normalElement->direct.size());
  return true;
}

std::string ObjBuilder::MaterialLibrary() {
  std::string mtl;
  for (const MaterialEntry& entry : materials_) {
    const SurfaceMaterial* m = entry.material;
    owner_ = entry.name;
    const bool phong = m && m->Is(ClassId::kSurfacePhong);
    const auto color = [&](std::string_view tag, std::string_view property, const Double3& fallback) {
      const Double3 v = m ? m->GetDouble3(property) : fallback;
      Numbers(mtl, tag, v[0], v[1], v[2]);
    };
    mtl.append("newmtl ").append(entry.name).push_back('\n');
    color("Ka", "AmbientColor", {0.2, 0.2, 0.2});
    color("Kd", "DiffuseColor", {0.8, 0.8, 0.8});
    if (phong) {
      color("Ks", "SpecularColor", {});
    } else {
      Numbers(mtl, "Ks", 0, 0, 0);
    }
    color("Ke", "EmissiveColor", {});
    Numbers(mtl, "Ns", phong ? m->GetDouble("ShininessExponent") : 0.0, 0, 0, 1);
    Numbers(mtl, "d", m ? std::clamp(1.0 - m->GetDouble("TransparencyFactor"), 0.0, 1.0) : 1.0, 0, 0, 1);
    mtl.append(phong ? "illum 2\n" : "illum 1\n");
    if (m) {
      const std::string texture = DiffuseTextureFile(*m);
      if (!texture.empty()) mtl.append("map_Kd ").append(ObjFileName(texture)).push_back('\n');
    }
    mtl.push_back('\n');
  }
  return mtl;
}

bool WriteText(const std::string& path, std::string_view header, std::string_view body, std::string& reason) {
  OutputFile file(path);
  file.Write(header);
  file.Write(body);
  return file.Close(reason);
}

bool WriteObj(const Scene& scene, const std::string& path, const IOSettings& settings, std::string& reason) {
  std::vector<const Node*> nodes = MeshNodes(scene);
  bool withMaterials = false;
  for (const Node* node : nodes) withMaterials = withMaterials || node->GetMaterialCount() > 0;

  // Meshes without a material go before the first usemtl: past it, every face has one.
  std::stable_partition(nodes.begin(), nodes.end(), [](const Node* n) { return n->GetMaterialCount() == 0; });

  ObjBuilder builder(withMaterials);
  std::string body;
  for (const Node* node : nodes) {
    if (!builder.AddNode(*node, body, reason)) return false;
  }
  const std::string mtl = withMaterials ? builder.MaterialLibrary() : std::string();
  if (builder.NonFinite(reason)) return false;

  std::string header = settings.GetStringProp(kObjHeaderOption, "");
  header = header.empty() ? std::string(kHeader) : header + '\n';
  const std::string mtlPath = MaterialLibraryPath(path);
  if (withMaterials) {
    const size_t slash = mtlPath.find_last_of('/');
    header.append("mtllib ").append(ObjFileName(slash == std::string::npos ? mtlPath : mtlPath.substr(slash + 1)));
    header.push_back('\n');
  }
  return kola::ReplaceFile(path, reason, [&](const std::string& objTemp, std::string& why) {
    if (!WriteText(objTemp, header, body, why)) return false;
    // The library is put in place just before the .obj; when it fails, the .obj is not
    // replaced either.
    return !withMaterials || kola::ReplaceFile(mtlPath, why, [&](const std::string& mtlTemp, std::string& whyMtl) {
      return WriteText(mtlTemp, {}, mtl, whyMtl);
    });
  });
}

}  // namespace

std::unique_ptr<Writer> MakeObjWriter() {
  return MakeWriter("Alias OBJ (*.obj)", false, WriteWithSettingsFunction(WriteObj));
}

}  // namespace fbx
