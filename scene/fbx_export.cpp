// Export: mesh, camera and light records become nodes of the scene that Save writes.
#include <array>
#include <cmath>
#include <numbers>
#include <optional>

#include "platform/fbx/vector3.h"
#include "scene/fbx_scene.h"
#include "scene/host_matrix.h"

namespace {

using namespace fbx;

bool Inside(int32_t index, size_t size) { return index >= 0 && static_cast<size_t>(index) < size; }

// Every index the mesh's triangles and materials use must point into its list.
bool IndicesValid(const MeshRecord& r, const MaterialLibrary& library) {
  for (int32_t m : r.materialIndices) {
    if (!Inside(m, library.materials.size())) return false;
  }
  for (const TriangleRecord& t : r.triangles) {
    for (int c = 0; c < 3; ++c) {
      if (!Inside(t.vertex[c], r.vertices.size())) return false;
      if (t.uv[c] != -1 && !Inside(t.uv[c], r.uvs.size())) return false;
    }
    // Without materials every triangle says 0, which names nothing and means nothing.
    if (!r.materialIndices.empty() && !Inside(t.material, r.materialIndices.size())) return false;
  }
  return true;
}

// Translation, scaling and rotation of a node from a matrix. The scale of an axis is the
// length of its row (negative on x when the matrix mirrors); the rotation is taken from the
// matrix with that scale removed, so a turned node keeps its size.
void SetNodeTransform(Node& node, const Matrix4& m) {
  node.SetProperty("Lcl Translation", Double3{m[12], m[13], m[14]});
  double scale[3];
  for (size_t r = 0; r < 3; ++r) scale[r] = std::sqrt(double{m[r * 4]} * m[r * 4] + double{m[r * 4 + 1]} * m[r * 4 + 1] +
                                                      double{m[r * 4 + 2]} * m[r * 4 + 2]);
  const double det = double{m[0]} * (double{m[5]} * m[10] - double{m[6]} * m[9]) -
                     double{m[1]} * (double{m[4]} * m[10] - double{m[6]} * m[8]) +
                     double{m[2]} * (double{m[4]} * m[9] - double{m[5]} * m[8]);
  if (det < 0) scale[0] = -scale[0];
  Matrix4 rotation = m;
  for (size_t r = 0; r < 3; ++r) {
    for (size_t c = 0; c < 3; ++c) rotation[r * 4 + c] = scale[r] != 0 ? static_cast<float>(m[r * 4 + c] / scale[r]) : 0.0f;
  }
  node.SetProperty("Lcl Scaling", Double3{scale[0], scale[1], scale[2]});
  const float z = MatrixRotationZ(rotation);
  const float y = MatrixRotationY(rotation);
  const float x = MatrixRotationX(rotation);
  node.SetProperty("Lcl Rotation", Double3{x, y, z});
}

// Rows 0 to 2 of a matrix, the linear part in the row-vector convention.
using Rows = std::array<Double3, 3>;

Rows LinearPart(const Matrix4& m) {
  Rows rows;
  for (size_t r = 0; r < 3; ++r) rows[r] = {m[r * 4], m[r * 4 + 1], m[r * 4 + 2]};
  return rows;
}

// A node transform holds a rotation times a scale: true when the rows are orthogonal, so
// that taking them apart into lengths and angles gives the matrix back.
bool NodeTransformHolds(const Rows& rows) {
  constexpr double kTolerance = 1e-5;  // float precision, with room for rounding
  for (size_t a = 0; a < 3; ++a) {
    for (size_t b = a + 1; b < 3; ++b) {
      if (std::abs(Dot(rows[a], rows[b])) > kTolerance * Length(rows[a]) * Length(rows[b])) return false;
    }
  }
  return true;
}

// The rotation whose row `first` runs along that row of `rows` and whose row `second` lies in
// the plane of those two rows, on the same side; the third completes a right-handed frame.
// Empty when row `first` has no length or row `second` runs along it.
std::optional<Rows> RotationKeeping(const Rows& rows, size_t first, size_t second) {
  const Double3 a = Unit(rows[first]);
  const Double3 across = Sub(rows[second], Scaled(a, Dot(rows[second], a)));
  if (Length(a) == 0 || !(Length(across) > 1e-6 * Length(rows[first]))) return std::nullopt;
  Rows rotation;
  rotation[first] = a;
  rotation[second] = Unit(across);
  const size_t third = 3 - first - second;
  rotation[third] = Cross(rotation[(third + 1) % 3], rotation[(third + 2) % 3]);
  return rotation;
}

Matrix4 WithRotation(Matrix4 m, const Rows& rotation) {
  for (size_t r = 0; r < 3; ++r) {
    for (size_t c = 0; c < 3; ++c) m[r * 4 + c] = static_cast<float>(rotation[r][c]);
  }
  return m;
}

// A camera or light whose matrix is not a rotation times a scale (it sits under an unevenly
// scaled, turned parent) is placed by the rotation that keeps the axis it aims along (row
// `aim`) exactly and its up axis (row `up`) in the same plane, at the matrix's translation:
// taking a sheared matrix apart into angles and lengths would turn it elsewhere, and its size
// means nothing to it.
Matrix4 AimingPlacement(const Matrix4& m, size_t aim, size_t up) {
  const Rows rows = LinearPart(m);
  if (NodeTransformHolds(rows)) return m;
  // Where the up row runs along the aim, any other direction across the aim will do.
  const size_t other = 3 - aim - up;
  for (const Double3& candidate : {rows[up], rows[other], Double3{1, 0, 0}, Double3{0, 1, 0}}) {
    Rows tried = rows;
    tried[up] = candidate;
    if (const auto rotation = RotationKeeping(tried, aim, up)) return WithRotation(m, *rotation);
  }
  return m;  // no aim to keep
}

// A mesh whose matrix is not a rotation times a scale (a shear, as an unevenly scaled parent
// over a turned child gives) keeps the matrix's rotation and translation in its node; the
// rest goes into its points, so every point stays where the matrix puts it. Normals follow by
// the inverse transpose, and a mirroring rest turns the triangles so they keep facing out.
Matrix4 BakeWhatTheNodeCannotHold(MeshRecord& record) {
  const Rows rows = LinearPart(record.matrix);
  if (NodeTransformHolds(rows)) return record.matrix;

  // The rotation: the rows made orthonormal in order; identity when they are too degenerate.
  const Rows rotation = RotationKeeping(rows, 0, 1).value_or(Rows{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}});
  // The rest B, with rows · B · rotation = rows: B = rows · rotationᵀ.
  Rows rest;
  for (size_t r = 0; r < 3; ++r) rest[r] = {Dot(rows[r], rotation[0]), Dot(rows[r], rotation[1]), Dot(rows[r], rotation[2])};
  for (VertexAttrib& v : record.vertices) {
    const Double3 p = Add(Add(Scaled(rest[0], v.px), Scaled(rest[1], v.py)), Scaled(rest[2], v.pz));
    v.px = static_cast<float>(p[0]);
    v.py = static_cast<float>(p[1]);
    v.pz = static_cast<float>(p[2]);
  }
  // The cofactors of B are its inverse transpose times its determinant: a normal n goes to
  // n · cof(B)ᵀ, turned round where the determinant is negative so it keeps its side.
  const Rows cofactor{Cross(rest[1], rest[2]), Cross(rest[2], rest[0]), Cross(rest[0], rest[1])};
  const double det = Dot(rest[0], cofactor[0]);
  const double side = det < 0 ? -1 : 1;
  for (VertexAttrib& n : record.normals) {
    const Double3 t = Unit(Scaled(Add(Add(Scaled(cofactor[0], n.nx), Scaled(cofactor[1], n.ny)), Scaled(cofactor[2], n.nz)), side));
    if (Length(t) == 0) continue;
    n.nx = static_cast<float>(t[0]);
    n.ny = static_cast<float>(t[1]);
    n.nz = static_cast<float>(t[2]);
  }
  if (det < 0) {
    // Corners 0, 2, 1: the edge flags follow their edges (0→2 was edge 2, 1→0 was edge 0).
    for (TriangleRecord& t : record.triangles) {
      std::swap(t.vertex[1], t.vertex[2]);
      std::swap(t.normal[1], t.normal[2]);
      std::swap(t.uv[1], t.uv[2]);
      t.edgeFlags = (t.edgeFlags & ~7) | ((t.edgeFlags >> 2) & 1) | (t.edgeFlags & 2) | ((t.edgeFlags & 1) << 2);
    }
  }
  return WithRotation(record.matrix, rotation);
}

template <typename E>
E* Ensure(Layer& layer, E* (Layer::*get)(int32_t) const, void (Layer::*set)(std::unique_ptr<E>, int32_t),
          MappingMode mapping, ReferenceMode reference) {
  if (E* e = (layer.*get)(kDiffuseTextures)) return e;
  auto e = std::make_unique<E>();
  e->mapping = mapping;
  e->reference = reference;
  E* raw = e.get();
  (layer.*set)(std::move(e), kDiffuseTextures);
  return raw;
}

}  // namespace

HRESULT FBXScene::AddMesh(MeshRecord record) {
  if (!scene) return E_FAIL;
  if (!IndicesValid(record, materials)) return E_INVALIDARG;
  const Matrix4 placement = BakeWhatTheNodeCannotHold(record);

  Node* node = scene->Create<Node>(record.name);
  Mesh* mesh = scene->Create<Mesh>(record.name);
  node->SetNodeAttribute(mesh);
  const auto vertexCount = static_cast<int>(record.vertices.size());
  mesh->InitControlPoints(vertexCount);
  if (mesh->GetLayerCount() == 0) mesh->CreateLayer();
  Layer& layer = *mesh->GetLayer(0);

  // A normal per vertex, or none at all: a short list would leave vertices without one, and
  // zeros are no normals.
  const bool withNormals = record.HasNormals();
  NormalElement* normals = nullptr;
  if (withNormals) {
    auto e = std::make_unique<NormalElement>();
    e->direct.reserve(record.vertices.size());
    normals = e.get();
    layer.SetNormals(std::move(e));
  }
  for (int i = 0; i < vertexCount; ++i) {
    const VertexAttrib v = record.GetVertex(i);
    mesh->GetControlPoints()[i] = {v.px, v.py, v.pz, 1.0};
    if (normals) {
      const VertexAttrib n = record.GetNormal(i);
      normals->direct.push_back({n.nx, n.ny, n.nz, 1.0});
    }
  }

  UVElement* uvs = nullptr;
  if (!record.uvs.empty()) {
    uvs = Ensure<UVElement>(layer, &Layer::GetUVs, &Layer::SetUVs, MappingMode::kByPolygonVertex,
                            ReferenceMode::kIndexToDirect);
    uvs->direct.reserve(uvs->direct.size() + record.uvs.size());
    for (const VertexAttrib& uv : record.uvs) uvs->direct.push_back({uv.u, uv.v});
    uvs->index.assign(record.triangles.size() * 3, -1);
  }

  // Each material slot's texture, as a position in the texture element; -1 for none.
  std::vector<int32_t> slotTexture;
  TextureElement* textures = nullptr;
  if (!record.materialIndices.empty()) {
    if (!layer.GetMaterials()) {
      auto e = std::make_unique<MaterialElement>();
      e->mapping = MappingMode::kByPolygon;
      e->reference = ReferenceMode::kIndexToDirect;
      e->index.reserve(record.triangles.size());
      layer.SetMaterials(std::move(e));
    }
    for (int32_t index : record.materialIndices) {
      const MaterialRecord m = materials.GetMaterial(index);
      auto* phong = scene->Create<SurfacePhong>(m.name);
      phong->SetProperty("EmissiveColor", Double3{m.emissive[0], m.emissive[1], m.emissive[2]});
      phong->SetProperty("AmbientColor", Double3{m.ambient[0], m.ambient[1], m.ambient[2]});
      phong->SetProperty("DiffuseColor", Double3{m.diffuse[0], m.diffuse[1], m.diffuse[2]});
      phong->SetProperty("SpecularColor", Double3{m.specular[0], m.specular[1], m.specular[2]});
      phong->SetProperty("TransparencyFactor", double{m.transparency});
      phong->SetProperty("ShininessExponent", double{m.shininess});
      phong->SetProperty("ReflectionFactor", double{m.reflection});
      int32_t textureSlot = -1;
      if (!m.textures[kDiffuseColor].empty()) {
        const TextureRecord& t = m.textures[kDiffuseColor].front();
        auto* texture = scene->Create<Texture>(t.name);
        texture->SetFileName(t.fileName);
        texture->SetProperty("UVSwap", t.swapUV);
        texture->SetProperty("Translation", Double3{t.translationU, t.translationV, 0});
        texture->SetProperty("Scaling", Double3{t.scaleU, t.scaleV, 1});
        texture->SetProperty("TextureTypeUse", static_cast<int32_t>(TextureUse::kStandard));
        texture->SetMappingType(TextureMapping::kUV);
        texture->SetProperty("UseMaterial", true);
        textures = Ensure<TextureElement>(layer, &Layer::GetTextures, &Layer::SetTextures, MappingMode::kByPolygon,
                                          ReferenceMode::kIndexToDirect);
        textureSlot = static_cast<int32_t>(textures->direct.size());
        textures->direct.push_back(texture);
        // The texture also hangs on the material, where the file writers look for it.
        phong->ConnectTexture("DiffuseColor", texture);
      }
      slotTexture.push_back(textureSlot);
      node->AddMaterial(phong);
    }
  }

  mesh->ReservePolygons(record.triangles.size(), record.triangles.size() * 3);
  if (textures) textures->index.resize(record.triangles.size(), -1);
  int k = 0;
  for (size_t t = 0; t < record.triangles.size(); ++t) {
    const TriangleRecord& triangle = record.triangles[t];
    mesh->BeginPolygon(record.materialIndices.empty() ? -1 : triangle.material);
    // Each polygon shows the texture of its own material.
    if (textures) textures->index[t] = slotTexture[static_cast<size_t>(triangle.material)];
    for (int c = 0; c < 3; ++c, ++k) {
      mesh->AddPolygon(triangle.vertex[c]);
      if (uvs) uvs->SetIndexAt(k, triangle.uv[c]);
    }
    mesh->EndPolygon();
  }

  mesh->BuildMeshEdgeArray();
  if (!layer.GetVisibility()) {
    auto e = std::make_unique<VisibilityElement>();
    e->mapping = MappingMode::kByEdge;
    e->reference = ReferenceMode::kDirect;
    layer.SetVisibility(std::move(e));
  }
  VisibilityElement& visibility = *layer.GetVisibility();
  visibility.direct.assign(static_cast<size_t>(mesh->GetMeshEdgeCount()), false);
  for (int t = 0; t < mesh->GetPolygonCount(); ++t) {
    const int32_t flags = record.triangles[static_cast<size_t>(t)].edgeFlags;
    for (int c = 0; c < 3; ++c) {
      const int edge = mesh->GetMeshEdgeIndexForPolygon(t, c);
      if (edge != -1) visibility.direct[static_cast<size_t>(edge)] = (flags >> c) & 1;
    }
  }

  SetNodeTransform(*node, placement);
  scene->GetRootNode()->AddChild(node);
  return S_OK;
}

HRESULT FBXScene::AddCamera(CameraRecord record) {
  if (!scene) return E_FAIL;
  cameras.push_back(record);
  auto* camera = scene->Create<Camera>(record.name);
  Node* node = scene->Create<Node>(record.name);
  node->SetNodeAttribute(camera);
  // It looks down minus its z row, with its y row up.
  const Matrix4 m = AimingPlacement(record.matrix, 2, 1);
  camera->SetProperty("CameraFormat", int32_t{0});
  camera->SetProperty("FarPlane", double{record.farPlane});
  camera->SetProperty("NearPlane", double{record.nearPlane});
  camera->SetProperty("FocusDistance", double{record.focusDistance});
  camera->SetProperty("FieldOfView", double{record.fieldOfView} * 180.0 / std::numbers::pi);
  camera->SetProperty("CameraProjectionType", int32_t{record.orthographic ? 1 : 0});
  float ux, uy, uz;
  MatrixUpVector(m, ux, uy, uz);
  camera->SetProperty("UpVector", Double3{ux, uy, uz});
  const Double3 eye{m[12], m[13], m[14]};
  camera->SetProperty("Position", eye);
  camera->SetProperty("Roll", double{MatrixRotationZ(m)});
  // The camera looks along minus its z row; its aim is the focus distance ahead.
  Double3 z{m[8], m[9], m[10]};
  const double length = std::sqrt(z[0] * z[0] + z[1] * z[1] + z[2] * z[2]);
  if (length > 0) {
    for (double& c : z) c /= length;
  } else {
    z = {0, 0, 1};
  }
  // A focus distance that is not ahead of the camera still leaves it an aim, and an
  // orthographic camera its width (node.h).
  const double f = InterestDistance(record.focusDistance);
  camera->SetProperty("InterestPosition", Double3{eye[0] - z[0] * f, eye[1] - z[1] * f, eye[2] - z[2] * f});
  SetNodeTransform(*node, m);
  scene->GetRootNode()->AddChild(node);
  return S_OK;
}

HRESULT FBXScene::AddLight(LightRecord record) {
  if (!scene) return E_FAIL;
  lights.push_back(record);
  LightKind kind;
  switch (record.type) {
    case kOmniLight: kind = LightKind::kPoint; break;
    case kSpotLight:
    case kProjectorLight: kind = LightKind::kSpot; break;
    case kDirectionalLight: kind = LightKind::kDirectional; break;
    default: return S_FALSE;
  }
  auto* light = scene->Create<Light>(record.name);
  Node* node = scene->Create<Node>(record.name);
  node->SetNodeAttribute(light);
  light->SetKind(kind);
  // The record's colour carries the intensity.
  const LightColor split = SplitLightColor({record.color[0], record.color[1], record.color[2]});
  light->SetProperty("Color", split.color);
  light->SetProperty("Intensity", split.intensity);
  if (kind == LightKind::kSpot) {
    // The record holds the cone in the file's degrees, as the import reads it. It knows no
    // separate hot spot: one as wide as the cone keeps the hot spot inside the falloff.
    light->SetProperty("Cone angle", double{record.coneAngle});
    light->SetProperty("HotSpot", double{record.coneAngle});
  }
  // It shines down minus its y row.
  SetNodeTransform(*node, AimingPlacement(record.matrix, 1, 2));
  scene->GetRootNode()->AddChild(node);
  return S_OK;
}
