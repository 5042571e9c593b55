// The conversion of Assimp's scene into ours: nodes, one mesh per mesh node, materials,
// textures, cameras and lights, undoing what Assimp changes on the way (it multiplies light
// colours by their multiplier, misreads the 3DS camera lens as an angle, and puts its own
// axis change on the root node). Where Assimp loses the file's value, the 3DS scan gives it
// back.
#include "platform/fbx/scene_builder.h"

#include <assimp/scene.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <map>
#include <numbers>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "platform/fbx/reader_support.h"
#include "platform/fbx/transform.h"
#include "platform/fbx/vector3.h"

namespace fbx {
namespace {

constexpr double kDegreesPerRadian = 180.0 / std::numbers::pi;

// ---- From Assimp's types to ours (vector arithmetic is in vector3.h).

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
bool IsPlaceholder(const aiMaterial& material, AssimpFormat format) {
  aiString name;
  if (material.Get(AI_MATKEY_NAME, name) != AI_SUCCESS) return false;
  const std::string_view text(name.C_Str());
  return text == AI_DEFAULT_MATERIAL_NAME || (format == AssimpFormat::k3ds && text == "%%%DEFAULT");
}

class SceneBuilder {
 public:
  SceneBuilder(const aiScene& ai, Scene& scene, const SceneSource& source)
      : ai_(ai),
        scene_(scene),
        format_(source.format),
        facts3ds_(source.facts3ds),
        sceneFolder_(source.folder),
        withoutMaterial_(source.withoutMaterial),
        orthographic_(source.orthographic),
        names_(source.names),
        quoted_("\"" + source.path + "\""),
        materials_(ai.mNumMaterials, nullptr) {}

  void Build() {
    Node* root = scene_.GetRootNode();
    const aiNode* aiRoot = ai_.mRootNode;
    // The root's own transform is Assimp's axis and unit change (3DS, DXF, COLLADA), not the
    // file's: the file's coordinates are kept as stored, and our root stays as it is.
    nodes_[aiRoot] = root;
    if (aiRoot->mNumMeshes > 0) {
      Node* holder = NewNode(NameOf(aiRoot->mName));
      AddMeshes(*aiRoot, *holder);
    }
    // Each node with its depth below the root (its children 1).
    std::vector<std::tuple<const aiNode*, Node*, int>> stack;
    for (unsigned i = aiRoot->mNumChildren; i-- > 0;) stack.emplace_back(aiRoot->mChildren[i], nullptr, 1);
    while (!stack.empty()) {
      const auto [aiNodeNow, parent, depth] = stack.back();
      stack.pop_back();
      if (!aiNodeNow) continue;
      if (depth > kMaxModelDepth) {
        throw Refusal{ImportError::kFileCorrupted,
                      quoted_ + " is damaged: its models nest deeper than " + std::to_string(kMaxModelDepth) + " levels"};
      }
      Node* node = scene_.Create<Node>(NameOf(aiNodeNow->mName));
      if (parent) {
        parent->AddChild(node);
      } else {
        topLevel_.push_back(node);
      }
      SetNodeLocalTransform(*node, ToMatrix(aiNodeNow->mTransformation));
      nodes_[aiNodeNow] = node;
      AddMeshes(*aiNodeNow, *node);
      for (unsigned i = aiNodeNow->mNumChildren; i-- > 0;) stack.emplace_back(aiNodeNow->mChildren[i], node, depth + 1);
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
  // A node's name as the file gives it.
  std::string NameOf(const aiString& name) const {
    const auto it = names_.find(name.C_Str());
    return it == names_.end() ? name.C_Str() : it->second;
  }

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
    const Camera3ds* stored = facts3ds_ ? facts3ds_->FindCamera(name) : nullptr;
    Node* node = AttributeNode(name);
    auto* camera = scene_.Create<Camera>(name);
    node->SetNodeAttribute(camera);
    const double focus = camera->GetDouble("FocusDistance");

    if (format_ == AssimpFormat::k3ds) {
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
    camera->SetProperty("FieldOfView", format_ == AssimpFormat::kDae ? fov : 2 * fov);
    camera->SetProperty("NearPlane", double{from.mClipPlaneNear});
    camera->SetProperty("FarPlane", double{from.mClipPlaneFar});
    // Assimp takes COLLADA's <xmag> for an angle (and leaves the width at 0); the document's
    // own pass gives the width.
    const auto ortho = orthographic_.find(name);
    const double halfWidth = format_ != AssimpFormat::kDae ? double{from.mOrthographicWidth}
                             : ortho == orthographic_.end() ? 0 : ortho->second;
    if (halfWidth > 0 && focus > 0) camera->SetProperty("FieldOfView", FieldOfViewForWidth(2 * halfWidth, focus));
    camera->SetProperty("CameraProjectionType", int32_t{halfWidth > 0 ? 1 : 0});
  }

  void AddLight(const aiLight& from) {
    const std::string name = from.mName.C_Str();
    const Light3ds* stored = facts3ds_ ? facts3ds_->FindLight(name) : nullptr;
    Node* node = AttributeNode(name);
    auto* light = scene_.Create<Light>(name);
    node->SetNodeAttribute(light);
    if (format_ == AssimpFormat::kDae) {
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
    if (format_ == AssimpFormat::kDae) {
      // COLLADA has no intensity: a colour above 1 carries it (a light of energy 10 and
      // colour (1, 0.9, 0.8) is written 10 9 8). Ours is a colour in 0..1 with an intensity.
      const LightColor split = SplitLightColor(light->GetDouble3("Color"));
      light->SetProperty("Color", split.color);
      light->SetProperty("Intensity", split.intensity);
    }
    const double inner = from.mAngleInnerCone * kDegreesPerRadian;
    const double outer = from.mAngleOuterCone * kDegreesPerRadian;
    if (from.mType == aiLightSource_SPOT) {
      switch (format_) {
        case AssimpFormat::kDae:
          // COLLADA's falloff_angle (the full cone) lands in the inner angle; the outer one
          // is made up from the falloff exponent.
          light->SetProperty("Cone angle", inner);
          break;
        case AssimpFormat::k3ds:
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
        // A spot with an image projects it (Assimp does not read it); found as a texture is.
        if (!stored->projector.empty()) light->SetProperty("FileName", ResolveTextureFile(stored->projector, sceneFolder_));
        AimAt(*node, Sub(stored->target, stored->position));
      }
    }
  }

  // Turns a light's node, where it stands, so that its -y points along `direction` (3DS
  // keeps a spot's aim in its target, not in its node); its children keep their place.
  void AimAt(Node& node, const Double3& direction) {
    const Double3 y = Scaled(Unit(direction), -1);
    if (Dot(y, y) == 0) return;
    Double3 x = Cross(y, Double3{0, 0, 1});
    if (Dot(x, x) < 1e-12) x = Cross(y, Double3{1, 0, 0});
    x = Unit(x);
    const Double3 z = Cross(x, y);
    const Matrix global = GlobalTransform(node);
    Matrix aimed;
    for (size_t r = 0; r < 3; ++r) {
      aimed.m[r][0] = x[r], aimed.m[r][1] = y[r], aimed.m[r][2] = z[r], aimed.m[r][3] = global.m[r][3];
    }
    const Matrix parent = node.GetParent() ? GlobalTransform(*node.GetParent()) : NodeLocalTransform(*scene_.GetRootNode());
    const Matrix before = NodeLocalTransform(node);
    const Matrix after = parent.InverseAffine() * aimed;
    SetNodeLocalTransform(node, after);
    const Matrix keep = after.InverseAffine() * before;
    for (int i = 0; i < node.GetChildCount(); ++i) {
      Node* child = node.GetChild(i);
      SetNodeLocalTransform(*child, keep * NodeLocalTransform(*child));
    }
  }

  const aiScene& ai_;
  Scene& scene_;
  AssimpFormat format_;
  const Facts3ds* facts3ds_;
  const std::filesystem::path& sceneFolder_;
  const std::set<std::string>& withoutMaterial_;
  const std::map<std::string, double>& orthographic_;
  const std::map<std::string, std::string>& names_;
  const std::string quoted_;  // the file's name, for a refusal
  std::vector<SurfaceMaterial*> materials_;
  std::unordered_map<const aiNode*, Node*> nodes_;
  std::vector<Node*> topLevel_;
};


}  // namespace

void BuildScene(const aiScene& ai, Scene& scene, const SceneSource& source) { SceneBuilder(ai, scene, source).Build(); }

}  // namespace fbx
