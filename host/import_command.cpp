// The import command: one scene file into the host's current scene, all within one call.
#include "host/commands.h"
#include "host/host_lights.h"
#include "host/host_mesh.h"
#include "platform/com/errorinfo.h"
#include "platform/win/codepage.h"
#include "scene/fbx_scene.h"

HRESULT ZcKOLAImport::Execute() {
  // What a caller finds on the thread afterwards is about this import, not an earlier one.
  Ignore(SetErrorInfo(0, nullptr));
  try {
    FBXScene scene;
    const std::string path = kola::WideToAnsi(kola::BstrView(FileName()));
    HRESULT hr = scene.Load(path);
    if (FAILED(hr)) return ReportFileFailure(path, scene.GetLastError(), hr);
    hr = scene.ConvertScene();
    if (FAILED(hr)) return ReportFileFailure(path, "its scene could not be converted", hr);
    // A file without materials gives meshes without host materials.
    MaterialLibrary* library = scene.GetMaterialCount() >= 1 ? scene.GetMaterialLibrary() : nullptr;
    hr = CreateHostMeshes(scene.TakeMeshes(), library);
    if (FAILED(hr)) return ReportFileFailure(path, "read, but the host could not build its meshes", hr);
    hr = CreateHostCameras(scene.Cameras());
    if (FAILED(hr)) return ReportFileFailure(path, "read, but the host could not build its cameras", hr);
    hr = CreateHostLights(scene.Lights());
    if (FAILED(hr)) return ReportFileFailure(path, "read, but the host could not build its lights", hr);
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}
