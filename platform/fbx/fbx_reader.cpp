// The FBX reader. The record scanner gives the file's tree of records; this file maps them
// onto the object model: the global settings, the property templates of the Definitions,
// the objects (models, geometry, materials, textures, cameras, lights, videos) and the
// connections between them, in file order.
#include "platform/fbx/fbx_reader.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "platform/base/case_fold.h"
#include "platform/fbx/fbx_records.h"
#include "platform/fbx/formats.h"
#include "platform/fbx/reader_support.h"
#include "platform/fbx/transform.h"

namespace fbx {
namespace {

// ---- Properties: an object's own Properties70 over its type's template.

// The "P" record of that name in a Properties70 block; null when there is none.
const FbxRecord* FindP(const FbxRecord* table, std::string_view name) {
  if (!table) return nullptr;
  for (const FbxRecord& p : table->children) {
    if ((p.name == "P" || p.name == "Property") && p.Text(0) == name) return &p;
  }
  return nullptr;
}

// The value of a P record in the shape of `like`: empty when the stored value has another.
// Values follow the name, type, subtype and flags.
std::optional<PropertyValue> ValueLike(const FbxRecord& p, const PropertyValue& like) {
  constexpr size_t kFirst = 4;
  switch (like.index()) {
    case 0: {  // bool
      if (const auto n = p.Number(kFirst)) return PropertyValue{*n != 0};
      const std::string t = p.Text(kFirst);
      if (t == "Y" || t == "T") return PropertyValue{true};
      if (t == "N" || t == "F") return PropertyValue{false};
      return std::nullopt;
    }
    case 1: {  // int32
      const auto n = p.Integer(kFirst);
      if (!n || *n < std::numeric_limits<int32_t>::min() || *n > std::numeric_limits<int32_t>::max()) return std::nullopt;
      return PropertyValue{static_cast<int32_t>(*n)};
    }
    case 2:
      if (const auto n = p.Number(kFirst)) return PropertyValue{*n};
      return std::nullopt;
    case 3: {
      const auto x = p.Number(kFirst), y = p.Number(kFirst + 1), z = p.Number(kFirst + 2);
      if (!x || !y || !z) return std::nullopt;
      return PropertyValue{Double3{*x, *y, *z}};
    }
    default:
      if (kFirst < p.values.size() && std::holds_alternative<std::string>(p.values[kFirst])) {
        return PropertyValue{p.Text(kFirst)};
      }
      return std::nullopt;
  }
}

// An object's Properties70 and its type's template: the object's own value first.
struct Properties {
  const FbxRecord* own = nullptr;
  const FbxRecord* fallback = nullptr;

  const FbxRecord* Find(std::string_view name) const {
    if (const FbxRecord* p = FindP(own, name)) return p;
    return FindP(fallback, name);
  }
  template <typename T>
  T Get(std::string_view name, T otherwise) const {
    const FbxRecord* p = Find(name);
    if (!p) return otherwise;
    const auto v = ValueLike(*p, PropertyValue{otherwise});
    const T* t = v ? std::get_if<T>(&*v) : nullptr;
    return t ? *t : otherwise;
  }
};

// The names a property of the object model has in files, most recent first: FBX 7 calls a
// spot light's cone "OuterAngle" and its hot spot "InnerAngle".
std::vector<std::string_view> FileNamesOf(std::string_view property) {
  if (property == "Cone angle") return {"OuterAngle", "Cone angle"};
  if (property == "HotSpot") return {"InnerAngle", "HotSpot"};
  return {property};
}

// Sets every property the object has from the file: its own value, or else its template's.
// Properties the object model does not know are not taken in.
void ApplyProperties(Object& object, const Properties& props) {
  for (const auto& property : object.Properties()) {
    for (const FbxRecord* table : {props.own, props.fallback}) {
      const FbxRecord* p = nullptr;
      for (const std::string_view name : FileNamesOf(property->name)) {
        if ((p = FindP(table, name))) break;
      }
      if (!p) continue;
      if (auto v = ValueLike(*p, property->value)) {
        property->value = std::move(*v);
        break;
      }
    }
  }
}

// ---- Layer element modes

std::optional<MappingMode> MappingOf(const std::string& text) {
  if (text == "ByVertice" || text == "ByVertex" || text == "ByControlPoint") return MappingMode::kByControlPoint;
  if (text == "ByPolygonVertex") return MappingMode::kByPolygonVertex;
  if (text == "ByPolygon") return MappingMode::kByPolygon;
  if (text == "ByEdge") return MappingMode::kByEdge;
  if (text == "AllSame") return MappingMode::kAllSame;
  if (text == "NoMappingInformation" || text.empty()) return MappingMode::kNone;
  return std::nullopt;
}

std::optional<ReferenceMode> ReferenceOf(const std::string& text) {
  if (text == "Direct" || text.empty()) return ReferenceMode::kDirect;
  // "Index" is the older name of the same thing.
  if (text == "IndexToDirect" || text == "Index") return ReferenceMode::kIndexToDirect;
  return std::nullopt;
}

// ---- Transforms

Matrix Translation(const Double3& t) { return ComposeTransform(t, {0, 0, 0}, {1, 1, 1}); }

// A rotation in one of the FBX rotation orders (0 XYZ … 5 ZYX, the first axis applied
// first); the spheric order 6 is taken as XYZ.
Matrix Rotation(const Double3& degrees, int32_t order) {
  const Matrix x = ComposeTransform({0, 0, 0}, {degrees[0], 0, 0}, {1, 1, 1});
  const Matrix y = ComposeTransform({0, 0, 0}, {0, degrees[1], 0}, {1, 1, 1});
  const Matrix z = ComposeTransform({0, 0, 0}, {0, 0, degrees[2]}, {1, 1, 1});
  switch (order) {
    case 1: return y * z * x;  // XZY
    case 2: return x * z * y;  // YZX
    case 3: return z * x * y;  // YXZ
    case 4: return y * x * z;  // ZXY
    case 5: return x * y * z;  // ZYX
    default: return z * y * x;
  }
}

bool IsZero(const Double3& v) { return v[0] == 0 && v[1] == 0 && v[2] == 0; }

// A model's local transform. Pivots, offsets, pre- and post-rotation and the rotation order
// are folded into translation, rotation and scaling, which is all the object model keeps.
void SetModelTransform(Node& node, const Properties& props) {
  const Double3 t = props.Get<Double3>("Lcl Translation", {0, 0, 0});
  const Double3 r = props.Get<Double3>("Lcl Rotation", {0, 0, 0});
  const Double3 s = props.Get<Double3>("Lcl Scaling", {1, 1, 1});
  const Double3 rotationOffset = props.Get<Double3>("RotationOffset", {0, 0, 0});
  const Double3 rotationPivot = props.Get<Double3>("RotationPivot", {0, 0, 0});
  const Double3 scalingOffset = props.Get<Double3>("ScalingOffset", {0, 0, 0});
  const Double3 scalingPivot = props.Get<Double3>("ScalingPivot", {0, 0, 0});
  // Pre- and post-rotation and the order count only while rotation is active; a file that
  // does not say is taken as meaning them.
  const FbxRecord* active = props.Find("RotationActive");
  const bool rotationActive = !active || active->Number(4).value_or(1) != 0;
  const Double3 pre = rotationActive ? props.Get<Double3>("PreRotation", {0, 0, 0}) : Double3{0, 0, 0};
  const Double3 post = rotationActive ? props.Get<Double3>("PostRotation", {0, 0, 0}) : Double3{0, 0, 0};
  const int32_t order = rotationActive ? props.Get<int32_t>("RotationOrder", 0) : 0;
  if (IsZero(rotationOffset) && IsZero(rotationPivot) && IsZero(scalingOffset) && IsZero(scalingPivot) && IsZero(pre) &&
      IsZero(post) && (order == 0 || order == 6)) {
    node.SetProperty("Lcl Translation", t);
    node.SetProperty("Lcl Rotation", r);
    node.SetProperty("Lcl Scaling", s);
    return;
  }
  const Matrix local = Translation(t) * Translation(rotationOffset) * Translation(rotationPivot) * Rotation(pre, 0) *
                       Rotation(r, order) * Rotation(post, 0).InverseAffine() *
                       Translation({-rotationPivot[0], -rotationPivot[1], -rotationPivot[2]}) *
                       Translation(scalingOffset) * Translation(scalingPivot) * ComposeTransform({0, 0, 0}, {0, 0, 0}, s) *
                       Translation({-scalingPivot[0], -scalingPivot[1], -scalingPivot[2]});
  SetNodeLocalTransform(node, local);
}

// ---- The mapping

class FbxSceneBuilder {
 public:
  FbxSceneBuilder(const FbxFile& file, Scene& scene, const std::string& path)
      : file_(file), scene_(scene), quoted_("\"" + path + "\""), folder_(SceneFolder(path)) {}

  void Build() {
    ReadGlobalSettings();
    ReadTemplates();
    if (const FbxRecord* objects = file_.Section("Objects")) {
      for (const FbxRecord& object : objects->children) ReadObject(object);
    }
    if (const FbxRecord* connections = file_.Section("Connections")) {
      for (const FbxRecord& c : connections->children) Connect(c);
    }
    FinishMeshes();
    FinishTextures();
    // Models may also be chained bottom up, which the depth check as each connection is
    // made (in Connect) does not see.
    for (const Node* node : topLevel_) {
      if (!node->GetParent()) CheckDepth(*node);
    }
    // Hung under the root only now, so that a failure above leaves nothing reachable from it.
    Node* root = scene_.GetRootNode();
    for (Node* node : topLevel_) {
      if (!node->GetParent()) root->AddChild(node);
    }
    FinishCameras();
  }

 private:
  [[noreturn]] void Damaged(const std::string& what) const {
    throw Refusal{ImportError::kFileCorrupted, quoted_ + " is damaged: " + what};
  }
  [[noreturn]] void TooDeep() const {
    throw Refusal{ImportError::kFileCorrupted,
                  quoted_ + " is damaged: its models nest deeper than " + std::to_string(kMaxModelDepth) + " levels"};
  }

  // Walks the tree under `top` without recursion; refuses it when it is too deep.
  void CheckDepth(const Node& top) const {
    std::vector<std::pair<const Node*, int>> stack{{&top, 1}};
    while (!stack.empty()) {
      const auto [node, depth] = stack.back();
      stack.pop_back();
      if (depth > kMaxModelDepth) TooDeep();
      for (int i = 0; i < node->GetChildCount(); ++i) stack.emplace_back(node->GetChild(i), depth + 1);
    }
  }

  void ReadGlobalSettings() {
    const FbxRecord* settings = file_.Section("GlobalSettings");
    if (!settings) return;
    const Properties props{settings->Child("Properties70"), nullptr};
    GlobalSettings g;
    auto axis = [&](std::string_view name, int32_t otherwise) {
      const int32_t v = props.Get<int32_t>(name, otherwise);
      return v >= 0 && v <= 2 ? v : otherwise;
    };
    auto sign = [&](std::string_view name) { return props.Get<int32_t>(name, 1) < 0 ? -1 : 1; };
    g.upAxis = axis("UpAxis", 1);
    g.upAxisSign = sign("UpAxisSign");
    g.frontAxis = axis("FrontAxis", 2);
    g.frontAxisSign = sign("FrontAxisSign");
    g.coordAxis = axis("CoordAxis", 0);
    g.coordAxisSign = sign("CoordAxisSign");
    const double unit = props.Get<double>("UnitScaleFactor", 1.0);
    g.unitScaleFactor = UsableUnitScale(unit);
    scene_.SetGlobalSettings(g);
  }

  // Definitions: ObjectType "Model" { PropertyTemplate "FbxNode" { Properties70 } }.
  void ReadTemplates() {
    const FbxRecord* definitions = file_.Section("Definitions");
    if (!definitions) return;
    for (const FbxRecord& type : definitions->children) {
      if (type.name != "ObjectType") continue;
      for (const FbxRecord& t : type.children) {
        if (t.name != "PropertyTemplate") continue;
        if (const FbxRecord* table = t.Child("Properties70")) templates_[type.Text(0)].emplace_back(t.Text(0), table);
      }
    }
  }

  // The template of an object type for a class; the type's first when none names the class.
  const FbxRecord* Template(const std::string& type, std::string_view className) const {
    const auto it = templates_.find(type);
    if (it == templates_.end() || it->second.empty()) return nullptr;
    for (const auto& [name, table] : it->second) {
      if (name == className) return table;
    }
    return it->second.front().second;
  }

  Properties PropertiesOf(const FbxRecord& object, std::string_view className) const {
    return {object.Child("Properties70"), Template(object.name, className)};
  }

  void ReadObject(const FbxRecord& object) {
    const auto id = object.Integer(0);
    if (!id) return;  // an object no connection can name
    const std::string name = FbxObjectName(object.Text(1));
    const std::string subtype = object.Text(2);
    if (object.name == "Model") {
      Node* node = scene_.Create<Node>(name);
      const Properties props = PropertiesOf(object, "FbxNode");
      SetModelTransform(*node, props);
      // The geometric transform moves the node's attribute alone, not its children.
      const Double3 t = props.Get<Double3>("GeometricTranslation", {0, 0, 0});
      const Double3 r = props.Get<Double3>("GeometricRotation", {0, 0, 0});
      const Double3 s = props.Get<Double3>("GeometricScaling", {1, 1, 1});
      if (!IsZero(t) || !IsZero(r) || s != Double3{1, 1, 1}) geometric_[node] = ComposeTransform(t, r, s);
      objects_[*id] = node;
    } else if (object.name == "Geometry" && subtype == "Mesh") {
      Mesh* mesh = scene_.Create<Mesh>(name);
      ReadMesh(object, *mesh);
      objects_[*id] = mesh;
    } else if (object.name == "NodeAttribute") {
      const FbxRecord* flags = object.Child("TypeFlags");
      const std::string kind = subtype.empty() && flags ? flags->Text(0) : subtype;
      if (kind == "Camera") {
        auto* camera = scene_.Create<Camera>(name);
        const Properties props = PropertiesOf(object, "FbxCamera");
        ApplyProperties(*camera, props);
        // A camera given by its lens: the angle across the film's width.
        const double focal = props.Get<double>("FocalLength", 0);
        const double film = props.Get<double>("FilmWidth", kFilmWidthInches);
        if (props.Get<int32_t>("ApertureMode", 0) == kApertureFocalLength && focal > 0 && film > 0) {
          camera->SetProperty("FieldOfView", FieldOfViewFor(focal, film));
        }
        // An orthographic camera's full width, as the angle that spans it at the focus
        // distance, where the camera's point of interest goes (node.h). Only a width the
        // camera states: a template's default is no camera's width.
        const double zoom = Properties{props.own, nullptr}.Get<double>("OrthoZoom", 0);
        const double unit = scene_.GetGlobalSettings().unitScaleFactor;
        const double width = WidthForOrthoZoom(zoom, unit);
        if (camera->GetInt("CameraProjectionType") == 1 && width > 0 && std::isfinite(width)) {
          camera->SetProperty("FieldOfView", FieldOfViewForWidth(width, InterestDistance(camera->GetDouble("FocusDistance"), unit)));
        }
        objects_[*id] = camera;
      } else if (kind == "Light") {
        auto* light = scene_.Create<Light>(name);
        // "LightType" is kept as stored: what a value outside the known kinds means is the
        // reading side's to decide.
        ApplyProperties(*light, PropertiesOf(object, "FbxLight"));
        objects_[*id] = light;
      }
    } else if (object.name == "Material") {
      ReadMaterial(object, *id, name);
    } else if (object.name == "LayeredTexture") {
      auto* layered = scene_.Create<LayeredTexture>(name);
      ReadTexture(object, *layered, "FbxLayeredTexture");
      std::vector<int32_t>& modes = blendModes_[layered];
      if (const FbxRecord* blend = object.Child("BlendModes")) {
        std::vector<double> numbers;
        blend->Numbers(numbers);
        // Kept as stored, so that a mode outside the known ones is not taken for one of them;
        // one that is no whole number in range is no mode at all (-1).
        for (const double m : numbers) {
          const bool whole = m >= INT32_MIN && m <= INT32_MAX && m == std::trunc(m);
          modes.push_back(whole ? static_cast<int32_t>(m) : -1);
        }
      }
      objects_[*id] = layered;
    } else if (object.name == "Texture") {
      auto* texture = scene_.Create<Texture>(name);
      ReadTexture(object, *texture, "FbxFileTexture");
      objects_[*id] = texture;
    } else if (object.name == "Video") {
      videos_[*id] = &object;
    }
  }

  void ReadMaterial(const FbxRecord& object, int64_t id, const std::string& name) {
    std::string model;
    if (const FbxRecord* shading = object.Child("ShadingModel")) model = kola::FoldAscii(shading->Text(0));
    const bool phong = model == "phong" || model == "blinn";
    SurfaceMaterial* material = phong ? static_cast<SurfaceMaterial*>(scene_.Create<SurfacePhong>(name))
                                      : static_cast<SurfaceMaterial*>(scene_.Create<SurfaceLambert>(name));
    const Properties props = PropertiesOf(object, phong ? "FbxSurfacePhong" : "FbxSurfaceLambert");
    ApplyProperties(*material, props);
    // A material's own opacity decides how transparent it is: writers disagree on the
    // transparency factor (some always store 1, others 1 minus the opacity, some leave it
    // out), but those that write an opacity write the one they mean.
    if (const FbxRecord* opacity = FindP(props.own, "Opacity")) {
      if (const auto v = opacity->Number(4)) material->SetProperty("TransparencyFactor", 1.0 - *v);
    }
    objects_[id] = material;
  }

  void ReadTexture(const FbxRecord& object, Texture& texture, std::string_view className) {
    const Properties props = PropertiesOf(object, className);
    ApplyProperties(texture, props);
    const int32_t mapping = props.Get<int32_t>("CurrentMappingType", static_cast<int32_t>(TextureMapping::kUV));
    if (mapping >= 0 && mapping <= 7) texture.SetMappingType(static_cast<TextureMapping>(mapping));
    if (const FbxRecord* crop = object.Child("Cropping")) {
      std::array<int32_t, 4> c{};
      for (size_t i = 0; i < 4; ++i) {
        const auto v = crop->Integer(i);
        c[i] = v && *v >= INT32_MIN && *v <= INT32_MAX ? static_cast<int32_t>(*v) : 0;
      }
      texture.SetCropping(c);
    }
    std::string absolute, relative;
    if (const FbxRecord* f = object.Child("FileName")) absolute = f->Text(0);
    if (const FbxRecord* f = object.Child("RelativeFilename")) relative = f->Text(0);
    if (!absolute.empty() || !relative.empty()) texture.SetFileName(TextureFile(absolute, relative));
  }

  // The image a texture names: the relative name beside the scene file, else the absolute
  // name when that image exists, else the relative name (or the absolute one) as stored.
  std::string TextureFile(const std::string& absolute, const std::string& relative) const {
    for (const std::string* name : {&relative, &absolute}) {
      if (name->empty()) continue;
      const std::string resolved = ResolveTextureFile(*name, folder_);
      std::error_code error;
      if (resolved != *name || (std::filesystem::path(*name).is_absolute() && std::filesystem::is_regular_file(*name, error))) {
        return resolved;
      }
    }
    return relative.empty() ? absolute : relative;
  }

  // ---- Geometry

  struct PendingElement {
    const FbxRecord* record;
    int32_t layer;  // the layer number, before numbering layers from 0
  };

  void ReadMesh(const FbxRecord& geometry, Mesh& mesh) {
    const std::string what = "the mesh \"" + mesh.GetName() + "\"";
    std::vector<double> vertices;
    if (const FbxRecord* v = geometry.Child("Vertices")) {
      if (!v->Numbers(vertices) || vertices.size() % 3 != 0) Damaged(what + " has control points that are not triples of numbers");
    }
    const size_t points = vertices.size() / 3;
    if (points > static_cast<size_t>(std::numeric_limits<int32_t>::max())) Damaged(what + " has too many control points");
    mesh.InitControlPoints(static_cast<int>(points));
    for (size_t i = 0; i < points; ++i) {
      mesh.GetControlPoints()[i] = Vector4{vertices[3 * i], vertices[3 * i + 1], vertices[3 * i + 2], 1};
    }
    std::vector<int32_t> corners;
    if (const FbxRecord* p = geometry.Child("PolygonVertexIndex")) {
      if (!p->Integers(corners)) Damaged(what + " has polygon corners that are not whole numbers");
    }
    // A negative index closes its polygon: its ones' complement is the last corner.
    bool open = false;
    for (const int32_t c : corners) {
      const int32_t point = c < 0 ? ~c : c;
      if (static_cast<size_t>(point) >= points) {
        Damaged(what + " has a polygon corner at control point " + std::to_string(point) + " of " + std::to_string(points));
      }
      if (!open) mesh.BeginPolygon();
      open = true;
      mesh.AddPolygon(point);
      if (c < 0) {
        mesh.EndPolygon();
        open = false;
      }
    }
    if (open) mesh.EndPolygon();  // the last polygon, without its end marker

    std::vector<PendingElement> elements;
    std::map<std::pair<std::string, int32_t>, int32_t> layerOf;  // (type, typed index) → layer
    for (const FbxRecord& child : geometry.children) {
      if (child.name != "Layer") continue;
      const int64_t number = child.Integer(0).value_or(-1);
      if (number < 0 || number > INT32_MAX) continue;
      for (const FbxRecord& e : child.children) {
        const FbxRecord* type = e.Child("Type");
        const FbxRecord* index = e.Child("TypedIndex");
        const int64_t typed = index ? index->Integer(0).value_or(-1) : -1;
        if (e.name == "LayerElement" && type && typed >= 0 && typed <= INT32_MAX) {
          layerOf.try_emplace({type->Text(0), static_cast<int32_t>(typed)}, static_cast<int32_t>(number));
        }
      }
    }
    std::vector<int32_t> numbers;
    for (const FbxRecord& child : geometry.children) {
      if (child.name.rfind("LayerElement", 0) != 0) continue;
      const auto typed = child.Integer(0).value_or(0);
      if (typed < 0 || typed > INT32_MAX) continue;
      const auto found = layerOf.find({child.name, static_cast<int32_t>(typed)});
      const int32_t layer = found != layerOf.end() ? found->second : static_cast<int32_t>(typed);
      elements.push_back({&child, layer});
      numbers.push_back(layer);
    }
    // Layers are numbered from 0 in the order of the file's numbers: a stray large number
    // makes one layer, not millions.
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    for (size_t i = 0; i < numbers.size(); ++i) mesh.CreateLayer();

    std::vector<int32_t> edges;
    if (const FbxRecord* e = geometry.Child("Edges")) {
      if (!e->Integers(edges)) Damaged(what + " has edges that are not whole numbers");
      for (const int32_t corner : edges) {
        if (corner < 0 || corner >= mesh.GetPolygonVertexCount()) Damaged(what + " has an edge at a corner it does not have");
      }
    }
    bool byEdge = !edges.empty();
    for (const PendingElement& p : elements) {
      const FbxRecord* m = p.record->Child("MappingInformationType");
      byEdge = byEdge || (m && m->Text(0) == "ByEdge");
    }
    if (byEdge) mesh.BuildMeshEdgeArray();

    for (const PendingElement& p : elements) {
      const auto at = std::lower_bound(numbers.begin(), numbers.end(), p.layer) - numbers.begin();
      ReadElement(*p.record, mesh, *mesh.GetLayer(static_cast<int>(at)), edges, what);
    }
  }

  // False when the element holds no values at all: there is nothing to map.
  template <typename T, typename F>
  bool FillElement(const FbxRecord& record, LayerElement<T>& e, const char* valuesName, const char* indexName, size_t width,
                   F&& make, const std::string& what) {
    std::vector<double> values;
    if (const FbxRecord* v = record.Child(valuesName)) {
      if (!v->Numbers(values) || values.size() % width != 0) Damaged(what + " has " + valuesName + " it cannot hold");
    }
    e.direct.reserve(values.size() / width);
    for (size_t i = 0; i + width <= values.size(); i += width) e.direct.push_back(make(&values[i]));
    if (const FbxRecord* index = indexName ? record.Child(indexName) : nullptr) {
      if (!index->Integers(e.index)) Damaged(what + " has " + indexName + " that are not whole numbers");
    }
    // Short arrays and indices outside them are kept as stored: the object model reads
    // them as no value, as the writer means them (it writes a missing uv index as -1).
    return !e.direct.empty();
  }

  void ReadElement(const FbxRecord& record, Mesh& mesh, Layer& layer, const std::vector<int32_t>& edges,
                   const std::string& what) {
    const FbxRecord* m = record.Child("MappingInformationType");
    const FbxRecord* r = record.Child("ReferenceInformationType");
    const auto mapping = MappingOf(m ? m->Text(0) : std::string());
    const auto reference = ReferenceOf(r ? r->Text(0) : std::string());
    if (!mapping || !reference) return;  // a mode this model has no place for
    const std::string name = record.Child("Name") ? record.Child("Name")->Text(0) : std::string();
    auto setUp = [&](auto& e) {
      e.name = name;
      e.mapping = *mapping;
      e.reference = *reference;
    };
    if (record.name == "LayerElementNormal") {
      if (layer.GetNormals()) return;
      auto e = std::make_unique<NormalElement>();
      setUp(*e);
      const char* index = record.Child("NormalsIndex") ? "NormalsIndex" : "NormalIndex";
      if (FillElement(record, *e, "Normals", index, 3, [](const double* v) { return Vector4{v[0], v[1], v[2], 0}; },
                      what + " normals")) {
        layer.SetNormals(std::move(e));
      }
    } else if (record.name == "LayerElementUV") {
      if (layer.GetUVs(kDiffuseTextures)) return;
      auto e = std::make_unique<UVElement>();
      setUp(*e);
      if (FillElement(record, *e, "UV", "UVIndex", 2, [](const double* v) { return Vector2{v[0], v[1]}; }, what + " uvs")) {
        layer.SetUVs(std::move(e), kDiffuseTextures);
      }
    } else if (record.name == "LayerElementVisibility") {
      if (layer.GetVisibility()) return;
      auto e = std::make_unique<VisibilityElement>();
      setUp(*e);
      if (FillElement(record, *e, "Visibility", "VisibilityIndex", 1, [](const double* v) { return *v != 0; },
                      what + " visibility")) {
        if (e->mapping == MappingMode::kByEdge && !edges.empty()) RenumberEdges(*e, mesh, edges);
        layer.SetVisibility(std::move(e));
      }
    } else if (record.name == "LayerElementMaterial") {
      if (layer.GetMaterials()) return;
      auto e = std::make_unique<MaterialElement>();
      setUp(*e);
      // The values are the node's materials, known once the connections are read; the
      // file's array is the index into them.
      if (const FbxRecord* index = record.Child("Materials")) {
        if (!index->Integers(e->index)) Damaged(what + " has materials that are not whole numbers");
      }
      materialElements_.push_back({&mesh, e.get()});
      layer.SetMaterials(std::move(e));
    }
  }

  // The file numbers edges by its "Edges" array (each edge by the corner it starts at); the
  // mesh numbers them in its own order. Values by edge are moved to the mesh's numbers.
  void RenumberEdges(VisibilityElement& e, const Mesh& mesh, const std::vector<int32_t>& edges) {
    std::vector<int32_t> polygonOf(static_cast<size_t>(mesh.GetPolygonVertexCount()));
    for (int p = 0; p < mesh.GetPolygonCount(); ++p) {
      const int start = mesh.GetPolygonVertexIndex(p);
      for (int c = 0; c < mesh.GetPolygonSize(p); ++c) polygonOf[static_cast<size_t>(start + c)] = p;
    }
    if (e.reference != ReferenceMode::kDirect) {
      std::vector<int32_t> index(static_cast<size_t>(mesh.GetMeshEdgeCount()), 0);
      for (size_t k = 0; k < edges.size() && k < e.index.size(); ++k) {
        const int32_t p = polygonOf[static_cast<size_t>(edges[k])];
        const int ours = mesh.GetMeshEdgeIndexForPolygon(p, edges[k] - mesh.GetPolygonVertexIndex(p));
        if (ours >= 0) index[static_cast<size_t>(ours)] = e.index[k];
      }
      e.index = std::move(index);
      return;
    }
    std::vector<bool> renumbered(static_cast<size_t>(mesh.GetMeshEdgeCount()), true);
    for (size_t k = 0; k < edges.size() && k < e.direct.size(); ++k) {
      const int32_t p = polygonOf[static_cast<size_t>(edges[k])];
      const int ours = mesh.GetMeshEdgeIndexForPolygon(p, edges[k] - mesh.GetPolygonVertexIndex(p));
      if (ours >= 0) renumbered[static_cast<size_t>(ours)] = e.direct[k];
    }
    e.direct = std::move(renumbered);
  }

  // ---- Connections

  void Connect(const FbxRecord& c) {
    if (c.name != "C" && c.name != "Connect") return;
    const std::string kind = c.Text(0);
    const auto from = c.Integer(1), to = c.Integer(2);
    if (!from || !to) return;
    const auto child = objects_.find(*from);
    const bool toRoot = *to == 0;
    const auto parentIt = objects_.find(*to);
    Object* parent = parentIt == objects_.end() ? nullptr : parentIt->second;
    if (kind == "OP") {
      auto* texture = child == objects_.end() ? nullptr : Cast<Texture>(child->second);
      auto* material = Cast<SurfaceMaterial>(parent);
      const std::string property = c.Text(3);
      if (property == "LookAtProperty") {
        // A node aimed at another: the target's place overrides the node's own turn.
        auto* target = child == objects_.end() ? nullptr : Cast<Node>(child->second);
        if (auto* aimed = Cast<Node>(parent); aimed && target && aimed != target) targets_[aimed] = target;
        return;
      }
      if (texture && material && !property.empty()) material->ConnectTexture(property, texture);
      return;
    }
    if (kind != "OO") return;
    if (const auto video = videos_.find(*from); video != videos_.end()) {
      if (auto* texture = Cast<Texture>(parent)) videoOf_.try_emplace(texture, video->second);
      return;
    }
    if (child == objects_.end()) return;
    Object* object = child->second;
    if (auto* node = Cast<Node>(object)) {
      if (toRoot) {
        // Hung under the root at the end, if no later connection gives it a parent.
        if (placed_.insert(node).second) topLevel_.push_back(node);
      } else if (auto* parentNode = Cast<Node>(parent)) {
        // Each AddChild walks up from the parent: a chain built top down would cost the
        // square of its length, so its depth is bounded first.
        int depth = 0;
        for (const Node* n = parentNode; n && depth <= kMaxModelDepth; n = n->GetParent()) ++depth;
        if (depth > kMaxModelDepth) TooDeep();
        parentNode->AddChild(node);
      }
    } else if (auto* attribute = Cast<NodeAttribute>(object)) {
      if (auto* owner = Cast<Node>(parent)) owner->SetNodeAttribute(attribute);
    } else if (auto* material = Cast<SurfaceMaterial>(object)) {
      if (auto* owner = Cast<Node>(parent)) owner->AddMaterial(material);
    } else if (auto* texture = Cast<Texture>(object)) {
      if (auto* layered = Cast<LayeredTexture>(parent)) {
        const std::vector<int32_t>& modes = blendModes_[layered];
        const size_t input = static_cast<size_t>(layered->GetInputCount());
        layered->AddInput(texture, input < modes.size() ? modes[input] : static_cast<int32_t>(BlendMode::kTranslucent));
      } else if (auto* user = Cast<SurfaceMaterial>(parent)) {
        // Older files connect a texture to its material alone: it is the diffuse one.
        user->ConnectTexture("DiffuseColor", texture);
      }
    }
  }

  // Material elements take the materials of the (first) node their mesh hangs on; a node's
  // geometric transform is applied to its mesh's control points and normals, the one place
  // the object model can hold it (on a copy of its own when the mesh is shared).
  void FinishMeshes() {
    for (const auto& [node, matrix] : geometric_) {
      auto* mesh = Cast<Mesh>(node->GetNodeAttribute());
      if (!mesh) continue;
      if (mesh->GetNodeCount() > 1) {
        // A mesh shared with other nodes: this node's own copy takes the transform.
        Mesh* own = scene_.Create<Mesh>(mesh->GetName());
        own->CopyGeometry(*mesh);
        node->SetNodeAttribute(own);
        for (int l = 0; l < mesh->GetLayerCount(); ++l) {
          if (MaterialElement* element = own->GetLayer(l)->GetMaterials()) materialElements_.emplace_back(own, element);
        }
        mesh = own;
      }
      Vector4* points = mesh->GetControlPoints();
      for (int i = 0; i < mesh->GetControlPointsCount(); ++i) {
        Vector4& p = points[i];
        const Double3 moved = matrix.TransformPoint({p.x, p.y, p.z});
        p = {moved[0], moved[1], moved[2], p.w};
      }
      // Normals go by the inverse transpose, so that they stay square to the surface.
      const Matrix inverse = matrix.InverseAffine();
      Matrix normalMatrix;
      for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) normalMatrix.m[i][j] = inverse.m[j][i];
      }
      for (int l = 0; l < mesh->GetLayerCount(); ++l) {
        NormalElement* normals = mesh->GetLayer(l)->GetNormals();
        if (!normals) continue;
        for (Vector4& n : normals->direct) {
          const Double3 turned = Normalized(normalMatrix.TransformVector({n.x, n.y, n.z}));
          n = {turned[0], turned[1], turned[2], n.w};
        }
      }
    }
    for (const auto& [mesh, element] : materialElements_) {
      const Node* node = mesh->GetNode(0);
      if (!node) continue;
      element->direct.clear();
      for (int i = 0; i < node->GetMaterialCount(); ++i) element->direct.push_back(node->GetMaterial(i));
    }
  }

  // A texture with no file name of its own takes its video's. A projector's image is named
  // the way a texture's is, beside the scene file.
  void FinishTextures() {
    for (const auto& [id, object] : objects_) {
      if (auto* light = Cast<Light>(object)) {
        light->SetProperty("FileName", ResolveTextureFile(light->GetString("FileName"), folder_));
      }
    }
    for (const auto& [texture, video] : videoOf_) {
      if (!texture->GetFileName().empty()) continue;
      std::string absolute, relative;
      if (const FbxRecord* f = video->Child("Filename")) absolute = f->Text(0);
      if (const FbxRecord* f = video->Child("RelativeFilename")) relative = f->Text(0);
      texture->SetFileName(TextureFile(absolute, relative));
    }
  }

  // An FBX camera looks down its node's +x with +y up: its place in the world comes from the
  // node it hangs on, whatever Position and InterestPosition the file also holds.
  // A camera on several nodes is one camera per node, each placed by its own node.
  void FinishCameras() {
    std::vector<std::pair<Camera*, Node*>> placements;
    for (const auto& [id, object] : objects_) {
      auto* camera = Cast<Camera>(object);
      if (!camera) continue;
      std::vector<Node*> nodes;
      for (int i = 0; i < camera->GetNodeCount(); ++i) nodes.push_back(camera->GetNode(i));
      for (size_t i = 0; i < nodes.size(); ++i) {
        Camera* own = camera;
        if (i > 0) {
          own = scene_.Create<Camera>(camera->GetName());
          for (const auto& property : camera->Properties()) own->SetProperty(property->name, property->value);
          nodes[i]->SetNodeAttribute(own);
        }
        placements.emplace_back(own, nodes[i]);
      }
    }
    for (const auto& [camera, node] : placements) {
      const Matrix global = NodeGlobalTransform(*node);
      const Double3 position = global.TransformPoint({0, 0, 0});
      const Double3 direction = Normalized(global.TransformVector({1, 0, 0}));
      // The point of interest marks the aim: a focus distance that is not ahead of the camera
      // must not turn it round or leave it looking nowhere.
      const double reach = InterestDistance(camera->GetDouble("FocusDistance"), scene_.GetGlobalSettings().unitScaleFactor);
      Double3 interest{position[0] + direction[0] * reach, position[1] + direction[1] * reach,
                       position[2] + direction[2] * reach};
      if (const auto target = targets_.find(node); target != targets_.end()) {
        const Double3 goal = NodeGlobalTransform(*target->second).TransformPoint({0, 0, 0});
        if (goal != position) interest = goal;
      }
      camera->SetProperty("Position", position);
      camera->SetProperty("InterestPosition", interest);
      camera->SetProperty("UpVector", Normalized(global.TransformVector({0, 1, 0})));
    }
  }

  static Double3 Normalized(const Double3& v) {
    const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return length > 0 && std::isfinite(length) ? Double3{v[0] / length, v[1] / length, v[2] / length} : Double3{0, 0, 0};
  }

  const FbxFile& file_;
  Scene& scene_;
  std::string quoted_;
  std::filesystem::path folder_;
  std::map<std::string, std::vector<std::pair<std::string, const FbxRecord*>>, std::less<>> templates_;
  std::map<int64_t, Object*> objects_;
  std::unordered_map<int64_t, const FbxRecord*> videos_;
  std::map<Texture*, const FbxRecord*> videoOf_;
  std::unordered_map<const LayeredTexture*, std::vector<int32_t>> blendModes_;
  std::vector<std::pair<Mesh*, MaterialElement*>> materialElements_;
  std::vector<Node*> topLevel_;
  std::unordered_set<const Node*> placed_;
  std::map<Node*, Matrix> geometric_;
  std::unordered_map<const Node*, const Node*> targets_;
};

// ---- The guards: what is refused before anything is mapped.

// Whether a layered texture is connected as an input of another (or of itself).
bool NestedLayeredTextures(const FbxFile& file) {
  const FbxRecord* objects = file.Section("Objects");
  const FbxRecord* connections = file.Section("Connections");
  if (!objects || !connections) return false;
  std::unordered_set<int64_t> layered;
  for (const FbxRecord& object : objects->children) {
    if (object.name == "LayeredTexture") {
      if (const auto id = object.Integer(0)) layered.insert(*id);
    }
  }
  for (const FbxRecord& c : connections->children) {
    const auto from = c.Integer(1), to = c.Integer(2);
    if (c.Text(0) == "OO" && from && to && layered.count(*from) && layered.count(*to)) return true;
  }
  return false;
}

int64_t EncryptionOf(const FbxFile& file) {
  const FbxRecord* header = file.Section("FBXHeaderExtension");
  const FbxRecord* encryption = header ? header->Child("EncryptionType") : nullptr;
  return encryption ? encryption->Integer(0).value_or(0) : 0;
}

std::string ScanDamage(const FbxFile& file, const std::string& quoted) {
  const std::string at = " (at byte " + std::to_string(file.errorOffset) + ")";
  switch (file.error) {
    case FbxScanError::kNone: break;
    case FbxScanError::kCutShort:
      return quoted + " is damaged: the FBX file ends in the middle of a record (it may have been cut short)";
    case FbxScanError::kBadArray:
      return quoted + " is damaged: an array in the FBX file declares more values than it holds" + at;
    case FbxScanError::kBadCompression:
      return quoted + " is damaged: a compressed array in the FBX file does not inflate to the size it declares" + at;
    case FbxScanError::kTooDeep:
      return quoted + " is damaged: its records nest deeper than " + std::to_string(kMaxFbxDepth) + " levels" + at;
    case FbxScanError::kBadRecord:
      return quoted + " is damaged or no FBX file: a record cannot be read" + at;
  }
  return {};
}

}  // namespace

namespace {

bool ReadFbxRecords(std::string_view data, const std::string& path, Scene& scene, Failure& failure) {
  const std::string quoted = "\"" + path + "\"";
  auto fail = [&](ImportError code, std::string text) { return Refuse(failure, code, std::move(text)); };
  const int64_t version = SniffFbxVersion(data.substr(0, 64 * 1024));
  if (version > 0 && version < 7100) {
    return fail(ImportError::kUnsupportedVersion,
                "FBX version " + std::to_string(version) +
                    " is older than 7.1 and cannot be read; save the file again in FBX 2011 or later");
  }
  if (data.starts_with(kFbxBinaryMagic.substr(0, 18)) && !IsBinaryFbx(data)) {
    // A binary file whose header bytes were changed, as a transfer in text mode does.
    return fail(ImportError::kFileCorrupted, quoted + " is damaged: its binary FBX header is not as every such file has it");
  }
  FbxFile file;
  ScanFbxRecords(data, file);
  if (EncryptionOf(file) != 0) {
    return fail(ImportError::kPasswordError, quoted +
                                                 " is an encrypted (password protected) FBX file, which cannot be read "
                                                 "here; save it again without a password");
  }
  if (file.error == FbxScanError::kCutShort) return fail(ImportError::kFileCorrupted, ScanDamage(file, quoted));
  if (!file.binary) {
    if (const size_t bad = FirstBadEmbeddedContent(data); bad != std::string_view::npos) {
      return fail(ImportError::kFileCorrupted,
                  quoted + " is damaged: the embedded media at byte " + std::to_string(bad) + " is not base64 text");
    }
  }
  if (file.error != FbxScanError::kNone) return fail(ImportError::kFileCorrupted, ScanDamage(file, quoted));
  if (NestedLayeredTextures(file)) {
    return fail(ImportError::kUnsupportedFormat, quoted + " stacks a layered texture inside another, which cannot be read here");
  }
  const bool hasObjects = file.Section("Objects") != nullptr, hasConnections = file.Section("Connections") != nullptr;
  if (!hasObjects || !hasConnections) {
    return fail(ImportError::kFileCorrupted, quoted + " is damaged or no FBX file: it lacks the " +
                                                 (hasObjects ? "Connections" : "Objects") + " section every FBX file has");
  }
  FbxSceneBuilder(file, scene, path).Build();  // refusals deep inside are thrown
  return true;
}

}  // namespace

bool ReadFbxData(std::string_view data, const std::string& path, Scene& scene, Failure& failure) {
  failure = {};
  return Guarded(path, false, failure, [&] { return ReadFbxRecords(data, path, scene, failure); });
}

namespace {

class FbxReader final : public Reader {
 public:
  std::vector<std::string> Extensions() const override { return {"fbx"}; }
  std::string Description() const override { return "FBX (*.fbx)"; }
  bool IsFbx(const std::string&) const override { return true; }

  bool Read(const std::string& path, Scene& scene, const IOSettings&, Failure& failure) override {
    std::string data;
    if (!ReadBytes(path, data)) return Refuse(failure, ImportError::kFileNotFound, "cannot open \"" + path + "\"");
    return ReadFbxData(data, path, scene, failure);
  }
};

}  // namespace

std::unique_ptr<Reader> MakeFbxReader() { return std::make_unique<FbxReader>(); }

}  // namespace fbx
