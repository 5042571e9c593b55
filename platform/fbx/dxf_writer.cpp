// The DXF writer: every mesh polygon becomes 3DFACE entities in world space, on a layer
// named after its node. Written as release 12 ASCII DXF (AC1009), the release nearly every
// DXF reader takes, with the HEADER, TABLES (line types and layers), ENTITIES and EOF.
#include <algorithm>
#include <array>
#include <cmath>

#include "platform/fbx/formats.h"
#include "platform/fbx/transform.h"
#include "platform/fbx/triangle_support.h"
#include "platform/fbx/writer_support.h"

namespace fbx {
namespace {

// Release 12 layer names are at most 31 characters of letters, digits, '$', '-' and '_'.
constexpr size_t kMaxLayerName = 31;
// Layer "0" exists in every drawing; no node may take it.
constexpr std::string_view kDefaultLayer = "0";
// 3DFACE group 70: bit k hides edge k (1: corner 1 to 2, 2: 2 to 3, 4: 3 to 4, 8: 4 to 1).
constexpr int kHideEdge[4] = {1, 2, 4, 8};

std::string LayerName(std::string_view name) {
  std::string out;
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c & 0xC0) == 0x80) continue;  // the rest of a character already replaced
    const bool ok =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '$' || c == '-' || c == '_';
    out.push_back(ok ? ch : '_');
  }
  return out.empty() ? std::string("Layer") : out;
}

// The side of a triangle that joins corners `a` and `b` (0: 0-1, 1: 1-2, 2: 2-0).
int TriangleSide(int a, int b) { return (a + 1) % 3 == b ? a : b; }

// DXF text: a group code on one line, its value on the next.
class DxfText {
 public:
  void Group(int code, std::string_view value) {
    const std::string number = std::to_string(code);
    text_.append(number.size() < 3 ? 3 - number.size() : 0, ' ').append(number).push_back('\n');
    text_.append(value).push_back('\n');
  }
  void Int(int code, int value) { Group(code, std::to_string(value)); }
  void Number(int code, double value) {
    if (!std::isfinite(value) && nonFiniteOwner_.empty()) nonFiniteOwner_ = owner_.empty() ? "the scene" : owner_;
    std::string text;
    AppendNumber(text, value);
    Group(code, text);
  }
  // Corner `corner` (0 to 3) of an entity: group codes 10+corner, 20+corner, 30+corner.
  void Point(int corner, const Double3& p) {
    for (int axis = 0; axis < 3; ++axis) Number(10 * (axis + 1) + corner, p[static_cast<size_t>(axis)]);
  }
  void SetOwner(std::string owner) { owner_ = std::move(owner); }
  bool NonFinite(std::string& reason) const {
    if (nonFiniteOwner_.empty()) return false;
    reason = "\"" + nonFiniteOwner_ + "\" holds a value that is not a finite number";
    return true;
  }
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
  std::string owner_;
  std::string nonFiniteOwner_;
};

// Appends the node's triangles as 3DFACE entities on `layer`, and widens the extents.
bool AddFaces(const Node& node, const std::string& layer, DxfText& out, Double3& low, Double3& high, bool& any,
              std::string& reason) {
  TriangulatedMesh triangles;
  if (!triangles.Build(node, *Cast<Mesh>(node.GetNodeAttribute()), reason)) return false;
  const Mesh& mesh = triangles.GetMesh();
  const Matrix world = NodeGlobalTransform(node);
  // A mirroring transform turns faces inside out; reversing their corners turns them back.
  const bool mirrored = world.Determinant3() < 0;
  const std::array<int, 3> order = mirrored ? std::array<int, 3>{2, 1, 0} : std::array<int, 3>{0, 1, 2};
  out.SetOwner(node.GetName());
  for (int p = 0; p < mesh.GetPolygonCount(); ++p) {
    if (mesh.GetPolygonSize(p) != 3) continue;  // fewer than three corners make no face
    std::array<Double3, 3> corners;
    int flags = 0;
    for (size_t i = 0; i < 3; ++i) {
      const Vector4& v = mesh.ControlPoints()[static_cast<size_t>(mesh.GetPolygonVertex(p, order[i]))];
      corners[i] = world.TransformPoint({v.x, v.y, v.z});
      for (size_t axis = 0; axis < 3; ++axis) {
        low[axis] = any ? std::min(low[axis], corners[i][axis]) : corners[i][axis];
        high[axis] = any ? std::max(high[axis], corners[i][axis]) : corners[i][axis];
      }
      any = true;
      if (!triangles.EdgeVisible(p, TriangleSide(order[i], order[(i + 1) % 3]))) {
        // The triangle's closing side runs from its repeated fourth corner back to the
        // first (edge 4); edge 3 joins the repeated corners and has no length. Both are
        // hidden so that readers counting either way see the side hidden.
        flags |= i < 2 ? kHideEdge[i] : kHideEdge[2] | kHideEdge[3];
      }
    }
    out.Group(0, "3DFACE");
    out.Group(8, layer);
    for (int c = 0; c < 4; ++c) out.Point(c, corners[static_cast<size_t>(std::min(c, 2))]);
    out.Int(70, flags);
  }
  return true;
}

bool WriteDxf(const Scene& scene, const std::string& path, std::string& reason) {
  const std::vector<const Node*> nodes = MeshNodes(scene);
  FittedNames names;
  names.Reserve(std::string(kDefaultLayer));
  std::vector<std::string> layers;
  DxfText entities;
  Double3 low{}, high{};
  bool any = false;
  for (const Node* node : nodes) {
    layers.push_back(names.Take(LayerName(node->GetName()), kMaxLayerName));
    if (!AddFaces(*node, layers.back(), entities, low, high, any, reason)) return false;
  }
  if (entities.NonFinite(reason)) return false;

  DxfText head;
  head.Group(0, "SECTION");
  head.Group(2, "HEADER");
  head.Group(9, "$ACADVER");
  head.Group(1, "AC1009");
  head.Group(9, "$INSBASE");
  head.Point(0, {0, 0, 0});
  head.Group(9, "$EXTMIN");
  head.Point(0, low);
  head.Group(9, "$EXTMAX");
  head.Point(0, high);
  head.Group(0, "ENDSEC");

  head.Group(0, "SECTION");
  head.Group(2, "TABLES");
  // Every layer names its line type, so the one it names is listed.
  head.Group(0, "TABLE");
  head.Group(2, "LTYPE");
  head.Int(70, 1);
  head.Group(0, "LTYPE");
  head.Group(2, "CONTINUOUS");
  head.Int(70, 0);
  head.Group(3, "Solid line");
  head.Int(72, 65);
  head.Int(73, 0);
  head.Number(40, 0);
  head.Group(0, "ENDTAB");
  head.Group(0, "TABLE");
  head.Group(2, "LAYER");
  head.Int(70, static_cast<int>(std::min<size_t>(layers.size() + 1, 32767)));
  layers.insert(layers.begin(), std::string(kDefaultLayer));
  for (const std::string& layer : layers) {
    head.Group(0, "LAYER");
    head.Group(2, layer);
    head.Int(70, 0);
    head.Int(62, 7);
    head.Group(6, "CONTINUOUS");
  }
  head.Group(0, "ENDTAB");
  head.Group(0, "ENDSEC");

  head.Group(0, "SECTION");
  head.Group(2, "ENTITIES");
  DxfText tail;
  tail.Group(0, "ENDSEC");
  tail.Group(0, "EOF");

  return CommitFile(path, reason, [&](const std::string& temp, std::string& why) {
    OutputFile file(temp);
    file.Write(head.Text());
    file.Write(entities.Text());
    file.Write(tail.Text());
    return file.Close(why);
  });
}

}  // namespace

std::unique_ptr<Writer> MakeDxfWriter() { return MakeWriter("Autocad DXF (*.dxf)", false, WriteDxf); }

}  // namespace fbx
