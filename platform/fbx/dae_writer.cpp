// The COLLADA 1.4.1 writer: the scene is written as XML text, streamed to a temporary file
// that replaces the target only once the whole document is written. One <geometry> per
// mesh node with a <triangles> (or <polylist>) block per material, effects of the common
// profile, cameras, lights and the node hierarchy with local matrices.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>

#include "platform/base/replace_file.h"
#include "platform/fbx/formats.h"
#include "platform/fbx/reader_support.h"
#include "platform/fbx/transform.h"
#include "platform/fbx/triangle_support.h"
#include "platform/fbx/writer_support.h"
#include "platform/fbx/vector3.h"

namespace fbx {
namespace {

// COLLADA keeps an asset's creation and change times; a fixed time keeps the output the
// same for the same scene.
constexpr std::string_view kFixedTime = "2000-01-01T00:00:00";
// Assimp keeps names in aiString, which holds less than 1024 bytes.
constexpr size_t kMaxName = 1000;

// The frame of a camera in its node's space: COLLADA cameras look down their -z with +y
// up, so the frame's z is the reverse of the viewing direction. The up vector holds the
// camera's whole turn about its view: "Roll" repeats a part of it (an export stores the
// node's z angle there) and is not added again.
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
  const Double3 y = Cross(z, x);
  Matrix frame;
  for (int i = 0; i < 3; ++i) {
    const auto r = static_cast<size_t>(i);
    frame.m[i][0] = x[r], frame.m[i][1] = y[r], frame.m[i][2] = z[r], frame.m[i][3] = position[r];
  }
  return frame;
}

// The length of the well-formed UTF-8 character at `at` with its code point; 0 when the
// bytes there are not one.
size_t Utf8Char(std::string_view s, size_t at, char32_t& cp) {
  const auto b = static_cast<unsigned char>(s[at]);
  size_t length = 0;
  char32_t min = 0;
  if (b < 0x80) {
    cp = b;
    return 1;
  } else if ((b & 0xE0) == 0xC0) {
    length = 2, cp = b & 0x1Fu, min = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    length = 3, cp = b & 0x0Fu, min = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    length = 4, cp = b & 0x07u, min = 0x10000;
  } else {
    return 0;
  }
  if (at + length > s.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    const auto c = static_cast<unsigned char>(s[at + i]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (c & 0x3Fu);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return length;
}

// Whether XML 1.0 allows the character anywhere in a document.
bool XmlChar(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         c >= 0x10000;
}

// Text for element content and attribute values: markup characters escaped, and what XML
// cannot carry (malformed UTF-8, control characters) replaced by U+FFFD.
void AppendEscaped(std::string& out, std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    char32_t cp = 0;
    const size_t length = Utf8Char(text, at, cp);
    if (length == 0 || !XmlChar(cp)) {
      out.append("\xEF\xBF\xBD");
      at += length == 0 ? 1 : length;
      continue;
    }
    switch (cp) {
      case '&': out.append("&amp;"); break;
      case '<': out.append("&lt;"); break;
      case '>': out.append("&gt;"); break;
      case '"': out.append("&quot;"); break;
      case '\'': out.append("&apos;"); break;
      case '\r': out.append("&#13;"); break;  // a raw one would be read as a line end
      default: out.append(text.substr(at, length)); break;
    }
    at += length;
  }
}

// A name made into an XML id (an NCName in ASCII): other characters become '_', and a
// name not starting with a letter or '_' gets one in front.
std::string XmlId(std::string_view name, std::string_view fallback) {
  std::string out;
  for (const char ch : CutUtf8(name, kMaxName - 16)) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c & 0xC0) == 0x80) continue;  // the rest of a character already replaced
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == '_';
    out.push_back(ok ? ch : '_');
  }
  if (out.empty()) return std::string(fallback);
  const auto first = static_cast<unsigned char>(out[0]);
  if (!((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z') || first == '_')) out.insert(0, "_");
  return out;
}

// The part of a URI a file name may not carry as it is: spaces, '%', '#', '?' and control
// characters are percent-encoded; the rest, non-ASCII included, stays.
std::string UriPath(std::string_view file) {
  std::string out;
  for (const char ch : file) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= ' ' || c == 0x7f || c == '%' || c == '#' || c == '?') {
      constexpr char kHex[] = "0123456789ABCDEF";
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

// The document's text, handed to the file a piece at a time so that a large scene is
// never held whole in memory. Numbers that are not finite are noted with their owner.
class XmlOut {
 public:
  explicit XmlOut(OutputFile& file) : file_(file) {}
  ~XmlOut() { Flush(); }
  XmlOut(const XmlOut&) = delete;
  XmlOut& operator=(const XmlOut&) = delete;

  XmlOut& Raw(std::string_view text) {
    text_.append(text);
    if (text_.size() >= kPiece) Flush();
    return *this;
  }
  XmlOut& Text(std::string_view text) {
    AppendEscaped(text_, text);
    return Raw({});
  }
  XmlOut& Number(double value) {
    if (!std::isfinite(value) && nonFinite_.empty()) nonFinite_ = owner_.empty() ? "the scene" : owner_;
    AppendNumber(text_, value);
    return Raw({});
  }
  XmlOut& Int(int64_t value) {
    char digits[24];
    text_.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
    return Raw({});
  }
  // Numbers separated by spaces.
  XmlOut& Numbers(std::initializer_list<double> values) {
    bool first = true;
    for (const double v : values) {
      if (!first) text_.push_back(' ');
      first = false;
      Number(v);
    }
    return *this;
  }
  // <tag>value</tag>
  XmlOut& Element(std::string_view tag, double value) {
    text_.append("<").append(tag).append(">");
    Number(value);
    text_.append("</").append(tag).append(">\n");
    return Raw({});
  }
  void Flush() {
    file_.Write(text_);
    text_.clear();
  }
  void SetOwner(std::string owner) { owner_ = std::move(owner); }
  // The owner of the first value that was not a finite number; empty when there was none.
  const std::string& NonFinite() const { return nonFinite_; }

 private:
  static constexpr size_t kPiece = 1u << 16;
  OutputFile& file_;
  std::string text_;
  std::string owner_;
  std::string nonFinite_;
};

struct MaterialEntry {
  const SurfaceMaterial* material;
  std::string id, name, effectId, imageId, surfaceSid, samplerSid, texture;
};

// Polygons that have no material: their block names none and nothing is bound for it, so
// that readers do not give them one.
inline constexpr size_t kNoMaterial = SIZE_MAX;

// The polygons of one material in one mesh.
struct Group {
  size_t material;  // in the material list, or kNoMaterial
  std::vector<int> polygons;
  bool triangles = true;  // every polygon has three corners
};

struct GeometryEntry {
  const Node* node;
  const Mesh* mesh;
  std::string id, name, positionsId, normalsId, uvsId, verticesId;
  const NormalElement* normals = nullptr;
  const UVElement* uvs = nullptr;
  // Some corner has no value in the element and takes an extra zero entry at its end.
  bool normalMissing = false, uvMissing = false;
  std::vector<Group> groups;
};

enum class Kind { kPlain, kMesh, kCamera, kLight };

struct NodeEntry {
  const Node* node = nullptr;
  int depth = 0;
  Kind kind = Kind::kPlain;
  std::string id, name;
  Matrix local;
  size_t item = 0;      // the geometry, camera or light
  std::string itemId;   // the id of the camera or light
  double viewDistance = 0;
};

class ColladaWriter {
 public:
  explicit ColladaWriter(const Scene& scene) : scene_(scene) {}
  // Gathers what is to be written; false with `reason` for a scene that cannot be.
  bool Prepare(std::string& reason);
  // Writes the document; false with `reason` when a value cannot be written.
  bool Write(OutputFile& file, std::string& reason);

 private:
  size_t Material(const SurfaceMaterial& material);
  bool AddGeometry(NodeEntry& entry, const Mesh& mesh, std::string& reason);
  void WriteAsset(XmlOut& out);
  void WriteCamera(XmlOut& out, const NodeEntry& entry);
  void WriteLight(XmlOut& out, const NodeEntry& entry);
  void WriteEffect(XmlOut& out, const MaterialEntry& m);
  void WriteGeometry(XmlOut& out, const GeometryEntry& g);
  void WriteNode(XmlOut& out, const NodeEntry& entry);

  const Scene& scene_;
  std::vector<NodeEntry> nodes_;  // depth first, parents before children
  std::vector<GeometryEntry> geometries_;
  std::vector<MaterialEntry> materials_;
  std::map<const SurfaceMaterial*, size_t> materialIndex_;
  std::string sceneId_;
  UniqueNames ids_;        // every id of the document
  UniqueNames nodeNames_;  // readers find cameras and lights by their node's name
  UniqueNames materialNames_;
};

size_t ColladaWriter::Material(const SurfaceMaterial& material) {
  if (const auto it = materialIndex_.find(&material); it != materialIndex_.end()) return it->second;
  const std::string raw = material.GetName();
  MaterialEntry m{&material, {}, materialNames_.Take(CutUtf8(raw, kMaxName)), {}, {}, {}, {}, {}};
  const std::string base = XmlId(raw, "material");
  m.id = ids_.Take(base + "-material");
  m.effectId = ids_.Take(base + "-effect");
  m.texture = DiffuseTextureFile(material);
  if (!m.texture.empty()) {
    m.imageId = ids_.Take(base + "-image");
    // Scoped ids of the effect: unique within it suffices, but the document's do no harm.
    m.surfaceSid = ids_.Take(base + "-surface");
    m.samplerSid = ids_.Take(base + "-sampler");
  }
  materialIndex_.emplace(&material, materials_.size());
  materials_.push_back(std::move(m));
  return materials_.size() - 1;
}

bool ColladaWriter::AddGeometry(NodeEntry& entry, const Mesh& mesh, std::string& reason) {
  const Node& node = *entry.node;
  if (!CornersInside(node, mesh, reason)) return false;
  GeometryEntry g{&node, &mesh, {}, {}, {}, {}, {}, {}, nullptr, nullptr, false, false, {}};
  const Layer* layer = mesh.GetLayer(0);
  g.normals = layer ? layer->GetNormals() : nullptr;
  g.uvs = layer ? layer->GetUVs(kDiffuseTextures) : nullptr;
  // Polygons by material, materials in the order their polygons come.
  const SurfaceMaterial* lastMaterial = nullptr;
  size_t lastGroup = 0;
  for (int p = 0; p < mesh.GetPolygonCount(); ++p) {
    const int size = mesh.GetPolygonSize(p);
    if (size < 3) continue;  // a face needs three corners
    const SurfaceMaterial* material = PolygonMaterial(node, mesh, p);
    if (g.groups.empty() || material != lastMaterial) {
      const size_t index = material ? Material(*material) : kNoMaterial;
      const auto it = std::find_if(g.groups.begin(), g.groups.end(), [&](const Group& x) { return x.material == index; });
      lastGroup = static_cast<size_t>(it - g.groups.begin());
      if (it == g.groups.end()) g.groups.push_back({index, {}});
      lastMaterial = material;
    }
    Group& group = g.groups[lastGroup];
    group.polygons.push_back(p);
    group.triangles = group.triangles && size == 3;
    const int first = mesh.GetPolygonVertexIndex(p);
    for (int c = 0; c < size; ++c) {
      const CornerRef at{p, first + c, mesh.GetPolygonVertex(p, c)};
      if (g.normals && DirectPosition(*g.normals, at) < 0) g.normalMissing = true;
      if (g.uvs && DirectPosition(*g.uvs, at) < 0) g.uvMissing = true;
    }
  }
  if (g.groups.empty()) return true;  // nothing to draw: a plain node

  g.name = CutUtf8(!mesh.GetName().empty() ? mesh.GetName() : entry.name, kMaxName);
  const std::string base = entry.id + "-mesh";
  g.id = ids_.Take(base);
  g.positionsId = ids_.Take(base + "-positions");
  if (g.normals) g.normalsId = ids_.Take(base + "-normals");
  if (g.uvs) g.uvsId = ids_.Take(base + "-uvs");
  g.verticesId = ids_.Take(base + "-vertices");
  entry.kind = Kind::kMesh;
  entry.item = geometries_.size();
  geometries_.push_back(std::move(g));
  return true;
}

bool ColladaWriter::Prepare(std::string& reason) {
  // Node ids first, so that nodes keep their names as ids wherever they can.
  struct Pending {
    const Node* node;
    int depth;
    Matrix parentFix;  // undoes a frame the parent's matrix carries for its camera or light
  };
  std::vector<Pending> stack;
  const Node* root = scene_.GetRootNode();
  for (int i = root->GetChildCount() - 1; i >= 0; --i) stack.push_back({root->GetChild(i), 1, Matrix{}});
  while (!stack.empty()) {
    const Pending at = stack.back();
    stack.pop_back();
    if (at.depth > kMaxModelDepth) {
      reason = "the node hierarchy is deeper than " + std::to_string(kMaxModelDepth) + " levels";
      return false;
    }
    const Node& node = *at.node;
    NodeEntry entry;
    entry.node = &node;
    entry.depth = at.depth;
    entry.name = nodeNames_.Take(CutUtf8(node.GetName().empty() ? "node" : node.GetName(), kMaxName));
    entry.id = ids_.Take(XmlId(node.GetName(), "node"));
    entry.local = at.parentFix * NodeLocalTransform(node);
    Matrix childFix;
    const NodeAttribute* attribute = node.GetNodeAttribute();
    if (const Camera* camera = Cast<Camera>(attribute)) {
      // The node carries the camera's frame, so that the camera sits at its origin looking
      // down -z as COLLADA places cameras; the children are moved back by its inverse.
      const Matrix frame = CameraFrame(node, *camera, entry.viewDistance);
      entry.local = entry.local * frame;
      childFix = frame.InverseAffine();
      entry.kind = Kind::kCamera;
    } else if (Cast<Light>(attribute)) {
      entry.local = entry.local * kColladaLightFrame;
      childFix = kColladaLightFrameInverse;
      entry.kind = Kind::kLight;
    }
    nodes_.push_back(std::move(entry));
    for (int i = node.GetChildCount() - 1; i >= 0; --i) stack.push_back({node.GetChild(i), at.depth + 1, childFix});
  }
  sceneId_ = ids_.Take("Scene");
  for (NodeEntry& entry : nodes_) {
    const NodeAttribute* attribute = entry.node->GetNodeAttribute();
    if (const Mesh* mesh = Cast<Mesh>(attribute)) {
      if (!AddGeometry(entry, *mesh, reason)) return false;
    } else if (entry.kind == Kind::kCamera) {
      entry.itemId = ids_.Take(entry.id + "-camera");
    } else if (entry.kind == Kind::kLight) {
      entry.itemId = ids_.Take(entry.id + "-light");
    }
  }
  return true;
}

void ColladaWriter::WriteAsset(XmlOut& out) {
  const GlobalSettings& settings = scene_.GetGlobalSettings();
  out.SetOwner("the scene's unit");
  // The unit scale factor counts centimetres per unit.
  const double factor = UsableUnitScale(settings.unitScaleFactor);
  const double meter = factor / 100;
  const char* unitName = factor == 1     ? "centimeter"
                         : factor == 100 ? "meter"
                         : factor == 0.1 ? "millimeter"
                         : factor == 2.54 ? "inch"
                                          : "unit";
  // COLLADA names the up axis without a sign.
  const char* up = settings.upAxis == 0 ? "X_UP" : settings.upAxis == 2 ? "Z_UP" : "Y_UP";
  out.Raw("<asset>\n<contributor><authoring_tool>kolaBridge</authoring_tool></contributor>\n");
  out.Raw("<created>").Raw(kFixedTime).Raw("</created>\n<modified>").Raw(kFixedTime).Raw("</modified>\n");
  out.Raw("<unit name=\"").Raw(unitName).Raw("\" meter=\"").Number(meter).Raw("\"/>\n");
  out.Raw("<up_axis>").Raw(up).Raw("</up_axis>\n</asset>\n");
}

void ColladaWriter::WriteCamera(XmlOut& out, const NodeEntry& entry) {
  const Camera& camera = *Cast<Camera>(entry.node->GetNodeAttribute());
  out.SetOwner(entry.name);
  const double w = camera.GetDouble("AspectWidth"), h = camera.GetDouble("AspectHeight");
  const double aspect = w > 0 && h > 0 ? w / h : 4.0 / 3.0;
  // Our field of view is the full horizontal angle, as COLLADA's xfov is.
  const double fov = camera.GetDouble("FieldOfView");
  out.Raw("<camera id=\"").Raw(entry.itemId).Raw("\" name=\"").Text(entry.name).Raw("\">\n");
  out.Raw("<optics><technique_common>\n");
  if (camera.GetInt("CameraProjectionType") == 1) {
    // Half the width seen at the point of interest; a camera without one sees 1 unit wide.
    double xmag = WidthForFieldOfView(std::clamp(fov, 0.0, 179.0), entry.viewDistance) / 2;
    if (std::isfinite(xmag) && !(xmag > 0)) xmag = 1;
    out.Raw("<orthographic>\n").Element("xmag", xmag).Element("ymag", xmag / aspect);
    out.Element("znear", camera.GetDouble("NearPlane")).Element("zfar", camera.GetDouble("FarPlane"));
    out.Raw("</orthographic>\n");
  } else {
    out.Raw("<perspective>\n").Element("xfov", fov).Element("aspect_ratio", aspect);
    out.Element("znear", camera.GetDouble("NearPlane")).Element("zfar", camera.GetDouble("FarPlane"));
    out.Raw("</perspective>\n");
  }
  out.Raw("</technique_common></optics>\n</camera>\n");
}

void ColladaWriter::WriteLight(XmlOut& out, const NodeEntry& entry) {
  const Light& light = *Cast<Light>(entry.node->GetNodeAttribute());
  out.SetOwner(entry.name);
  const LightKind kind = light.Kind();
  // COLLADA has no intensity: the colour carries it, as readers of COLLADA take it.
  const Double3 color = ColorCarryingIntensity(light.GetDouble3("Color"), light.GetDouble("Intensity"));
  // Point is the nearest COLLADA has for area lights.
  const char* tag = kind == LightKind::kDirectional ? "directional" : kind == LightKind::kSpot ? "spot" : "point";
  out.Raw("<light id=\"").Raw(entry.itemId).Raw("\" name=\"").Text(entry.name).Raw("\">\n");
  out.Raw("<technique_common><").Raw(tag).Raw(">\n<color>").Numbers({color[0], color[1], color[2]}).Raw("</color>\n");
  if (kind != LightKind::kDirectional) {
    out.Element("constant_attenuation", 1).Element("linear_attenuation", 0).Element("quadratic_attenuation", 0);
  }
  const double cone = light.GetDouble("Cone angle");
  if (kind == LightKind::kSpot) {
    // "Cone angle" is the full cone, as falloff_angle is; the light is even across it.
    out.Element("falloff_angle", cone).Element("falloff_exponent", 0);
  }
  out.Raw("</").Raw(tag).Raw("></technique_common>\n");
  if (kind == LightKind::kSpot) {
    // Readers that make an outer cone up from the exponent take this one instead.
    out.Raw("<extra><technique profile=\"FCOLLADA\">").Element("outer_cone", cone).Raw("</technique></extra>\n");
  }
  out.Raw("</light>\n");
}

void ColladaWriter::WriteEffect(XmlOut& out, const MaterialEntry& m) {
  const SurfaceMaterial* material = m.material;
  out.SetOwner(m.name);
  const bool phong = material && material->Is(ClassId::kSurfacePhong);
  const auto color = [&](std::string_view tag, std::string_view property, const Double3& fallback) {
    const Double3 c = material ? material->GetDouble3(property) : fallback;
    out.Raw("<").Raw(tag).Raw("><color>").Numbers({c[0], c[1], c[2], 1}).Raw("</color></").Raw(tag).Raw(">\n");
  };
  const auto number = [&](std::string_view tag, double value) {
    out.Raw("<").Raw(tag).Raw("><float>").Number(value).Raw("</float></").Raw(tag).Raw(">\n");
  };
  out.Raw("<effect id=\"").Raw(m.effectId).Raw("\" name=\"").Text(m.name).Raw("\">\n<profile_COMMON>\n");
  if (!m.texture.empty()) {
    out.Raw("<newparam sid=\"").Raw(m.surfaceSid).Raw("\"><surface type=\"2D\"><init_from>").Raw(m.imageId);
    out.Raw("</init_from></surface></newparam>\n");
    out.Raw("<newparam sid=\"").Raw(m.samplerSid).Raw("\"><sampler2D><source>").Raw(m.surfaceSid);
    out.Raw("</source></sampler2D></newparam>\n");
  }
  out.Raw("<technique sid=\"common\">\n").Raw(phong ? "<phong>\n" : "<lambert>\n");
  color("emission", "EmissiveColor", {});
  color("ambient", "AmbientColor", {0.2, 0.2, 0.2});
  if (m.texture.empty()) {
    color("diffuse", "DiffuseColor", {0.8, 0.8, 0.8});
  } else {
    // The common profile takes a colour or a texture here, not both: the texture wins.
    out.Raw("<diffuse><texture texture=\"").Raw(m.samplerSid).Raw("\" texcoord=\"UVSET0\"/></diffuse>\n");
  }
  if (phong) {
    color("specular", "SpecularColor", {});
    number("shininess", material->GetDouble("ShininessExponent"));
    color("reflective", "ReflectionColor", {});
    number("reflectivity", material->GetDouble("ReflectionFactor"));
  }
  // With A_ONE, opacity is the transparent colour's alpha times the transparency.
  out.Raw("<transparent opaque=\"A_ONE\"><color>1 1 1 1</color></transparent>\n");
  number("transparency", material ? std::clamp(1.0 - material->GetDouble("TransparencyFactor"), 0.0, 1.0) : 1.0);
  out.Raw(phong ? "</phong>\n" : "</lambert>\n").Raw("</technique>\n</profile_COMMON>\n</effect>\n");
}

void ColladaWriter::WriteGeometry(XmlOut& out, const GeometryEntry& g) {
  const Mesh& mesh = *g.mesh;
  out.SetOwner(g.node->GetName());
  // A <source> of `count` items of the named parameters, filled by `values`.
  const auto source = [&](const std::string& id, size_t count, std::initializer_list<const char*> params,
                          const auto& values) {
    const size_t stride = params.size();
    out.Raw("<source id=\"").Raw(id).Raw("\">\n<float_array id=\"").Raw(id).Raw("-array\" count=\"");
    out.Int(static_cast<int64_t>(count * stride)).Raw("\">");
    values();
    out.Raw("</float_array>\n<technique_common><accessor source=\"#").Raw(id).Raw("-array\" count=\"");
    out.Int(static_cast<int64_t>(count)).Raw("\" stride=\"").Int(static_cast<int64_t>(stride)).Raw("\">\n");
    for (const char* p : params) out.Raw("<param name=\"").Raw(p).Raw("\" type=\"float\"/>\n");
    out.Raw("</accessor></technique_common>\n</source>\n");
  };
  out.Raw("<geometry id=\"").Raw(g.id).Raw("\" name=\"").Text(g.name).Raw("\">\n<mesh>\n");
  source(g.positionsId, mesh.ControlPoints().size(), {"X", "Y", "Z"}, [&] {
    for (const Vector4& p : mesh.ControlPoints()) out.Raw(" ").Numbers({p.x, p.y, p.z});
  });
  if (g.normals) {
    source(g.normalsId, g.normals->direct.size() + (g.normalMissing ? 1 : 0), {"X", "Y", "Z"}, [&] {
      for (const Vector4& n : g.normals->direct) out.Raw(" ").Numbers({n.x, n.y, n.z});
      if (g.normalMissing) out.Raw(" 0 0 0");
    });
  }
  if (g.uvs) {
    source(g.uvsId, g.uvs->direct.size() + (g.uvMissing ? 1 : 0), {"S", "T"}, [&] {
      for (const Vector2& uv : g.uvs->direct) out.Raw(" ").Numbers({uv.x, uv.y});
      if (g.uvMissing) out.Raw(" 0 0");
    });
  }
  out.Raw("<vertices id=\"").Raw(g.verticesId).Raw("\"><input semantic=\"POSITION\" source=\"#");
  out.Raw(g.positionsId).Raw("\"/></vertices>\n");

  const int64_t missingNormal = g.normals ? static_cast<int64_t>(g.normals->direct.size()) : 0;
  const int64_t missingUV = g.uvs ? static_cast<int64_t>(g.uvs->direct.size()) : 0;
  for (const Group& group : g.groups) {
    const char* tag = group.triangles ? "triangles" : "polylist";
    out.Raw("<").Raw(tag);
    if (group.material != kNoMaterial) out.Raw(" material=\"").Raw(materials_[group.material].id).Raw("\"");
    out.Raw(" count=\"");
    out.Int(static_cast<int64_t>(group.polygons.size())).Raw("\">\n");
    out.Raw("<input semantic=\"VERTEX\" source=\"#").Raw(g.verticesId).Raw("\" offset=\"0\"/>\n");
    int offset = 1;
    if (g.normals) {
      out.Raw("<input semantic=\"NORMAL\" source=\"#").Raw(g.normalsId).Raw("\" offset=\"1\"/>\n");
      ++offset;
    }
    if (g.uvs) {
      out.Raw("<input semantic=\"TEXCOORD\" source=\"#").Raw(g.uvsId).Raw("\" offset=\"").Int(offset);
      out.Raw("\" set=\"0\"/>\n");
    }
    if (!group.triangles) {
      out.Raw("<vcount>");
      for (size_t i = 0; i < group.polygons.size(); ++i) {
        if (i > 0) out.Raw(" ");
        out.Int(mesh.GetPolygonSize(group.polygons[i]));
      }
      out.Raw("</vcount>\n");
    }
    out.Raw("<p>");
    bool first = true;
    for (const int p : group.polygons) {
      const int size = mesh.GetPolygonSize(p);
      const int start = mesh.GetPolygonVertexIndex(p);
      for (int c = 0; c < size; ++c) {
        const CornerRef at{p, start + c, mesh.GetPolygonVertex(p, c)};
        if (!first) out.Raw(" ");
        first = false;
        out.Int(at.controlPoint);
        if (g.normals) {
          const int i = DirectPosition(*g.normals, at);
          out.Raw(" ").Int(i >= 0 ? i : missingNormal);
        }
        if (g.uvs) {
          const int i = DirectPosition(*g.uvs, at);
          out.Raw(" ").Int(i >= 0 ? i : missingUV);
        }
      }
    }
    out.Raw("</p>\n</").Raw(tag).Raw(">\n");
  }
  out.Raw("</mesh>\n</geometry>\n");
}

void ColladaWriter::WriteNode(XmlOut& out, const NodeEntry& entry) {
  out.SetOwner(entry.name);
  out.Raw("<node id=\"").Raw(entry.id).Raw("\" name=\"").Text(entry.name).Raw("\" type=\"NODE\">\n");
  // Row by row, the translation in the last column.
  out.Raw("<matrix sid=\"transform\">");
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      if (r + c > 0) out.Raw(" ");
      out.Number(entry.local.m[r][c]);
    }
  }
  out.Raw("</matrix>\n");
  switch (entry.kind) {
    case Kind::kCamera:
      out.Raw("<instance_camera url=\"#").Raw(entry.itemId).Raw("\"/>\n");
      break;
    case Kind::kLight:
      out.Raw("<instance_light url=\"#").Raw(entry.itemId).Raw("\"/>\n");
      break;
    case Kind::kMesh: {
      const GeometryEntry& g = geometries_[entry.item];
      out.Raw("<instance_geometry url=\"#").Raw(g.id).Raw("\">\n");
      const bool binds = std::any_of(g.groups.begin(), g.groups.end(), [](const Group& x) { return x.material != kNoMaterial; });
      if (!binds) {
        out.Raw("</instance_geometry>\n");
        break;
      }
      out.Raw("<bind_material><technique_common>\n");
      for (const Group& group : g.groups) {
        if (group.material == kNoMaterial) continue;
        const MaterialEntry& m = materials_[group.material];
        out.Raw("<instance_material symbol=\"").Raw(m.id).Raw("\" target=\"#").Raw(m.id).Raw("\">");
        if (g.uvs) out.Raw("<bind_vertex_input semantic=\"UVSET0\" input_semantic=\"TEXCOORD\" input_set=\"0\"/>");
        out.Raw("</instance_material>\n");
      }
      out.Raw("</technique_common></bind_material>\n</instance_geometry>\n");
      break;
    }
    case Kind::kPlain:
      break;
  }
}

bool ColladaWriter::Write(OutputFile& file, std::string& reason) {
  {
    XmlOut out(file);
    out.Raw("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n");
    out.Raw("<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">\n");
    WriteAsset(out);
    const auto has = [&](Kind kind) {
      return std::any_of(nodes_.begin(), nodes_.end(), [&](const NodeEntry& e) { return e.kind == kind; });
    };
    if (has(Kind::kCamera)) {
      out.Raw("<library_cameras>\n");
      for (const NodeEntry& e : nodes_) {
        if (e.kind == Kind::kCamera) WriteCamera(out, e);
      }
      out.Raw("</library_cameras>\n");
    }
    if (has(Kind::kLight)) {
      out.Raw("<library_lights>\n");
      for (const NodeEntry& e : nodes_) {
        if (e.kind == Kind::kLight) WriteLight(out, e);
      }
      out.Raw("</library_lights>\n");
    }
    if (std::any_of(materials_.begin(), materials_.end(), [](const MaterialEntry& m) { return !m.texture.empty(); })) {
      out.Raw("<library_images>\n");
      for (const MaterialEntry& m : materials_) {
        if (m.texture.empty()) continue;
        out.Raw("<image id=\"").Raw(m.imageId).Raw("\" name=\"").Raw(m.imageId).Raw("\"><init_from>");
        out.Text(UriPath(m.texture)).Raw("</init_from></image>\n");
      }
      out.Raw("</library_images>\n");
    }
    if (!materials_.empty()) {
      out.Raw("<library_effects>\n");
      for (const MaterialEntry& m : materials_) WriteEffect(out, m);
      out.Raw("</library_effects>\n<library_materials>\n");
      for (const MaterialEntry& m : materials_) {
        out.Raw("<material id=\"").Raw(m.id).Raw("\" name=\"").Text(m.name).Raw("\"><instance_effect url=\"#");
        out.Raw(m.effectId).Raw("\"/></material>\n");
      }
      out.Raw("</library_materials>\n");
    }
    if (!geometries_.empty()) {
      out.Raw("<library_geometries>\n");
      for (const GeometryEntry& g : geometries_) WriteGeometry(out, g);
      out.Raw("</library_geometries>\n");
    }
    out.Raw("<library_visual_scenes>\n<visual_scene id=\"").Raw(sceneId_).Raw("\" name=\"").Raw(sceneId_).Raw("\">\n");
    int open = 0;  // the depth of the innermost open node
    for (const NodeEntry& e : nodes_) {
      for (; open >= e.depth; --open) out.Raw("</node>\n");
      WriteNode(out, e);
      open = e.depth;
    }
    for (; open > 0; --open) out.Raw("</node>\n");
    out.Raw("</visual_scene>\n</library_visual_scenes>\n");
    out.Raw("<scene><instance_visual_scene url=\"#").Raw(sceneId_).Raw("\"/></scene>\n</COLLADA>\n");
    if (!out.NonFinite().empty()) {
      reason = "\"" + out.NonFinite() + "\" holds a value that is not a finite number";
      return false;
    }
  }
  return file.Close(reason);
}

bool WriteCollada(const Scene& scene, const std::string& path, std::string& reason) {
  ColladaWriter writer(scene);
  if (!writer.Prepare(reason)) return false;
  return kola::ReplaceFile(path, reason, [&](const std::string& temp, std::string& why) {
    OutputFile file(temp);
    return writer.Write(file, why);
  });
}

}  // namespace

std::unique_ptr<Writer> MakeColladaWriter() { return MakeWriter("Collada DAE (*.dae)", false, WriteCollada); }

}  // namespace fbx
