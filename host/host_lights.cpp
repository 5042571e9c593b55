/*
 * Makes host cameras and lights from records. Each object starts as a template resource read by
 * the host's object loader, which FindPlace finds together with the scene container. A camera is
 * inserted first and then given attributes on itself and on its child named Camera. A light gets
 * its attributes first and is inserted last. The plural functions stop at the first failed record,
 * and the objects already made stay in the scene.
 */
#include "host/host_lights.h"

#include <numbers>

#include "host/host_connection.h"
#include "host/host_nodes.h"
#include "host/host_objects.h"
#include "host/module.h"
#include "platform/com/variant.h"
#include "platform/win/codepage.h"

namespace {

struct Place {
  kola::ComPtr<IZsNodeContainer> scene;
  kola::ComPtr<IZsObjectLoader> loader;
};

// The scene container and the object loader, which both kinds need before anything is made.
HRESULT FindPlace(Place& place) {
  // Both lookups run on every call, so each record made looks up the scene and the loader again.
  HRESULT hr = GetSceneContainer(place.scene);
  if (FAILED(hr)) return hr;
  kola::ComPtr<IZsLoaderService> loaders;
  hr = FindHostService(&loaders);
  if (FAILED(hr)) return hr;
  hr = loaders->GetObjectLoader(&place.loader);
  if (FAILED(hr)) return hr;
  return place.loader ? S_OK : E_FAIL;
}

HRESULT LoadTemplate(const Place& place, int32_t resource, kola::ComPtr<IZsNode>& object) {
  // The resource is read from this library's own module instance, where the templates are carried.
  const HRESULT hr = place.loader->LoadFromResource(Module().Instance(), resource, &object);
  if (FAILED(hr)) return hr;
  return object ? S_OK : E_FAIL;
}

HRESULT Write(IZsNode* node, const GUID& attribute, const kola::ComVariant& value) {
  return node->SetAttribute(attribute, &value.Get());
}

HRESULT WriteMatrix(IZsNode* node, const Matrix4& matrix) {
  kola::ComPtr<IZsMatrix> made = HostMatrixFromFloats(matrix);
  if (!made) return E_OUTOFMEMORY;
  return Write(node, ATTR_Matrix, kola::ComVariant(static_cast<IUnknown*>(made.Get())));
}

// A colour attribute, skipped when the host gives no vector to hold it.
void WriteColor(IZsNode* node, const GUID& attribute, const Color3& color) {
  kola::ComPtr<IZsVector> vector = HostVectorFromFloats(color[0], color[1], color[2]);
  if (vector) Ignore(Write(node, attribute, kola::ComVariant(static_cast<IUnknown*>(vector.Get()))));
}

// The clipping, focus and projection values live on this child of the camera, not on the camera
// node itself.
HRESULT CameraPart(IZsNode* camera, kola::ComPtr<IZsNode>& part) {
  kola::ComPtr<IZsNodeContainer> container;
  if (FAILED(camera->QueryInterface(IID_IZsNodeContainer, container.AsVoidOut())) || !container) return E_FAIL;
  const kola::ComBstr name(u"Camera");
  if (name.IsNull()) return E_OUTOFMEMORY;
  kola::ComPtr<IUnknown> found;
  HRESULT hr = container->FindChild(name.Get(), &found);
  if (FAILED(hr)) return hr;
  if (!found) return E_FAIL;
  hr = found->QueryInterface(IID_IZsNode, part.AsVoidOut());
  if (FAILED(hr)) return hr;
  return part ? S_OK : E_FAIL;
}

}  // namespace

int32_t LightTemplate(int32_t type) {
  // By light type: omni, spot, infinite, projector, sky, directional, ambient, area.
  static constexpr int32_t kTemplates[] = {217, 220, 216, 218, 219, 215, 213, 214};
  // The cast to unsigned makes a negative type wrap to a large index that fails the bound: -1
  // becomes 4294967295 and gives 0, while type 1 gives the table's second entry.
  const auto index = static_cast<uint32_t>(type);
  return index < std::size(kTemplates) ? kTemplates[index] : 0;
}

HRESULT CreateHostCamera(const CameraRecord& record) {
  Place place;
  HRESULT hr = FindPlace(place);
  if (FAILED(hr)) return hr;
  kola::ComPtr<IZsNode> camera;
  hr = LoadTemplate(place, kCameraTemplate, camera);
  if (FAILED(hr)) return hr;
  // A later failure returns with the camera already inserted and holding only the values written
  // so far.
  hr = place.scene->InsertChild(camera.Get());
  if (FAILED(hr)) return hr;
  kola::ComPtr<IZsNode> part;
  hr = CameraPart(camera.Get(), part);
  if (FAILED(hr)) return hr;
  hr = Write(part.Get(), ATTR_ClippingNear, kola::ComVariant(record.nearPlane));
  if (SUCCEEDED(hr)) hr = Write(part.Get(), ATTR_ClippingFar, kola::ComVariant(record.farPlane));
  if (SUCCEEDED(hr)) hr = Write(part.Get(), ATTR_Focus, kola::ComVariant(record.focusDistance));
  // The host's flag is the inverse of the record's: orthographic 1 writes false, and 0 writes
  // true.
  if (SUCCEEDED(hr)) hr = Write(part.Get(), ATTR_Perspective, kola::ComVariant(record.orthographic == 0));
  if (FAILED(hr)) return hr;
  // The record holds degrees; the host takes radians.
  const double radians = static_cast<double>(record.fieldOfView) * 3.141592653589793 / 180.0;
  hr = Write(camera.Get(), ATTR_FOV, kola::ComVariant(radians));
  if (FAILED(hr)) return hr;
  hr = WriteMatrix(camera.Get(), record.matrix);
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CreateHostLight(const LightRecord& record) {
  Place place;
  HRESULT hr = FindPlace(place);
  if (FAILED(hr)) return hr;
  const int32_t resource = LightTemplate(record.type);
  // This check comes after FindPlace, so a missing scene or loader fails even for a light that
  // would be skipped.
  if (resource == 0) return S_FALSE;
  kola::ComPtr<IZsNode> light;
  hr = LoadTemplate(place, resource, light);
  if (FAILED(hr)) return hr;
  // Every attribute is optional: a template without one still gives a light.
  IZsNode* node = light.Get();
  Ignore(Write(node, ATTR_Angle, kola::ComVariant(record.coneAngle)));
  WriteColor(node, ATTR_Color1, record.color);
  // Both colour attributes get the same colour; the export side reads whichever of the two the
  // light has.
  WriteColor(node, ATTR_Color2, record.color);
  Ignore(Write(node, ATTR_AttConstant, kola::ComVariant(record.hostParam1)));
  Ignore(Write(node, ATTR_AttLinear, kola::ComVariant(record.hostParam2)));
  Ignore(Write(node, ATTR_AttQuadratic, kola::ComVariant(record.hostParam3)));
  Ignore(Write(node, ATTR_ThresholdAttenuation, kola::ComVariant(record.hostParam4)));
  Ignore(Write(node, ATTR_EnableShadow, kola::ComVariant(record.hostParam5)));
  Ignore(Write(node, ATTR_Size, kola::ComVariant(record.hostParam6)));
  // A projection image is attached only when the record names a file, and an image that fails to
  // load is attached all the same.
  if (!record.fileName.empty()) {
    const kola::ComBstr path(kola::AnsiToWide(record.fileName));
    if (path.IsNull()) return E_OUTOFMEMORY;
    kola::ComPtr<IZsImage> image;
    if (SUCCEEDED(CreateHostImage(&image))) {
      Ignore(image->Load(path.Get()));
      Ignore(Write(node, ATTR_ProjectionTexture, kola::ComVariant(static_cast<IUnknown*>(image.Get()))));
    }
  }
  Ignore(WriteMatrix(node, record.matrix));
  // Because insertion comes last, a light is in the scene only once its attributes are set.
  hr = place.scene->InsertChild(node);
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CreateHostCameras(const std::vector<CameraRecord>& records) {
  for (const CameraRecord& record : records) {
    const HRESULT hr = CreateHostCamera(record);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CreateHostLights(const std::vector<LightRecord>& records) {
  for (const LightRecord& record : records) {
    // S_FALSE for a light without a template is not a failure, so that light is skipped and the
    // loop goes on.
    const HRESULT hr = CreateHostLight(record);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}
