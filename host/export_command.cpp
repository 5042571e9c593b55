// The export command: the host's meshes, lights and cameras into one scene file.
#include "host/export_command.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "host/commands.h"
#include "host/host_connection.h"
#include "host/host_read_material.h"
#include "host/host_read_mesh.h"
#include "host/host_values.h"
#include "platform/com/errorinfo.h"
#include "platform/com/variant.h"
#include "platform/fbx/io.h"
#include "platform/win/codepage.h"
#include "platform/win/dialogs.h"
#include "platform/win/locale.h"
#include "scene/fbx_scene.h"

namespace {

// A value counts only when the read says exactly S_OK with the expected type.
bool ReadExactly(IZsNode* node, const GUID& attribute, VARTYPE type, kola::ComVariant& value) {
  return node->GetAttribute(attribute, value.Receive()) == S_OK && value.Type() == type;
}

std::string NodeName(IZsNode* node, HRESULT* result = nullptr) {
  kola::ComBstr name;
  const HRESULT hr = node->GetName(&name);
  if (result) *result = hr;
  return kola::WideToAnsi(name.View());
}

// Our header for the OBJ writer while an OBJ export saves; other saves get the writer's own.
struct ObjHeaderScope {
  ObjHeaderScope() { fbx::IOSettings::Instance().SetStringProp(fbx::kObjHeaderOption, kObjHeader); }
  ~ObjHeaderScope() { fbx::IOSettings::Instance().SetStringProp(fbx::kObjHeaderOption, ""); }
  ObjHeaderScope(const ObjHeaderScope&) = delete;
  ObjHeaderScope& operator=(const ObjHeaderScope&) = delete;
};

// A walk of the host's scene that stopped: what it had read is in the file.
constexpr const char* kPartScene = "written with only part of the scene: the host's scene could not be read whole";

bool EndsWithObjAnyCase(std::u16string_view path) {
  return path.size() >= 4 && CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, path.data() + path.size() - 4, 4,
                                            u".obj", 4) == CSTR_EQUAL;
}

}  // namespace

std::string DirectoryOfPath(std::string path) {
  const size_t separator = path.find_last_of("\\/");
  return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

void ReadColor(float& red, float& green, float& blue, IUnknown* object) {
  if (!object) return;
  kola::ComPtr<IZsVector> vector;
  if (FAILED(object->QueryInterface(IID_IZsVector, vector.AsVoidOut())) || !vector) return;
  Ignore(vector->GetX(&red));
  Ignore(vector->GetY(&green));
  Ignore(vector->GetZ(&blue));
}

void ReadMatrix(Matrix4& matrix, IUnknown* object) {
  kola::ComPtr<IZsMatrix> host;
  if (SUCCEEDED(QueryObject(object, host))) matrix = ReadHostMatrix(host);
}

HRESULT ZcKOLAExport::Execute() {
  // What a caller finds on the thread afterwards is about this export, not an earlier one.
  Ignore(SetErrorInfo(0, nullptr));
  try {
    const std::string path = kola::WideToAnsi(kola::BstrView(FileName()));
    if (path.size() >= 4 && path.ends_with(".obj")) {
      const kola::ComBstr none(u"");
      return ExportObj(none.Get(), FileName(), 1);
    }
    FBXScene scene(1);
    scene.GetMaterialLibrary()->SetTextureFolder(DirectoryOfPath(path));
    // What was collected before a failure is saved all the same, but the failure is the result.
    const HRESULT filled = FillScene(scene);
    const HRESULT hr = scene.Save(path);
    if (FAILED(hr)) return ReportFileFailure(path, scene.GetLastError(), hr);
    return FAILED(filled) ? ReportFileFailure(path, kPartScene, filled) : S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT ZcKOLAExport::FillScene(FBXScene& scene) {
  if (!g_package) return E_FAIL;
  kola::ComPtr<IZsHost> host = GetHost();
  if (!host) return E_FAIL;
  kola::ComPtr<IZsSceneService> service;
  HRESULT hr = FindHostService(&service);
  if (FAILED(hr)) return hr;
  kola::ComPtr<IZsTypeService> types;
  hr = service->GetTypeService(&types);
  if (FAILED(hr)) return hr;
  if (!types) return E_FAIL;
  kola::ComPtr<IZsNodeList> list;
  Ignore(host->GetNodeList(0, &list));
  if (!list) return S_OK;
  const LONG count = list->Count();
  for (LONG i = 0; i < count; ++i) {
    kola::ComPtr<IZsNode> node;
    hr = list->GetNode(i, &node);
    if (FAILED(hr)) return hr;
    if (!node) return E_FAIL;
    GUID type{};
    hr = types->GetNodeType(node.Get(), &type);
    if (FAILED(hr)) return hr;
    if (type == NODETYPE_Mesh) {
      hr = ExportMesh(node, scene);
    } else if (type == NODETYPE_Light) {
      hr = ExportLight(node, scene);
    } else if (type == NODETYPE_Camera) {
      hr = ExportCamera(node, scene);
    } else {
      hr = S_OK;
    }
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT ZcKOLAExport::ExportMesh(kola::ComPtr<IZsNode> node, FBXScene& scene) {
  MeshRecord record;
  kola::ComPtr<IZsMesh> shape;
  if (FAILED(ReadObjectAttribute(node.Get(), ATTR_Mesh, shape))) return S_FALSE;
  HRESULT hr = ReadHostMesh(node, shape, record);
  if (FAILED(hr)) return hr;
  // Counts that disagree were shown to the user; the mesh is left out.
  if (hr == S_FALSE) return S_FALSE;
  hr = ReadHostMaterials(shape, record, scene.GetMaterialLibrary());
  if (FAILED(hr)) return hr;
  Ignore(scene.AddMesh(std::move(record)));
  return S_OK;
}

HRESULT ZcKOLAExport::ExportCamera(kola::ComPtr<IZsNode> node, FBXScene& scene) {
  CameraRecord record;
  record.name = NodeName(node.Get());
  kola::ComPtr<IZsMatrix> matrix;
  HRESULT hr = ReadObjectAttribute(node.Get(), ATTR_ObjMatrix, matrix);
  if (FAILED(hr)) return hr;
  record.matrix = ReadHostMatrix(matrix);

  // The template keeps the field of view as a float; a host may hand back a double.
  kola::ComVariant fov;
  hr = node->GetAttribute(ATTR_FOV, fov.Receive());
  if (FAILED(hr)) return hr;
  if (fov.Type() == VT_R4) {
    record.fieldOfView = fov->fltVal;
  } else if (fov.Type() == VT_R8) {
    record.fieldOfView = static_cast<float>(fov->dblVal);
  } else {
    return DISP_E_TYPEMISMATCH;
  }

  kola::ComPtr<IZsCameraAttributes> lens;
  hr = ReadObjectAttribute(node.Get(), ATTR_Camera, lens);
  if (FAILED(hr)) return hr;
  Ignore(lens->GetFarPlane(&record.farPlane));
  Ignore(lens->GetNearPlane(&record.nearPlane));
  Ignore(lens->GetFocusDistance(&record.focusDistance));
  // A mode the host does not give reads as perspective.
  LONG mode = 0;
  Ignore(lens->GetProjectionMode(&mode));
  record.orthographic = mode == 2 ? 1 : 0;
  Ignore(scene.AddCamera(record));
  return S_OK;
}

HRESULT ZcKOLAExport::ExportLight(kola::ComPtr<IZsNode> node, FBXScene& scene) {
  LightRecord record;
  HRESULT hr = S_OK;
  record.name = NodeName(node.Get(), &hr);
  if (FAILED(hr)) return hr;
  // Which kind a light is shows only in which attributes it has; each mark rules one out.
  bool notSpot = false, notProjector = false, notOmni = false, notDirectional = false;
  kola::ComVariant value;
  if (ReadExactly(node.Get(), ATTR_Angle, VT_R4, value)) {
    record.coneAngle = value->fltVal;
    notOmni = notDirectional = true;
  }
  if (ReadExactly(node.Get(), ATTR_Color1, VT_UNKNOWN, value) && value->punkVal) {
    ReadColor(record.color[0], record.color[1], record.color[2], value->punkVal);
    notOmni = true;
  }
  if (ReadExactly(node.Get(), ATTR_Color2, VT_UNKNOWN, value) && value->punkVal) {
    ReadColor(record.color[0], record.color[1], record.color[2], value->punkVal);
    notSpot = notProjector = notDirectional = true;
  }
  if (ReadExactly(node.Get(), ATTR_AttConstant, VT_R4, value)) record.hostParam1 = value->fltVal;
  if (ReadExactly(node.Get(), ATTR_AttLinear, VT_R4, value)) record.hostParam2 = value->fltVal;
  if (ReadExactly(node.Get(), ATTR_AttQuadratic, VT_R4, value)) record.hostParam3 = value->fltVal;
  if (ReadExactly(node.Get(), ATTR_ThresholdAttenuation, VT_R4, value)) record.hostParam4 = value->fltVal;
  if (ReadExactly(node.Get(), ATTR_EnableShadow, VT_BOOL, value)) record.hostParam5 = value->boolVal != 0;
  if (ReadExactly(node.Get(), ATTR_Size, VT_R4, value)) {
    record.hostParam6 = value->fltVal;
    notOmni = notSpot = notProjector = true;
  }
  // No light is recognised as a projector here: its image would come from a file name the
  // record never has at this point.
  notProjector = true;
  if (ReadExactly(node.Get(), ATTR_ObjMatrix, VT_UNKNOWN, value)) ReadMatrix(record.matrix, value->punkVal);
  if (!notSpot) record.type = kSpotLight;
  if (!notProjector) record.type = kProjectorLight;
  if (!notOmni) record.type = kOmniLight;
  if (!notDirectional) record.type = kDirectionalLight;
  hr = scene.AddLight(record);
  return FAILED(hr) ? hr : S_OK;
}

HRESULT ZcKOLAExport::ExportObj(BSTR, BSTR file, INT) {
  try {
    std::u16string path(kola::BstrView(file));
    if (path.empty()) {
      OLECHAR buffer[260] = {};
      OPENFILENAMEW dialog{};
      dialog.lStructSize = sizeof(OPENFILENAMEW);
      static constexpr OLECHAR kFilter[] = u"Wavefront Obj Files (*.obj)\0*.obj\0All Files\0*.*\0";
      dialog.lpstrFilter = kFilter;
      dialog.nFilterIndex = 1;
      dialog.lpstrFile = buffer;
      dialog.nMaxFile = 260;
      dialog.lpstrTitle = u"Save Obj file";
      dialog.lpstrDefExt = u"obj";
      dialog.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT;
      if (!GetSaveFileNameW(&dialog)) return NoFileChosen();
      path = buffer;
      if (!EndsWithObjAnyCase(path)) path += u".obj";
    }
    FBXScene scene(0);
    const HRESULT filled = FillScene(scene);
    const std::string narrow = kola::WideToAnsi(path);
    // The writer puts our header line in place of its own comment lines, so the file
    // replaces the old one only once it is complete and no second pass is needed.
    ObjHeaderScope header;
    const HRESULT hr = scene.Save(narrow);
    if (FAILED(hr)) return ReportFileFailure(narrow, scene.GetLastError(), hr);
    return FAILED(filled) ? ReportFileFailure(narrow, kPartScene, filled) : S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}
