/*
 * Renders a node's subtree in two forms. View walks the scene once, depth first with children in
 * container order, into a NodeView snapshot in which every value already carries both renderings
 * as a Shown pair. Tree and Json only format that snapshot, so both forms list the same nodes,
 * attributes and parameters in the same order. Recursion stops at kMaxDumpDepth, where a node that
 * still has children is marked cut.
 */
#include "modelora/scene_dump.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "modelora/image.h"
#include "modelora/material.h"
#include "modelora/mesh.h"
#include "platform/win/codepage.h"
#include "platform/zephra/math.h"

namespace modelora {
namespace {

// Deeper containers than this are shown as "..."; no scene the package makes comes close.
constexpr size_t kMaxDumpDepth = 256;

// Values that are not finite get the fixed spellings "nan", "inf" and "-inf" before to_chars is
// reached, so the text form never depends on how to_chars spells them.
template <typename T>
std::string Number(T value) {
  if (!std::isfinite(value)) return std::isnan(value) ? "nan" : (value > 0 ? "inf" : "-inf");
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// JSON has no text for the numbers that are not finite.
template <typename T>
std::string JsonNumber(T value) {
  return std::isfinite(value) ? Number(value) : "null";
}

// A quoted, escaped text; the same escapes serve both forms.
std::string Quoted(std::string_view utf8) {
  std::string out = "\"";
  for (const char c : utf8) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (b < 0x20 || b == 0x7F) {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string Utf8(std::u16string_view text) { return kola::WideToAnsi(text); }

// One value, as each form shows it.
struct Shown {
  std::string text;
  std::string json;
};

struct Entry {
  std::string name;
  Shown value;
};

struct MaterialView {
  std::vector<std::pair<std::string, std::vector<Entry>>> sets;  // sets with parameters only
};

struct NodeView {
  std::string name;
  std::string type;
  std::optional<Elements> world;
  std::optional<std::string> follows;  // the node whose world matrix places this one
  std::vector<Entry> attributes;
  std::vector<MaterialView> materials;
  std::vector<NodeView> children;
  bool cut = false;  // deeper than kMaxDumpDepth: children not shown
};

// Mesh, light and camera types are checked before the kind, so a group that holds a mesh shows as
// "mesh". Any kind not listed falls back to "node".
std::string TypeName(const Node& node) {
  const GUID type = node.Type();
  if (type == NODETYPE_Mesh) return "mesh";
  if (type == NODETYPE_Light) return "light";
  if (type == NODETYPE_Camera) return "camera";
  switch (node.Kind()) {
    case NodeKind::Scene:
      return "scene";
    case NodeKind::Group:
      return "group";
    case NodeKind::Transform:
      return "transform";
    case NodeKind::Shape:
      return "shape";
    case NodeKind::MaterialHolder:
      return "material holder";
    case NodeKind::CameraPart:
      return "camera part";
    default:
      return "node";
  }
}

Shown None() { return {"none", "null"}; }

// Only the host's own Mesh can be counted; a non-null object of another implementation shows as
// "foreign". A negative faceMaterials count becomes null in JSON.
Shown ShowMesh(IUnknown* object) {
  if (!object) return None();
  const auto* mesh = dynamic_cast<const Mesh*>(object);
  if (!mesh) return {"a mesh of another host", "\"foreign\""};
  const MeshCounts c = mesh->Counts();
  std::string json =
      "{\"vertices\": " + std::to_string(c.vertices) + ", \"normals\": " + std::to_string(c.normals) +
      ", \"uvs\": " + std::to_string(c.uvs) + ", \"faces\": " + std::to_string(c.faces) +
      ", \"uvFaces\": " + std::to_string(c.uvFaces) + ", \"edgeFlags\": " + std::to_string(c.edgeFlags) +
      ", \"faceMaterials\": " + (c.faceMaterials < 0 ? std::string("null") : std::to_string(c.faceMaterials)) + "}";
  return {Describe(c), std::move(json)};
}

// A source path wins over pixels. Pixel data shows only its size, as "pixels 64x32"; an image with
// neither shows as empty.
Shown ShowImage(IUnknown* object) {
  if (!object) return None();
  const auto* image = dynamic_cast<const Image*>(object);
  if (!image) return {"an image of another host", "\"foreign\""};
  if (!image->SourcePath().empty()) {
    return {"file " + Quoted(image->SourcePath()), "{\"file\": " + Quoted(image->SourcePath()) + "}"};
  }
  if (image->Pixels().empty()) return {"empty image", "{\"pixels\": null}"};
  const std::string size = std::to_string(image->Width()) + "x" + std::to_string(image->Height());
  return {"pixels " + size, "{\"pixels\": \"" + size + "\"}"};
}

// A VARIANT of the types attributes and material parameters hold.
Shown ShowValue(const VARIANT& v, ValueKind kind) {
  // Floats pass through both Number and JsonNumber, so NaN stays readable in text and valid in
  // JSON. Objects are shown by the attribute's declared kind, a camera part by its node's name,
  // and any other VARIANT type as "?" or null.
  switch (v.vt) {
    case VT_R4:
      return {Number(v.fltVal), JsonNumber(v.fltVal)};
    case VT_R8:
      return {Number(v.dblVal), JsonNumber(v.dblVal)};
    case VT_I4:
      return {std::to_string(v.lVal), std::to_string(v.lVal)};
    case VT_BOOL:
      return v.boolVal ? Shown{"true", "true"} : Shown{"false", "false"};
    case VT_BSTR: {
      const std::string q = Quoted(Utf8(kola::BstrView(v.bstrVal)));
      return {q, q};
    }
    case VT_UNKNOWN:
      switch (kind) {
        case ValueKind::Mesh:
          return ShowMesh(v.punkVal);
        case ValueKind::Image:
          return ShowImage(v.punkVal);
        case ValueKind::Camera: {
          if (!v.punkVal) return None();
          const Node* part = Node::From(v.punkVal);
          if (!part) return {"camera attributes of another host", "\"foreign\""};
          const std::string q = Quoted(Utf8(part->Name()));
          return {"child " + q, "{\"child\": " + q + "}"};
        }
        default:
          return {"object", "\"object\""};
      }
    default:
      return {"?", "null"};
  }
}

Shown ShowVector(const kola::ComVariant& v) {
  kola::ComPtr<IZsVector> vector;
  if (v.Type() != VT_UNKNOWN || !v->punkVal || FAILED(v->punkVal->QueryInterface(IID_IZsVector, vector.AsVoidOut())))
    return None();
  float x = 0, y = 0, z = 0;
  // A failing getter leaves its component at 0 instead of dropping the vector.
  Ignore(vector->GetX(&x));
  Ignore(vector->GetY(&y));
  Ignore(vector->GetZ(&z));
  return {Number(x) + " " + Number(y) + " " + Number(z),
          "[" + JsonNumber(x) + ", " + JsonNumber(y) + ", " + JsonNumber(z) + "]"};
}

HRESULT GetParam(IZsMaterial& material, ParameterSet set, const OLECHAR* name, VARIANT* value) {
  switch (set) {
    case ParameterSet::Colour:
      return material.GetColorParam(name, value);
    case ParameterSet::Transparency:
      return material.GetTransparencyParam(name, value);
    case ParameterSet::Reflectance:
      return material.GetReflectanceParam(name, value);
    case ParameterSet::Displacement:
      return material.GetDisplacementParam(name, value);
  }
  return E_INVALIDARG;
}

MaterialView ViewMaterial(IZsMaterial& material) {
  MaterialView view;
  for (size_t s = 0; s < kParameterSets; ++s) {
    const auto set = static_cast<ParameterSet>(s);
    std::vector<Entry> entries;
    for (const ParameterDecl& p : Parameters(set)) {
      const std::u16string name(p.name);
      kola::ComVariant value;
      // Only exactly S_OK with a value counts as written: S_FALSE, failures and VT_EMPTY are all
      // skipped. A set left with no entries is dropped entirely.
      if (GetParam(material, set, name.c_str(), value.Receive()) != S_OK || value.Type() == VT_EMPTY) continue;
      entries.push_back({Utf8(p.name), ShowValue(value.Get(), p.kind)});
    }
    if (!entries.empty()) view.sets.emplace_back(std::string(ParameterSetName(set)), std::move(entries));
  }
  return view;
}

NodeView View(Node& node, size_t depth) {
  NodeView view;
  view.name = Utf8(node.Name());
  view.type = TypeName(node);
  // Transforms are skipped because their world matrix is shown on the node they belong to. A
  // failed read just leaves world unset.
  if (node.Kind() != NodeKind::Transform && node.Resolve(ATTR_WldMatrix)) {
    Elements world;
    if (SUCCEEDED(node.ReadMatrix(ATTR_WldMatrix, world))) view.world = world;
  }
  // OwnerMatrix may be published from another node, so it is looked up on its holder. Only when
  // that attribute is linked does the node get a "follows" entry.
  if (Node* holder = node.Resolve(ATTR_OwnerMatrix); holder && node.Kind() != NodeKind::Transform) {
    const Attribute* owner = holder->FindOwn(ATTR_OwnerMatrix);
    if (Node* source = owner ? owner->source.Source() : nullptr) {
      // A world matrix published from a transform belongs to the node the transform is part of.
      if (source->Kind() == NodeKind::Transform && source->Parent()) source = source->Parent();
      view.follows = Utf8(source->Name());
    }
  }
  // Matrices are left out here because the world matrix above covers placement. A failed read
  // still lists the attribute, as "unreadable" or null.
  for (const Attribute& a : node.Attributes()) {
    if (a.decl.kind == ValueKind::Matrix) continue;
    kola::ComVariant value;
    Shown shown{"unreadable", "null"};
    if (SUCCEEDED(node.Read(a.decl.id, value))) {
      shown = a.decl.kind == ValueKind::Vector ? ShowVector(value) : ShowValue(value.Get(), a.decl.kind);
    }
    view.attributes.push_back({Utf8(a.decl.name), std::move(shown)});
  }
  for (const auto& material : node.Materials()) view.materials.push_back(ViewMaterial(*material.Get()));
  // At the depth limit the node itself is still shown in full, but its children are replaced by
  // the cut flag, which is set only when there are children to hide.
  if (depth >= kMaxDumpDepth) {
    view.cut = !node.Children().empty();
    return view;
  }
  for (const auto& child : node.Children()) view.children.push_back(View(*child.Get(), depth + 1));
  return view;
}

// Prints the 16 elements in storage order with " | " after every fourth, as in "1 0 0 0 | 0 1 0 0
// | 0 0 1 0 | 10 0 0 1".
std::string MatrixText(const Elements& m) {
  std::string out;
  for (size_t i = 0; i < 16; ++i) {
    if (i > 0) out += i % 4 == 0 ? " | " : " ";
    out += Number(m[i]);
  }
  return out;
}

// Each level indents two more spaces, and a node's details sit two spaces under its header. Each
// parameter set takes one line of comma-separated name-value pairs under its "material i" line.
void Tree(const NodeView& v, size_t indent, std::string& out) {
  const std::string pad(indent, ' ');
  const std::string inner(indent + 2, ' ');
  out += pad + v.name + " (" + v.type + ")\n";
  if (v.world) out += inner + "world: " + MatrixText(*v.world) + "\n";
  if (v.follows) out += inner + "follows: " + *v.follows + "\n";
  for (const Entry& a : v.attributes) out += inner + a.name + ": " + a.value.text + "\n";
  for (size_t i = 0; i < v.materials.size(); ++i) {
    out += inner + "material " + std::to_string(i) + "\n";
    for (const auto& [set, entries] : v.materials[i].sets) {
      out += inner + "  " + set + ":";
      for (size_t k = 0; k < entries.size(); ++k)
        out += (k ? ", " : " ") + entries[k].name + " " + entries[k].value.text;
      out += "\n";
    }
  }
  for (const NodeView& child : v.children) Tree(child, indent + 2, out);
  if (v.cut) out += inner + "...\n";
}

// Keys come in a fixed order, and world, follows, attributes, materials, children and cut appear
// only when present, so equal scenes give equal text. Children sit four spaces deeper because they
// are inside the "children" array, which is itself two deeper. Every later field starts with
// ",\n", so no trailing comma is written.
void Json(const NodeView& v, size_t indent, std::string& out) {
  const std::string pad(indent, ' ');
  const std::string inner(indent + 2, ' ');
  out += pad + "{\n";
  out += inner + "\"name\": " + Quoted(v.name) + ",\n";
  out += inner + "\"type\": " + Quoted(v.type);
  if (v.world) {
    out += ",\n" + inner + "\"world\": [";
    for (size_t i = 0; i < 16; ++i) out += (i ? ", " : "") + JsonNumber((*v.world)[i]);
    out += "]";
  }
  if (v.follows) out += ",\n" + inner + "\"follows\": " + Quoted(*v.follows);
  if (!v.attributes.empty()) {
    out += ",\n" + inner + "\"attributes\": [";
    for (size_t i = 0; i < v.attributes.size(); ++i) {
      out += (i ? ",\n" : "\n") + inner + "  {\"name\": " + Quoted(v.attributes[i].name) +
             ", \"value\": " + v.attributes[i].value.json + "}";
    }
    out += "\n" + inner + "]";
  }
  if (!v.materials.empty()) {
    out += ",\n" + inner + "\"materials\": [";
    for (size_t i = 0; i < v.materials.size(); ++i) {
      out += (i ? ",\n" : "\n") + inner + "  {";
      const auto& sets = v.materials[i].sets;
      for (size_t s = 0; s < sets.size(); ++s) {
        out += (s ? ", " : "") + Quoted(sets[s].first) + ": {";
        for (size_t k = 0; k < sets[s].second.size(); ++k) {
          out += (k ? ", " : "") + Quoted(sets[s].second[k].name) + ": " + sets[s].second[k].value.json;
        }
        out += "}";
      }
      out += "}";
    }
    out += "\n" + inner + "]";
  }
  if (!v.children.empty()) {
    out += ",\n" + inner + "\"children\": [\n";
    for (size_t i = 0; i < v.children.size(); ++i) {
      if (i) out += ",\n";
      Json(v.children[i], indent + 4, out);
    }
    out += "\n" + inner + "]";
  }
  if (v.cut) out += ",\n" + inner + "\"cut\": true";
  out += "\n" + pad + "}";
}

}  // namespace

std::string DumpTree(Node& root) {
  std::string out;
  Tree(View(root, 0), 0, out);
  return out;
}

std::string DumpJson(Node& root) {
  std::string out;
  // The rendered object ends without a newline, so DumpJson adds one.
  Json(View(root, 0), 0, out);
  return out + "\n";
}

// A host with no scene root gives an empty string rather than a dump.
std::string DumpSceneTree(Host& host) { return host.SceneRoot() ? DumpTree(*host.SceneRoot()) : std::string(); }
std::string DumpSceneJson(Host& host) { return host.SceneRoot() ? DumpJson(*host.SceneRoot()) : std::string(); }

}  // namespace modelora
