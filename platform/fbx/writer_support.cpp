/*
 * Shared helpers for the scene writers: gathering mesh nodes, checking polygon corners, mapping
 * corners to layer items, finding a polygon's material and a material's diffuse texture file,
 * formatting numbers, and making names unique. OutputFile collects text in memory, writes it out
 * in batches of 1 MiB and keeps only its first error. A writer can therefore issue every Write
 * without checking, and learns of any open, write or close failure once, from Close.
 */
#include "platform/fbx/writer_support.h"

#include <cerrno>
#include <charconv>
#include <cstring>

#include "platform/fbx/node.h"

namespace fbx {

std::vector<const Node*> MeshNodes(const Scene& scene) {
  std::vector<const Node*> out;
  // Children are pushed in reverse so the first child pops next, which keeps parents before
  // children and siblings in child order; a null root or child is skipped.
  std::vector<const Node*> stack{scene.GetRootNode()};
  while (!stack.empty()) {
    const Node* node = stack.back();
    stack.pop_back();
    if (!node) continue;
    if (Cast<Mesh>(node->GetNodeAttribute())) out.push_back(node);
    for (int i = node->GetChildCount() - 1; i >= 0; --i) stack.push_back(node->GetChild(i));
  }
  return out;
}

bool CornersInside(const Node& node, const Mesh& mesh, std::string& reason) {
  const int controlPoints = mesh.GetControlPointsCount();
  for (int p = 0; p < mesh.GetPolygonCount(); ++p) {
    for (int c = 0; c < mesh.GetPolygonSize(p); ++c) {
      const int cp = mesh.GetPolygonVertex(p, c);
      // With 8 control points, a corner index of 8 or -1 fails here, and the reason names the
      // polygon.
      if (cp < 0 || cp >= controlPoints) {
        reason = "mesh \"" + node.GetName() + "\": polygon " + std::to_string(p) + " uses control point " +
                 std::to_string(cp) + " of " + std::to_string(controlPoints);
        return false;
      }
    }
  }
  return true;
}

int LayerItem(MappingMode mapping, const CornerRef& at) {
  switch (mapping) {
    case MappingMode::kByControlPoint:
      return at.controlPoint;
    case MappingMode::kByPolygonVertex:
      return at.corner;
    case MappingMode::kByPolygon:
      return at.polygon;
    case MappingMode::kAllSame:
      return 0;
    case MappingMode::kNone:
    case MappingMode::kByEdge:
      break;
  }
  return -1;
}

const SurfaceMaterial* PolygonMaterial(const Node& node, const Mesh& mesh, int polygon) {
  const Layer* layer = mesh.GetLayer(0);
  const MaterialElement* e = layer ? layer->GetMaterials() : nullptr;
  if (!e) return node.GetMaterial(0);
  // By corner or by control point, a polygon takes its first corner's material.
  int item = 0;
  // With kByPolygonVertex the item is the polygon's first corner index; kAllSame and any other
  // mapping keep item 0.
  if (e->mapping == MappingMode::kByPolygon) item = polygon;
  else if (e->mapping == MappingMode::kByPolygonVertex) item = mesh.GetPolygonVertexIndex(polygon);
  else if (e->mapping == MappingMode::kByControlPoint) item = mesh.GetPolygonVertex(polygon, 0);
  if (e->reference == ReferenceMode::kDirect) {
    SurfaceMaterial* material = nullptr;
    e->GetDirect(item, material);
    return material;
  }
  // Every reference mode other than kDirect goes through the index array; a failed lookup gives no
  // material.
  int32_t index;
  return e->GetIndex(item, index) ? node.GetMaterial(index) : nullptr;
}

std::string DiffuseTextureFile(const SurfaceMaterial& material) {
  const Property* diffuse = material.FindProperty("DiffuseColor");
  const Texture* texture = diffuse ? Cast<Texture>(diffuse->Source(ClassId::kTexture, 0)) : nullptr;
  // Layered textures may nest; the bound keeps a malformed chain from looping.
  for (int depth = 0; depth < 64; ++depth) {
    const auto* layered = Cast<LayeredTexture>(texture);
    if (!layered) break;
    texture = layered->GetInput(0);
  }
  // A chain that is still layered after 64 steps gives no file name, never a layered texture's.
  return texture && !Cast<LayeredTexture>(texture) ? texture->GetFileName() : std::string();
}

void AppendNumber(std::string& out, double value) {
  if (value == 0) value = 0;  // -0 reads as 0 everywhere; write it so
  char text[32];
  // to_chars with no format gives the shortest text that reads back to the same double; 32 bytes
  // hold any of them.
  const auto result = std::to_chars(text, text + sizeof text, value);
  out.append(text, result.ptr);
}

std::string UniqueNames::Take(const std::string& name) {
  std::string unique = name;
  // lastNumber_ starts at 1 for a new name and each clash bumps it; if "a_2" was taken directly
  // before, the second Take("a") skips it and returns "a_3".
  for (int& n = lastNumber_.try_emplace(name, 1).first->second; !taken_.insert(unique).second;) {
    unique = name + "_" + std::to_string(++n);
  }
  return unique;
}

// A failed open is recorded at once, so every later Write and Flush does nothing and Close reports
// it.
OutputFile::OutputFile(const std::string& path) : path_(path), file_(std::fopen(path.c_str(), "wb")) {
  if (!file_) Fail("cannot open");
}

OutputFile::~OutputFile() {
  if (file_) std::fclose(file_);
}

void OutputFile::Write(std::string_view text) {
  if (!error_.empty()) return;
  buffer_.append(text);
  // After an error the text is dropped instead of buffered.
  if (buffer_.size() >= (1u << 20)) Flush();
}

void OutputFile::Flush() {
  if (!error_.empty() || buffer_.empty()) return;
  // A short write records the error, and the buffer is cleared anyway.
  if (std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) Fail("cannot write");
  buffer_.clear();
}

bool OutputFile::Close(std::string& reason) {
  Flush();
  if (file_) {
    const bool closed = std::fclose(file_) == 0;
    // file_ is cleared so that the destructor does not close the file a second time.
    file_ = nullptr;
    if (!closed) Fail("cannot write");
  }
  if (error_.empty()) return true;
  reason = error_;
  return false;
}

void OutputFile::Fail(const char* what) {
  // errno is read here, directly after the call that failed; later failures keep the first
  // message.
  if (error_.empty()) error_ = std::string(what) + " \"" + path_ + "\": " + std::strerror(errno);
}

}  // namespace fbx
