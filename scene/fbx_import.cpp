// Import: the nodes of a loaded scene become mesh, material, camera and light records.
#include <algorithm>
#include <cmath>

#include "platform/fbx/converter.h"
#include "platform/fbx/reader_support.h"
#include "platform/fbx/transform.h"
#include "platform/win/dialogs.h"
#include "scene/fbx_scene.h"
#include "scene/host_matrix.h"

namespace {

using namespace fbx;

// Material properties whose textures fill the record's lists 0 to 12, in list order.
constexpr const char* kTextureChannels[] = {
    "DiffuseColor",     "DiffuseFactor", "EmissiveColor", "EmissiveFactor", "AmbientColor",
    "AmbientFactor",    "SpecularColor", "SpecularFactor", "ShininessExponent", "Bump",
    "NormalMap",        "TransparentColor", "ReflectionColor"};
static_assert(std::size(kTextureChannels) == kTextureChannelCount - 1);

std::array<float, 3> Narrow(const Double3& v) {
  return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}

Matrix4 NodeMatrix(const Node& node) {
  const auto s = Narrow(node.GetDouble3("Lcl Scaling"));
  const auto r = Narrow(node.GetDouble3("Lcl Rotation"));
  const auto t = Narrow(node.GetDouble3("Lcl Translation"));
  return ComposeHostMatrix(s[0], s[1], s[2], r[0], r[1], r[2], t[0], t[1], t[2]);
}

// The product of the local transforms of `node`'s ancestors below the root, up to (not
// including) the first that `stop` names; `nearest` gets that one, or null at the root.
// For column vectors, nearest ancestor rightmost.
Matrix AncestorTransform(const Node& node, const Node* root, const std::unordered_map<const Node*, int32_t>& stop,
                         const Node** nearest) {
  Matrix product;
  *nearest = nullptr;
  for (const Node* p = node.GetParent(); p && p != root; p = p->GetParent()) {
    if (stop.contains(p)) {
      *nearest = p;
      break;
    }
    product = NodeLocalTransform(*p) * product;
  }
  return product;
}

// `local` (a record matrix, for row vectors) placed by `parents` (for column vectors): the
// record's matrix under the node that `parents` leads up to. Columns 0 to 2 of the linear rows
// are then scaled by `linearScale` and of the translation row by `moveScale`, for a change of
// unit. Left exact when there is nothing to place it by.
Matrix4 PlacedBy(const Matrix4& local, const Matrix& parents, double linearScale = 1, double moveScale = 1) {
  if (parents.IsIdentity() && linearScale == 1 && moveScale == 1) return local;
  Matrix4 out;
  for (size_t row = 0; row < 4; ++row) {
    for (size_t col = 0; col < 4; ++col) {
      double v = 0;
      for (size_t k = 0; k < 4; ++k) v += double{local[row * 4 + k]} * parents.m[col][k];
      if (col < 3) v *= row == 3 ? moveScale : linearScale;
      out[row * 4 + col] = static_cast<float>(v);
    }
  }
  return out;
}

// One policy for a file's positions and indices that point outside their arrays: the value
// reads as the type's zero (an index as 0, the first entry), as the scene SDK's arrays give
// it, and each such read is counted in `outside` so the import can say so.
template <typename T>
T DirectAt(const LayerElement<T>& e, int position, int& outside) {
  T value;
  if (!e.GetDirect(position, value)) ++outside;
  return value;
}
template <typename T>
int32_t IndexAt(const LayerElement<T>& e, int position, int& outside) {
  int32_t value;
  if (!e.GetIndex(position, value)) ++outside;
  return value;
}

// The polygon's entry in the first material element; 0 when there is none or it names no
// material of the node (counted in `outside`). An element by corner or by control point
// gives a polygon the material of its first corner; one by edge says nothing of polygons.
int32_t PolygonMaterial(const Node& node, const Mesh& mesh, int polygon, int& outside) {
  for (int l = 0; l < mesh.GetLayerCount(); ++l) {
    const MaterialElement* e = mesh.GetLayer(l)->GetMaterials();
    if (!e) continue;
    int position;
    if (e->mapping == MappingMode::kByPolygon) position = polygon;
    else if (e->mapping == MappingMode::kAllSame) position = 0;
    else if (e->mapping == MappingMode::kByPolygonVertex) position = mesh.GetPolygonVertexIndex(polygon);
    else if (e->mapping == MappingMode::kByControlPoint) position = mesh.GetPolygonVertex(polygon, 0);
    else return 0;
    const int32_t m = IndexAt(*e, position, outside);
    if (m >= 0 && m < node.GetMaterialCount()) return m;
    if (node.GetMaterialCount() > 0) ++outside;  // without materials, no index can name one
    return 0;
  }
  return 0;
}

}  // namespace

std::array<float, 3> Float3FromVector4(fbx::Vector4 v) {
  return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

HRESULT FBXScene::ConvertScene() {
  Node* root = scene ? scene->GetRootNode() : nullptr;
  if (!root) return S_OK;
  meshOfNode.clear();
  const size_t firstMesh = meshes.size(), firstCamera = cameras.size(), firstLight = lights.size();
  for (int i = 0; i < root->GetChildCount(); ++i) Ignore(ConvertNode(root->GetChild(i), 1));
  IntoHostFrame(scene->GetGlobalSettings(), firstMesh, firstCamera, firstLight);
  return S_OK;
}

namespace {

// m × (axes scaled by `scale`), the scale left out of the rotation rows when `rigid`: cameras
// and lights turn and move with the frame but keep their size.
void Reframe(Matrix4& m, const Matrix& axes, double scale, bool rigid) { m = PlacedBy(m, axes, rigid ? 1 : scale, scale); }

}  // namespace

void FBXScene::IntoHostFrame(const GlobalSettings& settings, size_t firstMesh, size_t firstCamera, size_t firstLight) {
  // The file's axes into the host's, and its unit into centimetres. Axes that make no frame
  // are taken as they stand (ToYUp gives the identity).
  const Matrix axes = ToYUp(settings);
  const double scale = fbx::UsableUnitScale(settings.unitScaleFactor);
  if (axes.m[0][0] == 1 && axes.m[1][1] == 1 && axes.m[2][2] == 1 && scale == 1.0) return;
  // Only what sits at the top of the host's scene: children follow their parent's placement.
  for (size_t i = firstMesh; i < meshes.size(); ++i) {
    if (meshes[i].parentIndex < 0) Reframe(meshes[i].matrix, axes, scale, false);
  }
  for (size_t i = firstCamera; i < cameras.size(); ++i) {
    CameraRecord& camera = cameras[i];
    Reframe(camera.matrix, axes, scale, true);
    // Distances along the view are lengths in the file's unit, as positions are.
    for (float* distance : {&camera.nearPlane, &camera.farPlane, &camera.focusDistance}) {
      *distance = static_cast<float>(*distance * scale);
    }
  }
  for (size_t i = firstLight; i < lights.size(); ++i) Reframe(lights[i].matrix, axes, scale, true);
}

HRESULT FBXScene::ConvertNode(Node* node, int depth) {
  if (!node) return E_POINTER;
  if (depth > kMaxModelDepth) return E_FAIL;
  if (const NodeAttribute* attribute = node->GetNodeAttribute()) {
    HRESULT hr = S_OK;
    try {
      switch (attribute->GetAttributeType()) {
        case AttributeType::kMesh: hr = ReadMesh(node); break;
        case AttributeType::kCamera: hr = ReadCamera(node); break;
        case AttributeType::kLight: hr = ReadLight(node); break;
        default: break;
      }
    } catch (const std::bad_alloc&) {
      hr = E_OUTOFMEMORY;
    }
    if (FAILED(hr)) return hr;
  }
  for (int i = 0; i < node->GetChildCount(); ++i) {
    const HRESULT hr = ConvertNode(node->GetChild(i), depth + 1);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT FBXScene::ReadMesh(Node* node) {
  const Node* root = scene->GetRootNode();
  const Node* parent = node->GetParent();
  if (FAILED(IsTriangulated(node))) {
    GeometryConverter converter(manager);
    if (!converter.TriangulateInPlace(node)) return E_FAIL;
  }
  MeshRecord record(node->GetName());
  Mesh* mesh = Cast<Mesh>(node->GetNodeAttribute());
  if (!mesh) return E_FAIL;
  // The host builds only meshes: a mesh hangs on the nearest ancestor that became one, and
  // the nodes in between (groups, cameras, lights, bones) pass their placement on to it.
  const Node* linked = nullptr;
  const Matrix between = AncestorTransform(*node, root, meshOfNode, &linked);
  if (linked) {
    record.SetParentName(linked->GetName());
    record.parentIndex = meshOfNode.at(linked);
  } else if (parent && parent != root) {
    record.SetParentName(parent->GetName());
    record.parentIndex = MeshRecord::kNoParentRecord;
  }
  outsideReads = 0;
  HRESULT hr = ReadControlPoints(mesh, record);
  if (SUCCEEDED(hr)) hr = ReadPolygons(node, mesh, record);
  if (outsideReads > 0) {
    warnings.push_back("\"" + record.name + "\": " + std::to_string(outsideReads) +
                       " values point outside their lists and were read as the first entry or zero");
  }
  if (SUCCEEDED(hr)) hr = ReadMaterials(node, mesh, record);
  if (FAILED(hr)) return hr;
  record.matrix = PlacedBy(record.matrix, between);
  meshOfNode[node] = static_cast<int32_t>(meshes.size());
  meshes.push_back(std::move(record));
  return S_OK;
}

HRESULT FBXScene::IsTriangulated(Node* node) {
  const Mesh* mesh = node ? Cast<Mesh>(node->GetNodeAttribute()) : nullptr;
  if (!mesh) return E_FAIL;
  for (int i = 0; i < mesh->GetPolygonCount(); ++i) {
    if (mesh->GetPolygonSize(i) != 3) return E_FAIL;
  }
  return S_OK;
}

HRESULT FBXScene::ReadControlPoints(Mesh* mesh, MeshRecord& record) {
  const NormalElement* normals = nullptr;
  const NormalElement* cornerNormals = nullptr;
  for (int l = 0; l < mesh->GetLayerCount() && !normals; ++l) {
    const NormalElement* e = mesh->GetLayer(l)->GetNormals();
    if (e && e->mapping == MappingMode::kByControlPoint && e->reference == ReferenceMode::kDirect) normals = e;
    if (e && !cornerNormals && e->mapping == MappingMode::kByPolygonVertex &&
        (e->reference == ReferenceMode::kDirect || e->reference == ReferenceMode::kIndexToDirect)) {
      cornerNormals = e;
    }
  }
  // Most files store a normal per polygon corner. The host keeps one per point, so each point
  // gets the mean of its corners' normals: exact where the surface is smooth, softened across
  // hard edges, and never dropped.
  std::vector<Vector4> pointNormals;
  if (!normals && cornerNormals) {
    pointNormals.assign(static_cast<size_t>(mesh->GetControlPointsCount()), Vector4{0, 0, 0, 0});
    const std::vector<int32_t>& corners = mesh->PolygonVertices();
    for (size_t k = 0; k < corners.size(); ++k) {
      const int32_t cp = corners[k];
      if (cp < 0 || static_cast<size_t>(cp) >= pointNormals.size()) continue;
      const int position = static_cast<int>(k);
      const int key = cornerNormals->reference == ReferenceMode::kDirect ? position : IndexAt(*cornerNormals, position, outsideReads);
      const Vector4 n = DirectAt(*cornerNormals, key, outsideReads);
      Vector4& sum = pointNormals[static_cast<size_t>(cp)];
      sum.x += n.x, sum.y += n.y, sum.z += n.z;
    }
    for (Vector4& n : pointNormals) {
      const double length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
      if (length > 0) n.x /= length, n.y /= length, n.z /= length;
    }
  }
  const UVElement* uvs = nullptr;
  for (int l = 0; l < mesh->GetLayerCount() && !uvs; ++l) uvs = mesh->GetLayer(l)->GetUVs(kDiffuseTextures);
  const auto points = static_cast<size_t>(mesh->GetControlPointsCount());
  const auto corners = static_cast<size_t>(mesh->GetPolygonVertexCount());
  // Every uv key is a control point, a corner or a position in the uv values.
  record.Reserve(points, normals || cornerNormals ? points : 0, uvs ? std::min(uvs->direct.size(), std::max(points, corners)) : 0,
                 static_cast<size_t>(mesh->GetPolygonCount()));
  for (int i = 0; i < mesh->GetControlPointsCount(); ++i) {
    const Vector4& p = mesh->ControlPoints()[static_cast<size_t>(i)];
    VertexAttrib position;
    position.px = static_cast<float>(p.x), position.py = static_cast<float>(p.y), position.pz = static_cast<float>(p.z);
    record.AddVertex(i, position);
    if (normals || cornerNormals) {
      const Vector4 n = normals ? DirectAt(*normals, i, outsideReads) : pointNormals[static_cast<size_t>(i)];
      VertexAttrib normal;
      normal.nx = static_cast<float>(n.x), normal.ny = static_cast<float>(n.y), normal.nz = static_cast<float>(n.z);
      record.AddNormal(i, normal);
    }
  }
  return S_OK;
}

HRESULT FBXScene::ReadPolygons(Node* node, Mesh* mesh, MeshRecord& record) {
  // One uv set for the whole mesh: the first layer's that has one.
  const UVElement* uvs = nullptr;
  for (int l = 0; l < mesh->GetLayerCount() && !uvs; ++l) uvs = mesh->GetLayer(l)->GetUVs(kDiffuseTextures);
  const Layer* layer0 = mesh->GetLayer(0);
  const VisibilityElement* visibility = layer0 ? layer0->GetVisibility() : nullptr;
  if (visibility && visibility->mapping != MappingMode::kByEdge) visibility = nullptr;
  const int controlPoints = mesh->GetControlPointsCount();
  const std::vector<int32_t>& corners = mesh->PolygonVertices();

  int32_t uvKey[3] = {-1, -1, -1};
  for (int i = 0; i < mesh->GetPolygonCount(); ++i) {
    if (mesh->GetPolygonSize(i) != 3) {
      MessageBoxW(nullptr, u"The FBX file dose not contains triangulated geometry", u"Error", MB_OK | MB_ICONERROR);
      return E_FAIL;
    }
    const int first = mesh->GetPolygonVertexIndex(i);
    int32_t cp[3];
    bool inRange = true;
    for (int j = 0; j < 3; ++j) {
      cp[j] = corners[static_cast<size_t>(first + j)];
      inRange = inRange && cp[j] >= 0 && cp[j] < controlPoints;
    }
    // A corner without a control point would reach the host as a bad vertex index: the
    // triangle is dropped and the rest of the mesh kept.
    if (!inRange) continue;

    bool uvFound = false;
    bool edgeFound = false;
    int edge[3] = {-1, -1, -1};
    for (int j = 0; j < 3; ++j) {
      // Edges count only where a visibility element gives them flags.
      if (visibility) edge[j] = mesh->GetMeshEdgeIndexForPolygon(i, j);
      if (edge[j] != -1) edgeFound = true;
      if (!uvs) continue;
      const int corner = first + j;
      int32_t key = -1;
      bool read = false;
      if (uvs->mapping == MappingMode::kByControlPoint) {
        if (uvs->reference == ReferenceMode::kDirect) key = cp[j], read = true;
        else if (uvs->reference == ReferenceMode::kIndexToDirect) key = IndexAt(*uvs, cp[j], outsideReads), read = true;
      } else if (uvs->mapping == MappingMode::kByPolygonVertex) {
        // Keyed by the corner itself when the values are direct, so corners keep their own uvs.
        key = uvs->reference == ReferenceMode::kDirect ? corner : IndexAt(*uvs, corner, outsideReads);
        uvKey[j] = key;
        read = uvs->reference != ReferenceMode::kIndex;
      }
      if (!read) continue;
      const Vector2 uv = DirectAt(*uvs, key, outsideReads);
      VertexAttrib attrib;
      attrib.u = static_cast<float>(uv.x), attrib.v = static_cast<float>(uv.y), attrib.flag = 1;
      record.AddUV(key, attrib);
      uvKey[j] = key;
      uvFound = true;
    }

    int32_t flags = 7;
    if (edgeFound && visibility) {
      flags = 0;
      for (int k = 0; k < 3; ++k) {
        bool visible = false;
        if (edge[k] != -1) visibility->GetDirect(edge[k], visible);
        if (visible) flags |= 1 << k;
      }
    }
    TriangleRecord triangle(cp[0], cp[0], uvFound ? uvKey[0] : -1, cp[1], cp[1], uvFound ? uvKey[1] : -1, cp[2], cp[2],
                            uvFound ? uvKey[2] : -1);
    triangle.edgeFlags = flags;
    triangle.material = PolygonMaterial(*node, *mesh, i, outsideReads);
    record.AddTriangle(triangle);
  }
  record.matrix = NodeMatrix(*node);
  return S_OK;
}

HRESULT FBXScene::ReadMaterials(Node* node, Mesh* mesh, MeshRecord& record) {
  const int n = node->GetMaterialCount();
  int count = 0;
  for (int l = 0; l < mesh->GetLayerCount(); ++l) {
    const MaterialElement* e = mesh->GetLayer(l)->GetMaterials();
    if (!e) continue;
    if (e->reference == ReferenceMode::kDirect || e->reference == ReferenceMode::kIndexToDirect) count = n;
    for (int m = 0; m < count; ++m) {
      SurfaceMaterial* material = node->GetMaterial(m);
      if (!material) continue;
      MaterialRecord result;
      if (material->Is(ClassId::kSurfacePhong)) Ignore(ReadPhong(material, result));
      else if (material->Is(ClassId::kSurfaceLambert)) Ignore(ReadLambert(material, result));
      else result.transparency = 0;  // no transparency to read: opaque, not the record's invisible 1
      Ignore(ReadChannelTextures(material, result));
      result.name = material->GetName();
      record.AddMaterialIndex(materials.AddMaterial(result));
    }
  }
  return S_OK;
}

HRESULT FBXScene::ReadLambert(SurfaceMaterial* material, MaterialRecord& record) {
  record.isLambert = 1;
  record.ambient = Narrow(material->GetDouble3("AmbientColor"));
  record.diffuse = Narrow(material->GetDouble3("DiffuseColor"));
  record.emissive = Narrow(material->GetDouble3("EmissiveColor"));
  record.transparency = static_cast<float>(material->GetDouble("TransparencyFactor"));
  return S_OK;
}

HRESULT FBXScene::ReadPhong(SurfaceMaterial* material, MaterialRecord& record) {
  Ignore(ReadLambert(material, record));
  record.isLambert = 0;
  record.specular = Narrow(material->GetDouble3("SpecularColor"));
  record.shininess = static_cast<float>(material->GetDouble("ShininessExponent"));
  // Read as one value: the colour's red component.
  record.reflection = static_cast<float>(material->GetDouble3("ReflectionColor")[0]);
  return S_OK;
}

HRESULT FBXScene::ReadChannelTextures(SurfaceMaterial* material, MaterialRecord& record) {
  for (size_t k = 0; k < std::size(kTextureChannels); ++k) {
    if (const Property* p = material->FindProperty(kTextureChannels[k])) Ignore(ReadPropertyTextures(p, record.textures[k]));
  }
  return S_OK;
}

HRESULT FBXScene::ReadPropertyTextures(const Property* property, std::vector<TextureRecord>& list) {
  const int layered = property->SourceCount(ClassId::kLayeredTexture);
  if (layered > 0) {
    for (int l = 0; l < layered; ++l) {
      const auto* stack = Cast<LayeredTexture>(property->Source(ClassId::kLayeredTexture, l));
      if (!stack) continue;
      for (int j = 0; j < stack->GetInputCount(); ++j) {
        if (Texture* texture = stack->GetInput(j)) Ignore(ReadTexture(texture, stack->GetBlendMode(j), list));
      }
    }
    return S_OK;
  }
  for (int t = 0; t < property->SourceCount(ClassId::kTexture); ++t) {
    if (auto* texture = Cast<Texture>(property->Source(ClassId::kTexture, t))) Ignore(ReadTexture(texture, -1, list));
  }
  return S_OK;
}

HRESULT FBXScene::ReadTexture(Texture* texture, int32_t blendMode, std::vector<TextureRecord>& list) {
  TextureRecord record;
  record.name = texture->GetName();
  record.fileName = texture->GetFileName();
  const auto scaling = Narrow(texture->GetDouble3("Scaling"));
  const auto translation = Narrow(texture->GetDouble3("Translation"));
  const auto rotation = Narrow(texture->GetDouble3("Rotation"));
  record.scaleU = scaling[0], record.scaleV = scaling[1];
  record.translationU = translation[0], record.translationV = translation[1];
  record.swapUV = texture->GetBool("UVSwap");
  record.rotationU = rotation[0], record.rotationV = rotation[1], record.rotationW = rotation[2];
  const auto& crop = texture->GetCropping();
  record.cropLeft = static_cast<float>(crop[0]);
  record.cropTop = static_cast<float>(crop[1]);
  record.cropRight = static_cast<float>(crop[2]);
  record.cropBottom = static_cast<float>(crop[3]);
  record.alpha = static_cast<float>(texture->GetDouble("Texture alpha"));
  if (blendMode >= 0 && blendMode <= 3) record.blendType = blendMode + 1;
  list.push_back(std::move(record));
  return S_OK;
}

HRESULT FBXScene::ReadCamera(Node* node) {
  const auto* camera = Cast<Camera>(node->GetNodeAttribute());
  if (!camera) return E_FAIL;
  CameraRecord record;
  const Double3 p = camera->GetDouble3("Position");
  const Double3 up = camera->GetDouble3("UpVector");
  const Double3 interest = camera->GetDouble3("InterestPosition");
  Double3 d{p[0] - interest[0], p[1] - interest[1], p[2] - interest[2]};
  const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  for (double& c : d) c = length > 0 ? c / length : 0;
  const auto eye = Narrow(p), direction = Narrow(d), upVector = Narrow(up);
  record.matrix = LookAtHostMatrix(eye.data(), direction.data(), upVector.data());
  record.name = camera->GetName();
  record.orthographic = camera->GetInt("CameraProjectionType") == 1 ? 1 : 0;
  record.nearPlane = static_cast<float>(camera->GetDouble("NearPlane"));
  record.farPlane = static_cast<float>(camera->GetDouble("FarPlane"));
  record.fieldOfView = static_cast<float>(camera->GetDouble("FieldOfView"));
  record.focusDistance = static_cast<float>(camera->GetDouble("FocusDistance"));
  cameras.push_back(std::move(record));
  return S_OK;
}

HRESULT FBXScene::ReadLight(Node* node) {
  const auto* light = Cast<Light>(node->GetNodeAttribute());
  if (!light) return E_FAIL;
  LightRecord record;
  record.name = node->GetName();
  // The record has no intensity: its colour carries it.
  const Double3 color = ColorCarryingIntensity(light->GetDouble3("Color"), light->GetDouble("Intensity"));
  record.color = Float3FromVector4({color[0], color[1], color[2], 0});
  record.coneAngle = static_cast<float>(light->GetDouble("Cone angle"));
  record.fileName = light->GetString("FileName");
  // The raw value: one outside the list is read as a spot light, as area lights are.
  switch (static_cast<LightKind>(light->GetInt("LightType"))) {
    case LightKind::kPoint: record.type = kOmniLight; break;
    case LightKind::kDirectional: record.type = kDirectionalLight; break;
    case LightKind::kSpot: record.type = record.fileName.empty() ? kSpotLight : kProjectorLight; break;
    default: record.type = kSpotLight; break;
  }
  // Lights stand alone in the host: their place is the node's place in the world.
  const Node* linked = nullptr;
  record.matrix = PlacedBy(NodeMatrix(*node), AncestorTransform(*node, scene ? scene->GetRootNode() : nullptr, {}, &linked));
  lights.push_back(std::move(record));
  return S_OK;
}
