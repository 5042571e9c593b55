// The readers of 3DS, DXF, COLLADA and OBJ, on Assimp (FBX has a reader of its own,
// fbx_reader.cpp). Assimp parses the file; this file turns its aiScene into our scene
// (nodes, one mesh per mesh node, materials, textures, cameras, lights) and undoes what
// Assimp changes on the way: it multiplies light colours by their multiplier, misreads the
// 3DS camera lens as an angle, and puts its own axis change on the root node. Where Assimp
// loses the file's value, a small scan of the file itself (3DS camera and light chunks)
// gives it back.
#include <assimp/config.h>
#include <assimp/scene.h>

#include <assimp/Importer.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/fbx/formats.h"
#include "platform/fbx/collada_asset.h"
#include "platform/fbx/obj_text.h"
#include "platform/fbx/reader_support.h"
#include "platform/fbx/transform.h"
#include "platform/fbx/vector3.h"

namespace fbx {
namespace {

constexpr double kDegreesPerRadian = 180.0 / std::numbers::pi;

enum class Format { kDxf, kObj, k3ds, kDae, kOther };

Format FormatOf(const std::string& path) {
  const size_t dot = path.find_last_of('.');
  const size_t slash = path.find_last_of('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return Format::kOther;
  std::string ext = path.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (ext == "dxf") return Format::kDxf;
  if (ext == "obj") return Format::kObj;
  if (ext == "3ds") return Format::k3ds;
  if (ext == "dae") return Format::kDae;
  return Format::kOther;
}

const char* FormatName(Format format) {
  switch (format) {
    case Format::kDxf: return "a DXF";
    case Format::kObj: return "an OBJ";
    case Format::k3ds: return "a 3DS";
    case Format::kDae: return "a COLLADA";
    case Format::kOther: break;
  }
  return "a scene";
}

uint32_t ReadLe32(std::string_view d, size_t pos) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v |= uint32_t{static_cast<unsigned char>(d[pos + i])} << (8 * i);
  return v;
}
// ---- COLLADA: Assimp 5.2 loops without end, eating memory, when a <p> list of polygon
// indices holds anything but digits; such files are refused before it sees them.

// The offset of the first <p> element whose text is not plain unsigned integers, or npos.
size_t FirstBadIndexList(std::string_view text) {
  size_t pos = 0;
  while ((pos = text.find("<p", pos)) != std::string_view::npos) {
    pos += 2;
    if (pos >= text.size() || (text[pos] != '>' && text[pos] != ' ' && text[pos] != '\t' && text[pos] != '\n' &&
                               text[pos] != '\r')) {
      continue;  // another element starting with p (<param>, <phong>, …)
    }
    const size_t open = text.find('>', pos);
    if (open == std::string_view::npos) return std::string_view::npos;
    if (text[open - 1] == '/') continue;  // <p/>
    const size_t start = open + 1;
    const size_t end = text.find('<', start);
    const std::string_view body = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (body.find_first_not_of("0123456789 \t\r\n") != std::string_view::npos) return start;
    pos = start;
  }
  return std::string_view::npos;
}

// The offset of the first count attribute (of a value array, an accessor, vertex weights,
// a polygon list…) that is not a plain unsigned number, or of a value array or vertex
// weights without one, or npos; Assimp 5.2 crashes on either.
size_t FirstBadCount(std::string_view text) {
  size_t first = std::string_view::npos;
  for (size_t pos = text.find(" count="); pos != std::string_view::npos; pos = text.find(" count=", pos + 1)) {
    const size_t open = pos + 7;
    const char quote = open < text.size() ? text[open] : '\0';
    const size_t close = quote == '"' || quote == '\'' ? text.find(quote, open + 1) : std::string_view::npos;
    if (close == std::string_view::npos || close == open + 1 ||
        text.substr(open + 1, close - open - 1).find_first_not_of("0123456789") != std::string_view::npos) {
      first = pos;
      break;
    }
  }
  // Elements Assimp reads a count from without checking that there is one.
  static constexpr std::string_view kCounted[] = {"<float_array", "<int_array",  "<Name_array",    "<IDREF_array",
                                                  "<bool_array",  "<SIDREF_array", "<vertex_weights"};
  for (const std::string_view array : kCounted) {
    for (size_t pos = text.find(array); pos != std::string_view::npos && pos < first; pos = text.find(array, pos + 1)) {
      const size_t close = text.find('>', pos);
      const std::string_view tag = text.substr(pos, close == std::string_view::npos ? std::string_view::npos : close - pos);
      if (tag.find(" count=") == std::string_view::npos) first = pos;
    }
  }
  return first;
}

// ---- A scan of the 3DS editor chunks: cameras and lights as stored.

struct Camera3ds {
  std::string name;
  Double3 position{}, target{};
  double bank = 0, lens = 0;
  std::optional<std::array<double, 2>> ranges;
};

struct Light3ds {
  std::string name;
  std::optional<Double3> color;
  std::optional<double> multiplier;
  bool spot = false;
  double hotspot = 0, falloff = 0;
};

struct Facts3ds {
  std::vector<Camera3ds> cameras;
  std::vector<Light3ds> lights;
  template <typename T>
  static const T* Find(const std::vector<T>& list, std::string_view name) {
    for (const T& item : list) {
      if (item.name == name) return &item;
    }
    return nullptr;
  }
};

class Scan3ds {
 public:
  explicit Scan3ds(std::string_view data) : d_(data) {}

  void Run(Facts3ds& facts) {
    ForChunks(0, d_.size(), [&](uint16_t id, size_t body, size_t end) {
      if (id != 0x4D4D) return;
      ForChunks(body, end, [&](uint16_t editor, size_t editorBody, size_t editorEnd) {
        if (editor != 0x3D3D) return;
        ForChunks(editorBody, editorEnd, [&](uint16_t object, size_t objectBody, size_t objectEnd) {
          if (object == 0x4000) ReadObject(objectBody, objectEnd, facts);
        });
      });
    });
  }

 private:
  template <typename F>
  void ForChunks(size_t pos, size_t end, F&& visit) {
    while (pos + 6 <= end) {
      const auto id = static_cast<uint16_t>(static_cast<unsigned char>(d_[pos]) | (static_cast<unsigned char>(d_[pos + 1]) << 8));
      const size_t length = ReadLe32(d_, pos + 2);
      if (length < 6 || length > end - pos) return;
      visit(id, pos + 6, pos + length);
      pos += length;
    }
  }

  double Float(size_t pos) const { return std::bit_cast<float>(ReadLe32(d_, pos)); }
  Double3 Vector(size_t pos) const { return {Float(pos), Float(pos + 4), Float(pos + 8)}; }

  void ReadObject(size_t body, size_t end, Facts3ds& facts) {
    const size_t zero = d_.find('\0', body);
    if (zero == std::string_view::npos || zero >= end) return;
    const std::string name(d_.substr(body, zero - body));
    ForChunks(zero + 1, end, [&](uint16_t id, size_t p, size_t e) {
      if (id == 0x4700 && e - p >= 32) {
        Camera3ds c{name, Vector(p), Vector(p + 12), Float(p + 24), Float(p + 28), std::nullopt};
        ForChunks(p + 32, e, [&](uint16_t sub, size_t q, size_t qe) {
          if (sub == 0x4720 && qe - q >= 8) c.ranges = std::array<double, 2>{Float(q), Float(q + 4)};
        });
        facts.cameras.push_back(std::move(c));
      } else if (id == 0x4600 && e - p >= 12) {
        Light3ds l{name, std::nullopt, std::nullopt, false, 0, 0};
        ForChunks(p + 12, e, [&](uint16_t sub, size_t q, size_t qe) {
          if ((sub == 0x0010 || sub == 0x0013) && qe - q >= 12 && !l.color) l.color = Vector(q);
          if ((sub == 0x0011 || sub == 0x0012) && qe - q >= 3 && !l.color) {
            l.color = Double3{static_cast<unsigned char>(d_[q]) / 255.0, static_cast<unsigned char>(d_[q + 1]) / 255.0,
                              static_cast<unsigned char>(d_[q + 2]) / 255.0};
          }
          if (sub == 0x465B && qe - q >= 4) l.multiplier = Float(q);
          if (sub == 0x4610 && qe - q >= 20) {
            l.spot = true;
            l.hotspot = Float(q + 12);
            l.falloff = Float(q + 16);
          }
        });
        facts.lights.push_back(std::move(l));
      }
    });
  }

  std::string_view d_;
};

// ---- Small vector helpers.

Double3 ToDouble3(const aiVector3D& v) { return {v.x, v.y, v.z}; }
Double3 ToDouble3(const aiColor3D& c) { return {c.r, c.g, c.b}; }

Matrix ToMatrix(const aiMatrix4x4& a) {
  Matrix m;
  for (unsigned r = 0; r < 4; ++r) {
    for (unsigned c = 0; c < 4; ++c) m.m[r][c] = a[r][c];
  }
  return m;
}

std::string BaseName(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// ---- The conversion of Assimp's scene into ours.

struct ChannelOf {
  aiTextureType type;
  const char* property;
};
constexpr ChannelOf kChannels[] = {
    {aiTextureType_DIFFUSE, "DiffuseColor"},       {aiTextureType_AMBIENT, "AmbientColor"},
    {aiTextureType_EMISSIVE, "EmissiveColor"},     {aiTextureType_SPECULAR, "SpecularColor"},
    {aiTextureType_SHININESS, "ShininessExponent"}, {aiTextureType_HEIGHT, "Bump"},
    {aiTextureType_NORMALS, "NormalMap"},          {aiTextureType_OPACITY, "TransparentColor"},
    {aiTextureType_REFLECTION, "ReflectionColor"},
};

// A vertex of the merged mesh: position and normal, compared bit for bit (with -0 as 0).
struct VertexKey {
  std::array<uint32_t, 6> bits;
  friend bool operator==(const VertexKey&, const VertexKey&) = default;
};
struct VertexKeyHash {
  size_t operator()(const VertexKey& k) const {
    uint64_t h = 1469598103934665603ull;
    for (uint32_t b : k.bits) h = (h ^ b) * 1099511628211ull;
    return static_cast<size_t>(h);
  }
};
uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f == 0.0f ? 0.0f : f); }

// Assimp gives a mesh that the file leaves without a material one of its own making; the
// scene keeps what the file holds, so that one is no material.
// Its 3DS loader names that one "%%%DEFAULT".
bool IsPlaceholder(const aiMaterial& material, Format format) {
  aiString name;
  if (material.Get(AI_MATKEY_NAME, name) != AI_SUCCESS) return false;
  const std::string_view text(name.C_Str());
  return text == AI_DEFAULT_MATERIAL_NAME || (format == Format::k3ds && text == "%%%DEFAULT");
}

class SceneBuilder {
 public:
  SceneBuilder(const aiScene& ai, Scene& scene, Format format, const Facts3ds* facts3ds,
               std::filesystem::path sceneFolder, std::set<std::string> withoutMaterial = {})
      : ai_(ai),
        scene_(scene),
        format_(format),
        facts3ds_(facts3ds),
        sceneFolder_(std::move(sceneFolder)),
        withoutMaterial_(std::move(withoutMaterial)),
        materials_(ai.mNumMaterials, nullptr) {}

  void Build() {
    Node* root = scene_.GetRootNode();
    const aiNode* aiRoot = ai_.mRootNode;
    // The root's own transform is Assimp's axis and unit change (3DS, DXF, COLLADA), not the
    // file's: the file's coordinates are kept as stored, and our root stays as it is.
    nodes_[aiRoot] = root;
    if (aiRoot->mNumMeshes > 0) {
      Node* holder = NewNode(aiRoot->mName.C_Str());
      AddMeshes(*aiRoot, *holder);
    }
    std::vector<std::pair<const aiNode*, Node*>> stack;
    for (unsigned i = aiRoot->mNumChildren; i-- > 0;) stack.emplace_back(aiRoot->mChildren[i], nullptr);
    while (!stack.empty()) {
      const auto [aiNodeNow, parent] = stack.back();
      stack.pop_back();
      if (!aiNodeNow) continue;
      Node* node = scene_.Create<Node>(aiNodeNow->mName.C_Str());
      if (parent) {
        parent->AddChild(node);
      } else {
        topLevel_.push_back(node);
      }
      SetNodeLocalTransform(*node, ToMatrix(aiNodeNow->mTransformation));
      nodes_[aiNodeNow] = node;
      AddMeshes(*aiNodeNow, *node);
      for (unsigned i = aiNodeNow->mNumChildren; i-- > 0;) stack.emplace_back(aiNodeNow->mChildren[i], node);
    }
    for (unsigned i = 0; i < ai_.mNumCameras; ++i) {
      if (ai_.mCameras[i]) AddCamera(*ai_.mCameras[i]);
    }
    for (unsigned i = 0; i < ai_.mNumLights; ++i) {
      if (ai_.mLights[i]) AddLight(*ai_.mLights[i]);
    }
    // Hung under the root only now, so that a failure above leaves nothing reachable from it.
    for (Node* node : topLevel_) root->AddChild(node);
  }

 private:
  Node* NewNode(std::string name, Node* parent = nullptr) {
    Node* node = scene_.Create<Node>(std::move(name));
    if (parent) {
      parent->AddChild(node);
    } else {
      topLevel_.push_back(node);
    }
    return node;
  }

  // The global transform as it will be once the top-level nodes hang under the root.
  Matrix GlobalTransform(const Node& node) const {
    return NodeLocalTransform(*scene_.GetRootNode()) * NodeGlobalTransform(node);
  }

  // The node that takes a camera or light named `name`: the node of that name, or a new
  // child when that node already has an attribute (or is the root), or a new top-level node.
  Node* AttributeNode(const std::string& name) {
    const aiNode* found = ai_.mRootNode->FindNode(name.c_str());
    const auto it = found ? nodes_.find(found) : nodes_.end();
    Node* node = it == nodes_.end() ? nullptr : it->second;
    if (!node) return NewNode(name);
    if (node == scene_.GetRootNode()) return NewNode(name);
    if (node->GetNodeAttribute()) return NewNode(name, node);
    return node;
  }

  void AddMeshes(const aiNode& from, Node& node) {
    // The node's materials in order of first use, and each mesh's index among them.
    std::vector<unsigned> used;
    std::vector<const aiMesh*> meshes;
    bool normals = false, uvs = false;
    // A node the file binds no material for gets none, whatever Assimp put in its place.
    const bool bindsMaterial = !withoutMaterial_.contains(from.mName.C_Str());
    for (unsigned i = 0; i < from.mNumMeshes; ++i) {
      const unsigned index = from.mMeshes[i];
      const aiMesh* mesh = index < ai_.mNumMeshes ? ai_.mMeshes[index] : nullptr;
      if (!mesh || (mesh->mNumVertices > 0 && !mesh->mVertices)) continue;
      meshes.push_back(mesh);
      normals = normals || mesh->HasNormals();
      uvs = uvs || mesh->HasTextureCoords(0);
      if (bindsMaterial && mesh->mMaterialIndex < ai_.mNumMaterials && ai_.mMaterials[mesh->mMaterialIndex] &&
          !IsPlaceholder(*ai_.mMaterials[mesh->mMaterialIndex], format_) &&
          std::find(used.begin(), used.end(), mesh->mMaterialIndex) == used.end()) {
        used.push_back(mesh->mMaterialIndex);
      }
    }
    if (meshes.empty()) return;

    Mesh* mesh = scene_.Create<Mesh>(node.GetName());
    node.SetNodeAttribute(mesh);
    Layer* layer = mesh->GetLayer(mesh->CreateLayer());
    std::vector<SurfaceMaterial*> nodeMaterials;
    for (unsigned index : used) {
      SurfaceMaterial* material = MaterialFor(index);
      node.AddMaterial(material);
      nodeMaterials.push_back(material);
    }
    if (!nodeMaterials.empty()) {
      auto element = std::make_unique<MaterialElement>();
      element->reference = ReferenceMode::kIndexToDirect;
      element->direct = nodeMaterials;
      if (nodeMaterials.size() == 1) {
        element->mapping = MappingMode::kAllSame;
        element->index = {0};
      } else {
        element->mapping = MappingMode::kByPolygon;
      }
      layer->SetMaterials(std::move(element));
    }
    UVElement* uvElement = nullptr;
    if (uvs) {
      auto element = std::make_unique<UVElement>();
      element->mapping = MappingMode::kByPolygonVertex;
      element->reference = ReferenceMode::kIndexToDirect;
      uvElement = element.get();
      layer->SetUVs(std::move(element), kDiffuseTextures);
    }

    std::unordered_map<VertexKey, int32_t, VertexKeyHash> pointIndex;
    std::vector<Vector4> points, pointNormals;
    std::unordered_map<uint64_t, int32_t> uvIndex;
    std::vector<unsigned> corners;  // vertices of one face
    size_t total = 0;
    for (const aiMesh* part : meshes) total += part->mNumVertices;
    // Sized up front: a large mesh otherwise spends its time rehashing.
    pointIndex.reserve(total);
    points.reserve(total);
    pointNormals.reserve(total);
    if (uvs) uvIndex.reserve(total);
    for (const aiMesh* part : meshes) {
      const auto found = std::find(used.begin(), used.end(), part->mMaterialIndex);
      const int32_t material = found == used.end() ? -1 : static_cast<int32_t>(found - used.begin());
      std::vector<int32_t> pointOf(part->mNumVertices);
      for (unsigned v = 0; v < part->mNumVertices; ++v) {
        const aiVector3D& p = part->mVertices[v];
        const aiVector3D n = part->HasNormals() ? part->mNormals[v] : aiVector3D(0, 0, 0);
        const VertexKey key{{Bits(p.x), Bits(p.y), Bits(p.z), Bits(n.x), Bits(n.y), Bits(n.z)}};
        const auto [it, added] = pointIndex.try_emplace(key, static_cast<int32_t>(points.size()));
        if (added) {
          points.push_back({p.x, p.y, p.z, 1});
          // A normal is a direction: w 0 keeps a translation from moving it.
          pointNormals.push_back({n.x, n.y, n.z, 0});
        }
        pointOf[v] = it->second;
      }
      for (unsigned f = 0; f < part->mNumFaces && part->mFaces; ++f) {
        const aiFace& face = part->mFaces[f];
        // Points and lines are no polygons; a face with an index outside its mesh is dropped.
        if (face.mNumIndices < 3 || !face.mIndices) continue;
        const bool inside = std::all_of(face.mIndices, face.mIndices + face.mNumIndices,
                                        [&](unsigned i) { return i < part->mNumVertices; });
        if (!inside) continue;
        corners.clear();
        for (unsigned c = 0; c < face.mNumIndices; ++c) {
          const unsigned v = face.mIndices[c];
          // A corner repeating the one before it (DXF writes triangles as quads whose
          // last two corners are the same point) adds no edge.
          if (corners.empty() || pointOf[corners.back()] != pointOf[v]) corners.push_back(v);
        }
        while (corners.size() > 1 && pointOf[corners.back()] == pointOf[corners.front()]) corners.pop_back();
        if (corners.size() < 3) continue;
        mesh->BeginPolygon(material);
        for (const unsigned v : corners) {
          int32_t uv = -1;
          if (uvElement) {
            const aiVector3D t = part->HasTextureCoords(0) ? part->mTextureCoords[0][v] : aiVector3D(0, 0, 0);
            const uint64_t key = (uint64_t{Bits(t.x)} << 32) | Bits(t.y);
            const auto [it, added] = uvIndex.try_emplace(key, static_cast<int32_t>(uvElement->direct.size()));
            if (added) uvElement->direct.push_back({t.x, t.y});
            uv = it->second;
          }
          mesh->AddPolygon(pointOf[v], uv);
        }
        mesh->EndPolygon();
      }
    }
    mesh->InitControlPoints(static_cast<int>(points.size()));
    std::copy(points.begin(), points.end(), mesh->GetControlPoints());
    if (normals) {
      auto element = std::make_unique<NormalElement>();
      element->mapping = MappingMode::kByControlPoint;
      element->reference = ReferenceMode::kDirect;
      element->direct = std::move(pointNormals);
      layer->SetNormals(std::move(element));
    }
    if (MaterialElement* element = layer->GetMaterials(); element && element->mapping == MappingMode::kByPolygon) {
      // Polygons of a mesh without a valid material take the first.
      element->index.resize(static_cast<size_t>(mesh->GetPolygonCount()), 0);
    }
  }

  SurfaceMaterial* MaterialFor(unsigned index) {
    if (!materials_[index]) materials_[index] = MakeMaterial(*ai_.mMaterials[index]);
    return materials_[index];
  }

  SurfaceMaterial* MakeMaterial(const aiMaterial& from) {
    aiString aiName;
    from.Get(AI_MATKEY_NAME, aiName);
    const std::string name = aiName.C_Str();

    aiColor3D color;
    float value = 0;
    int shading = 0;
    bool phong;
    if (from.Get(AI_MATKEY_SHADING_MODEL, shading) == AI_SUCCESS) {
      phong = shading == aiShadingMode_Phong || shading == aiShadingMode_Blinn;
    } else {
      phong = from.Get(AI_MATKEY_COLOR_SPECULAR, color) == AI_SUCCESS || from.Get(AI_MATKEY_SHININESS, value) == AI_SUCCESS;
    }
    SurfaceMaterial* material = phong ? static_cast<SurfaceMaterial*>(scene_.Create<SurfacePhong>(name))
                                      : static_cast<SurfaceMaterial*>(scene_.Create<SurfaceLambert>(name));

    {
      auto colour = [&](const char* key, unsigned type, unsigned index, const char* property) {
        if (from.Get(key, type, index, color) == AI_SUCCESS && material->FindProperty(property)) {
          material->SetProperty(property, ToDouble3(color));
        }
      };
      auto scalar = [&](const char* key, unsigned type, unsigned index, const char* property) {
        if (from.Get(key, type, index, value) == AI_SUCCESS && material->FindProperty(property)) {
          material->SetProperty(property, double{value});
        }
      };
      colour(AI_MATKEY_COLOR_AMBIENT, "AmbientColor");
      colour(AI_MATKEY_COLOR_DIFFUSE, "DiffuseColor");
      colour(AI_MATKEY_COLOR_EMISSIVE, "EmissiveColor");
      colour(AI_MATKEY_COLOR_SPECULAR, "SpecularColor");
      colour(AI_MATKEY_COLOR_REFLECTIVE, "ReflectionColor");
      scalar(AI_MATKEY_SHININESS, "ShininessExponent");
      scalar(AI_MATKEY_SHININESS_STRENGTH, "SpecularFactor");
      scalar(AI_MATKEY_REFLECTIVITY, "ReflectionFactor");
      scalar(AI_MATKEY_BUMPSCALING, "BumpFactor");
      if (from.Get(AI_MATKEY_OPACITY, value) == AI_SUCCESS) material->SetProperty("TransparencyFactor", 1.0 - value);
    }
    AddTextures(from, *material);
    return material;
  }

  static int32_t BlendModeOf(const aiMaterial& from, const ChannelOf& channel, unsigned index) {
    const aiTextureType type = channel.type;
    int op = 0;
    const bool has = from.Get(AI_MATKEY_TEXOP(type, index), op) == AI_SUCCESS;
    if (has && op == aiTextureOp_Add) return static_cast<int32_t>(BlendMode::kAdditive);
    if (has && op == aiTextureOp_Multiply) return static_cast<int32_t>(BlendMode::kModulate);
    return static_cast<int32_t>(BlendMode::kTranslucent);
  }

  void AddTextures(const aiMaterial& from, SurfaceMaterial& material) {
    std::map<std::string, Texture*> byFile;
    for (const ChannelOf& channel : kChannels) {
      const unsigned count = from.GetTextureCount(channel.type);
      std::vector<std::pair<Texture*, int32_t>> textures;
      for (unsigned i = 0; i < count; ++i) {
        aiString path;
        aiTextureMapping mapping = aiTextureMapping_UV;
        if (from.GetTexture(channel.type, i, &path, &mapping) != AI_SUCCESS) continue;
        const std::string file = path.C_Str();
        Texture*& texture = byFile[file];
        if (!texture) texture = MakeTexture(from, channel.type, i, file, mapping, material.GetName(), channel.property);
        textures.emplace_back(texture, BlendModeOf(from, channel, i));
      }
      if (textures.size() == 1) {
        material.ConnectTexture(channel.property, textures[0].first);
      } else if (textures.size() > 1) {
        auto* layered = scene_.Create<LayeredTexture>(material.GetName() + " " + channel.property);
        for (const auto& [texture, mode] : textures) layered->AddInput(texture, mode);
        material.ConnectTexture(channel.property, layered);
      }
    }
  }

  Texture* MakeTexture(const aiMaterial& from, aiTextureType type, unsigned index, const std::string& file,
                       aiTextureMapping mapping, const std::string& materialName, const char* property) {
    std::string name = BaseName(file);
    if (!file.empty() && file[0] == '*') {
      // An embedded image: its own file name, when the file kept one.
      if (const aiTexture* embedded = ai_.GetEmbeddedTexture(file.c_str()); embedded && embedded->mFilename.length > 0) {
        name = BaseName(embedded->mFilename.C_Str());
      }
    }
    if (name.empty()) name = materialName + " " + property;
    Texture* texture = scene_.Create<Texture>(name);
    texture->SetFileName(ResolveTextureFile(file, sceneFolder_));
    switch (mapping) {
      case aiTextureMapping_SPHERE: texture->SetMappingType(TextureMapping::kSpherical); break;
      case aiTextureMapping_CYLINDER: texture->SetMappingType(TextureMapping::kCylindrical); break;
      case aiTextureMapping_BOX: texture->SetMappingType(TextureMapping::kBox); break;
      case aiTextureMapping_PLANE: texture->SetMappingType(TextureMapping::kPlanar); break;
      default: texture->SetMappingType(TextureMapping::kUV); break;
    }
    aiUVTransform uv;
    if (from.Get(AI_MATKEY_UVTRANSFORM(type, index), uv) == AI_SUCCESS) {
      texture->SetProperty("Translation", Double3{uv.mTranslation.x, uv.mTranslation.y, 0});
      texture->SetProperty("Scaling", Double3{uv.mScaling.x, uv.mScaling.y, 1});
      texture->SetProperty("Rotation", Double3{0, 0, uv.mRotation * kDegreesPerRadian});
    }
    return texture;
  }

  void AddCamera(const aiCamera& from) {
    const std::string name = from.mName.C_Str();
    const Camera3ds* stored = facts3ds_ ? Facts3ds::Find(facts3ds_->cameras, name) : nullptr;
    Node* node = AttributeNode(name);
    auto* camera = scene_.Create<Camera>(name);
    node->SetNodeAttribute(camera);
    const double focus = camera->GetDouble("FocusDistance");

    if (format_ == Format::k3ds) {
      // 3DS keeps the camera in world coordinates with its target, a bank angle and the lens
      // in millimetres; Assimp takes the lens for an angle and, once the camera has a node,
      // drops the target. The frame is 36 mm wide.
      Double3 position = ToDouble3(from.mPosition), direction = ToDouble3(from.mLookAt), up{0, 0, 1};
      double lens = from.mHorizontalFOV * kDegreesPerRadian, bank = 0;
      if (stored) {
        position = stored->position;
        direction = Sub(stored->target, stored->position);
        lens = stored->lens;
        bank = stored->bank;
      }
      const Double3 d = Unit(direction);
      Double3 upright = Unit(Sub(up, Scaled(d, Dot(up, d))));
      if (Dot(upright, upright) == 0) upright = {0, 1, 0};
      // The bank turns the up vector about the view direction (right-handed).
      const double b = bank / kDegreesPerRadian;
      up = Add(Scaled(upright, std::cos(b)), Scaled(Cross(d, upright), std::sin(b)));
      camera->SetProperty("Position", position);
      camera->SetProperty("InterestPosition", stored && Dot(direction, direction) > 0 ? stored->target
                                                                                     : Add(position, Scaled(d, focus)));
      camera->SetProperty("UpVector", up);
      if (lens > 0) camera->SetProperty("FieldOfView", 2.0 * std::atan(18.0 / lens) * kDegreesPerRadian);
      const auto ranges = stored ? stored->ranges : std::nullopt;
      camera->SetProperty("NearPlane", ranges ? (*ranges)[0] : double{from.mClipPlaneNear});
      camera->SetProperty("FarPlane", ranges ? (*ranges)[1] : double{from.mClipPlaneFar});
      return;
    }

    const Matrix global = GlobalTransform(*node);
    const Double3 position = global.TransformPoint(ToDouble3(from.mPosition));
    const Double3 direction = Unit(global.TransformVector(ToDouble3(from.mLookAt)));
    camera->SetProperty("Position", position);
    camera->SetProperty("InterestPosition", Add(position, Scaled(direction, focus)));
    camera->SetProperty("UpVector", Unit(global.TransformVector(ToDouble3(from.mUp))));
    // COLLADA gives the full horizontal angle, not the half that Assimp documents.
    const double fov = from.mHorizontalFOV * kDegreesPerRadian;
    camera->SetProperty("FieldOfView", format_ == Format::kDae ? fov : 2 * fov);
    camera->SetProperty("NearPlane", double{from.mClipPlaneNear});
    camera->SetProperty("FarPlane", double{from.mClipPlaneFar});
    camera->SetProperty("CameraProjectionType", int32_t{from.mOrthographicWidth > 0 ? 1 : 0});
  }

  void AddLight(const aiLight& from) {
    const std::string name = from.mName.C_Str();
    const Light3ds* stored = facts3ds_ ? Facts3ds::Find(facts3ds_->lights, name) : nullptr;
    Node* node = AttributeNode(name);
    auto* light = scene_.Create<Light>(name);
    node->SetNodeAttribute(light);
    if (format_ == Format::kDae) {
      // Back from COLLADA's aim down -z to ours down -y; the children keep their place.
      SetNodeLocalTransform(*node, NodeLocalTransform(*node) * kColladaLightFrameInverse);
      for (int i = 0; i < node->GetChildCount(); ++i) {
        Node* child = node->GetChild(i);
        SetNodeLocalTransform(*child, kColladaLightFrame * NodeLocalTransform(*child));
      }
    }

    switch (from.mType) {
      case aiLightSource_DIRECTIONAL: light->SetKind(LightKind::kDirectional); break;
      case aiLightSource_SPOT: light->SetKind(LightKind::kSpot); break;
      case aiLightSource_AREA: light->SetKind(LightKind::kArea); break;
      default: light->SetKind(LightKind::kPoint); break;
    }
    light->SetProperty("Color", ToDouble3(from.mType == aiLightSource_AMBIENT ? from.mColorAmbient : from.mColorDiffuse));
    const double inner = from.mAngleInnerCone * kDegreesPerRadian;
    const double outer = from.mAngleOuterCone * kDegreesPerRadian;
    if (from.mType == aiLightSource_SPOT) {
      switch (format_) {
        case Format::kDae:
          // COLLADA's falloff_angle (the full cone) lands in the inner angle; the outer one
          // is made up from the falloff exponent.
          light->SetProperty("Cone angle", inner);
          break;
        case Format::k3ds:
          // Assimp adds the falloff to the hotspot, taking it for an offset.
          light->SetProperty("Cone angle", outer - inner);
          light->SetProperty("HotSpot", inner);
          break;
        default:
          light->SetProperty("Cone angle", outer);
          light->SetProperty("HotSpot", inner);
          break;
      }
    }
    if (stored) {
      // Assimp multiplies the 3DS colour by the multiplier and adds the falloff to the hotspot.
      if (stored->color) light->SetProperty("Color", *stored->color);
      if (stored->multiplier) light->SetProperty("Intensity", *stored->multiplier * 100.0);
      light->SetKind(stored->spot ? LightKind::kSpot : LightKind::kPoint);
      if (stored->spot) {
        light->SetProperty("Cone angle", stored->falloff);
        light->SetProperty("HotSpot", stored->hotspot);
      }
    }
  }

  const aiScene& ai_;
  Scene& scene_;
  Format format_;
  const Facts3ds* facts3ds_;
  std::filesystem::path sceneFolder_;
  std::set<std::string> withoutMaterial_;
  std::vector<SurfaceMaterial*> materials_;
  std::unordered_map<const aiNode*, Node*> nodes_;
  std::vector<Node*> topLevel_;
};

// ---- The reader.

class AssimpReader final : public Reader {
 public:
  AssimpReader(std::string description, std::vector<std::string> extensions)
      : description_(std::move(description)), extensions_(std::move(extensions)) {}
  std::vector<std::string> Extensions() const override { return extensions_; }
  std::string Description() const override { return description_; }
  bool IsFbx(const std::string&) const override { return false; }

  bool Read(const std::string& path, Scene& scene, const IOSettings&, ImportError& error, std::string& reason) override {
    return ReadGuarded(path, error, reason, [&] { return ReadScene(path, scene, error, reason); });
  }

 private:
  static bool Fail(ImportError code, std::string text, ImportError& error, std::string& reason) {
    error = code;
    reason = std::move(text);
    return false;
  }

  bool ReadScene(const std::string& path, Scene& scene, ImportError& error, std::string& reason) {
    const Format format = FormatOf(path);
    const std::string quoted = "\"" + path + "\"";
    std::string data;
    Facts3ds facts3ds;
    if (format == Format::k3ds || format == Format::kDae) {
      if (!ReadBytes(path, data)) return Fail(ImportError::kFileNotFound, "cannot open " + quoted, error, reason);
    } else if (!ReadBytes(path, data, 64 * 1024)) {
      return Fail(ImportError::kFileNotFound, "cannot open " + quoted, error, reason);
    }

    if (format == Format::k3ds) {
      Scan3ds(data).Run(facts3ds);
    } else if (format == Format::kDae) {
      if (const size_t bad = FirstBadIndexList(data); bad != std::string::npos) {
        return Fail(ImportError::kFileCorrupted,
                    quoted + " is damaged: a list of polygon indices (<p>) at byte " + std::to_string(bad) +
                        " holds something other than whole numbers",
                    error, reason);
      }
      if (const size_t bad = FirstBadCount(data); bad != std::string::npos) {
        return Fail(ImportError::kFileCorrupted,
                    quoted + " is damaged: at byte " + std::to_string(bad) +
                        " a count is missing or not a number",
                    error, reason);
      }
    } else if (format == Format::kObj || format == Format::kDxf) {
      // Text formats: a NUL byte outside UTF-16 text means the file is something else.
      const bool utf16 = data.size() >= 2 && ((data[0] == '\xFF' && data[1] == '\xFE') || (data[0] == '\xFE' && data[1] == '\xFF'));
      if (!utf16 && data.find('\0') != std::string::npos) {
        return Fail(ImportError::kFileCorrupted,
                    quoted + " is not " + FormatName(format) + " file: it holds binary data where text is expected",
                    error, reason);
      }
      if (format == Format::kDxf && data.rfind("AutoCAD Binary DXF", 0) != 0) {
        std::string tail;
        ReadBytes(path, tail, 64, true);
        const size_t end = tail.find_last_not_of(" \t\r\n");
        if (end == std::string::npos || end < 2 || tail.compare(end - 2, 3, "EOF") != 0) {
          return Fail(ImportError::kFileCorrupted,
                      quoted + " is damaged: the DXF file ends before its EOF marker (it may have been cut short)",
                      error, reason);
        }
      }
    }
    // The file's own frame, which the scene keeps (Assimp's root holds it only in part).
    GlobalSettings frame;
    std::set<std::string> withoutMaterial;
    if (format == Format::kDae) frame = ColladaFrame(data), withoutMaterial = ColladaNodesWithoutMaterial(data);
    if (format == Format::kObj) withoutMaterial = ObjObjectsWithoutMaterial(data);
    // 3DS and DXF fix Z up; their points are kept as stored, in that frame.
    if (format == Format::k3ds || format == Format::kDxf) frame = ZUpFrame();
    data.clear();
    data.shrink_to_fit();

    Assimp::Importer importer;
    importer.SetPropertyBool(AI_CONFIG_IMPORT_COLLADA_IGNORE_UP_DIRECTION, true);
    // COLLADA nodes by the names the user gave them, not by their ids.
    importer.SetPropertyBool(AI_CONFIG_IMPORT_COLLADA_USE_COLLADA_NAMES, true);
    // No post-processing: polygons stay as the file has them (triangulating is the
    // geometry converter's job), and validation would refuse files without faces.
    const aiScene* ai = importer.ReadFile(path, 0);
    if (!ai || !ai->mRootNode) {
      const std::string why = importer.GetErrorString();
      return Fail(ImportError::kFileCorrupted,
                  quoted + " could not be read as " + FormatName(format) + " file; it is damaged or in another format" +
                      (why.empty() ? std::string() : " (" + why + ")"),
                  error, reason);
    }
    SceneBuilder(*ai, scene, format, format == Format::k3ds ? &facts3ds : nullptr, SceneFolder(path),
                 std::move(withoutMaterial))
        .Build();
    scene.SetGlobalSettings(frame);
    error = ImportError::kSuccess;
    reason.clear();
    return true;
  }

  std::string description_;
  std::vector<std::string> extensions_;
};

}  // namespace

std::unique_ptr<Reader> MakeAssimpReader(std::string description, std::vector<std::string> extensions) {
  return std::make_unique<AssimpReader>(std::move(description), std::move(extensions));
}

}  // namespace fbx
