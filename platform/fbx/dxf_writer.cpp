// The DXF writer: every mesh polygon becomes 3DFACE entities in world space, on a layer
// named after its node. Written as release 12 ASCII DXF (AC1009), the release nearly every
// DXF reader takes, with the HEADER, TABLES (line types and layers), ENTITIES and EOF.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "platform/base/replace_file.h"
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

// DXF text: a group code on one line, its value on the next. The text goes to the file a
// piece at a time, so a large drawing is never held whole in memory.
class DxfText {
 public:
  explicit DxfText(OutputFile& file) : file_(file) {}
  ~DxfText() { Flush(); }
  DxfText(const DxfText&) = delete;
  DxfText& operator=(const DxfText&) = delete;

  void Group(int code, std::string_view value) {
    char number[16];
    const auto end = std::to_chars(number, number + sizeof number, code).ptr;
    const auto digits = static_cast<size_t>(end - number);
    text_.append(digits < 3 ? 3 - digits : 0, ' ').append(number, end).push_back('\n');
    text_.append(value).push_back('\n');
    if (text_.size() >= kPiece) Flush();
  }
  void Int(int code, int value) {
    char text[16];
    Group(code, std::string_view(text, static_cast<size_t>(std::to_chars(text, text + sizeof text, value).ptr - text)));
  }
  void Number(int code, double value) {
    number_.clear();
    AppendNumber(number_, value);
    Group(code, number_);
  }
  // Corner `corner` (0 to 3) of an entity: group codes 10+corner, 20+corner, 30+corner.
  void Point(int corner, const Double3& p) {
    for (int axis = 0; axis < 3; ++axis) Number(10 * (axis + 1) + corner, p[static_cast<size_t>(axis)]);
  }
  void Flush() {
    file_.Write(text_);
    text_.clear();
  }

 private:
  static constexpr size_t kPiece = 1u << 16;
  OutputFile& file_;
  std::string text_;
  std::string number_;
};

// Widens the extents by the world position of every corner the node's faces will have (all
// corners of its polygons of three or more: cutting a polygon into triangles keeps every
// corner). False with `reason` when a corner has no control point; `nonFinite` is set to the
// first node with a position that is not a finite number.
bool WidenExtents(const Node& node, Double3& low, Double3& high, bool& any, const Node*& nonFinite,
                  std::string& reason) {
  const Mesh& mesh = *Cast<Mesh>(node.GetNodeAttribute());
  if (!CornersInside(node, mesh, reason)) return false;
  // Each control point once, however many corners share it.
  std::vector<bool> used(static_cast<size_t>(mesh.GetControlPointsCount()), false);
  for (int p = 0; p < mesh.GetPolygonCount(); ++p) {
    const int size = mesh.GetPolygonSize(p);
    if (size < 3) continue;
    const int first = mesh.GetPolygonVertexIndex(p);
    for (int c = 0; c < size; ++c) used[static_cast<size_t>(mesh.PolygonVertices()[static_cast<size_t>(first + c)])] = true;
  }
  // DXF is Z up: world positions are turned from the scene's own axes.
  const Matrix world = ToZUp(node.GetScene().GetGlobalSettings()) * NodeGlobalTransform(node);
  for (size_t i = 0; i < used.size(); ++i) {
    if (!used[i]) continue;
    const Vector4& v = mesh.ControlPoints()[i];
    const Double3 corner = world.TransformPoint({v.x, v.y, v.z});
    for (size_t axis = 0; axis < 3; ++axis) {
      if (!std::isfinite(corner[axis]) && !nonFinite) nonFinite = &node;
      low[axis] = any ? std::min(low[axis], corner[axis]) : corner[axis];
      high[axis] = any ? std::max(high[axis], corner[axis]) : corner[axis];
    }
    any = true;
  }
  return true;
}

// Writes the node's triangles as 3DFACE entities on `layer`.
bool AddFaces(const Node& node, const std::string& layer, DxfText& out, std::string& reason) {
  TriangulatedMesh triangles;
  if (!triangles.Build(node, *Cast<Mesh>(node.GetNodeAttribute()), reason)) return false;
  const Mesh& mesh = triangles.GetMesh();
  // DXF is Z up: world positions are turned from the scene's own axes.
  const Matrix world = ToZUp(node.GetScene().GetGlobalSettings()) * NodeGlobalTransform(node);
  // A mirroring transform turns faces inside out; reversing their corners turns them back.
  const bool mirrored = world.Determinant3() < 0;
  const std::array<int, 3> order = mirrored ? std::array<int, 3>{2, 1, 0} : std::array<int, 3>{0, 1, 2};
  for (int p = 0; p < mesh.GetPolygonCount(); ++p) {
    if (mesh.GetPolygonSize(p) != 3) continue;  // fewer than three corners make no face
    std::array<Double3, 3> corners;
    int flags = 0;
    for (size_t i = 0; i < 3; ++i) {
      const Vector4& v = mesh.ControlPoints()[static_cast<size_t>(mesh.GetPolygonVertex(p, order[i]))];
      corners[i] = world.TransformPoint({v.x, v.y, v.z});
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
  // The header gives the extents, so they are found before anything is written.
  Double3 low{}, high{};
  bool any = false;
  const Node* nonFinite = nullptr;
  for (const Node* node : nodes) {
    layers.push_back(names.Take(LayerName(node->GetName()), kMaxLayerName));
    if (!WidenExtents(*node, low, high, any, nonFinite, reason)) return false;
  }
  if (nonFinite) {
    const std::string owner = nonFinite->GetName().empty() ? "the scene" : nonFinite->GetName();
    reason = "\"" + owner + "\" holds a value that is not a finite number";
    return false;
  }

  return kola::ReplaceFile(path, reason, [&](const std::string& temp, std::string& why) {
    OutputFile file(temp);
    {
      DxfText out(file);
      out.Group(0, "SECTION");
      out.Group(2, "HEADER");
      out.Group(9, "$ACADVER");
      out.Group(1, "AC1009");
      out.Group(9, "$INSBASE");
      out.Point(0, {0, 0, 0});
      out.Group(9, "$EXTMIN");
      out.Point(0, low);
      out.Group(9, "$EXTMAX");
      out.Point(0, high);
      out.Group(0, "ENDSEC");

      out.Group(0, "SECTION");
      out.Group(2, "TABLES");
      // Every layer names its line type, so the one it names is listed.
      out.Group(0, "TABLE");
      out.Group(2, "LTYPE");
      out.Int(70, 1);
      out.Group(0, "LTYPE");
      out.Group(2, "CONTINUOUS");
      out.Int(70, 0);
      out.Group(3, "Solid line");
      out.Int(72, 65);
      out.Int(73, 0);
      out.Number(40, 0);
      out.Group(0, "ENDTAB");
      out.Group(0, "TABLE");
      out.Group(2, "LAYER");
      out.Int(70, static_cast<int>(std::min<size_t>(layers.size() + 1, 32767)));
      out.Group(0, "LAYER");
      out.Group(2, kDefaultLayer);
      out.Int(70, 0);
      out.Int(62, 7);
      out.Group(6, "CONTINUOUS");
      for (const std::string& layer : layers) {
        out.Group(0, "LAYER");
        out.Group(2, layer);
        out.Int(70, 0);
        out.Int(62, 7);
        out.Group(6, "CONTINUOUS");
      }
      out.Group(0, "ENDTAB");
      out.Group(0, "ENDSEC");

      out.Group(0, "SECTION");
      out.Group(2, "ENTITIES");
      for (size_t i = 0; i < nodes.size(); ++i) {
        if (!AddFaces(*nodes[i], layers[i], out, why)) return false;
      }
      out.Group(0, "ENDSEC");
      out.Group(0, "EOF");
    }
    return file.Close(why);
  });
}

}  // namespace

std::unique_ptr<Writer> MakeDxfWriter() { return MakeWriter("Autocad DXF (*.dxf)", false, WriteDxf); }

}  // namespace fbx
