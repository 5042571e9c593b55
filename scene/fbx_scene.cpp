/*
 * Drives the scene SDK for one FBXScene. CreateFbxSession makes the manager and scene that the
 * object owns. LoadFbxScene reads a file into that scene through a short-lived importer, and
 * SaveFbxScene writes it out through a short-lived exporter. Load and Save check the session first
 * (Save checks the path's ending too), clear lastError and pass it down, so each failure leaves a
 * reason. Both paths set options on the shared IOSettings instance before the SDK call, and the
 * importer or exporter is destroyed on every return path.
 */
#include "scene/fbx_scene.h"

#include "platform/fbx/format_table.h"
#include "platform/fbx/io.h"

namespace {

// Import groups switched on, only for FBX files, before the first Import call. They are set on the
// shared settings instance and are not turned back off here.
constexpr const char* kImportOptions[] = {
    "Import|AdvOptGrp|FileFormat|Fbx|Material",  "Import|AdvOptGrp|FileFormat|Fbx|Texture",
    "Import|AdvOptGrp|FileFormat|Fbx|Link",      "Import|AdvOptGrp|FileFormat|Fbx|Shape",
    "Import|AdvOptGrp|FileFormat|Fbx|Gobo",      "Import|AdvOptGrp|FileFormat|Fbx|Animation",
    "Import|AdvOptGrp|FileFormat|Fbx|Global_Settings",
};

// A null `out` is accepted, so a caller that wants no reason can pass nullptr.
void SetReason(std::string* out, const std::string& reason) {
  if (out) *out = reason;
}

// The ending of a file name as the user wrote it (".ply"), or empty.
std::string EndingOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  // A dot before the last slash belongs to a directory. For "dir.v2/model" the dot is at 3 and the
  // slash at 6, so the result is empty; "a/b.ply" gives ".ply".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return path.substr(dot);
}

}  // namespace

bool CreateFbxSession(fbx::Manager*& manager, fbx::Scene*& scene) {
  manager = fbx::Manager::Create();
  scene = manager ? fbx::Scene::Create(manager, "") : nullptr;
  // On failure the manager is destroyed and both pointers are left null, so the caller never holds
  // a manager without a scene.
  if (!scene) {
    if (manager) manager->Destroy();
    manager = nullptr;
    return false;
  }
  return true;
}

bool LoadFbxScene(fbx::Manager* manager, fbx::Scene* scene, std::string path, std::string* reason) {
  fbx::Importer* importer = fbx::Importer::Create(manager, "");
  if (!importer || !scene) {
    if (importer) importer->Destroy();
    SetReason(reason, "the scene could not be made");
    return false;
  }
  auto& registry = fbx::IOPluginRegistry::Instance();
  int format = 0;
  const bool detected = registry.DetectReaderFileFormat(path, format);
  // An ending that no reader claims falls back to the native reader. `detected` is kept so the
  // failure reason can name the ending.
  if (!detected) format = registry.GetNativeReaderFormat();
  importer->SetFileFormat(format);
  if (!importer->Initialize(path)) {
    SetReason(reason, importer->GetLastErrorString());
    importer->Destroy();
    return false;
  }
  auto& settings = fbx::IOSettings::Instance();
  if (importer->IsFBX()) {
    for (const char* option : kImportOptions) settings.SetBoolProp(option, true);
  }
  bool ok = importer->Import(scene);
  // A password failure is retried once, with an empty password enabled. Any other failure, or a
  // second failure, goes to the reason.
  if (!ok && importer->GetLastErrorCode() == fbx::ImportError::kPasswordError) {
    settings.SetStringProp("Import|AdvOptGrp|FileFormat|Fbx|Password", "");
    settings.SetBoolProp("Import|AdvOptGrp|FileFormat|Fbx|Password_Enable", true);
    ok = importer->Import(scene);
  }
  if (!ok) {
    // A file that no reader claims by its ending was tried as FBX; its ending is the likelier cause.
    const std::string ending = EndingOf(path);
    SetReason(reason, detected ? importer->GetLastErrorString()
                               : (ending.empty() ? "no reader for a name without an ending"
                                                 : "no reader for the ending " + ending) +
                                     ", and read as FBX: " + importer->GetLastErrorString());
  }
  importer->Destroy();
  return ok;
}

bool SaveFbxScene(fbx::Manager* manager, fbx::Scene* scene, std::string path, int32_t writerIndex, bool embedMedia,
                  std::string* reason) {
  fbx::Exporter* exporter = fbx::Exporter::Create(manager, "");
  if (!exporter || !scene) {
    if (exporter) exporter->Destroy();
    SetReason(reason, "the scene could not be made");
    return false;
  }
  if (!exporter->Initialize(path)) {
    SetReason(reason, exporter->GetLastErrorString());
    exporter->Destroy();
    return false;
  }
  auto& registry = fbx::IOPluginRegistry::Instance();
  // An index outside the registry, including a negative one, falls back to the native writer. When
  // media are not embedded and an ASCII FBX writer exists, that writer is used instead.
  if (writerIndex < 0 || writerIndex >= registry.GetWriterFormatCount()) {
    writerIndex = registry.GetNativeWriterFormat();
    if (!embedMedia && fbx::AsciiFbxWriter() >= 0) writerIndex = fbx::AsciiFbxWriter();
  }
  exporter->SetFileFormat(writerIndex);
  auto& settings = fbx::IOSettings::Instance();
  settings.SetBoolProp("Export|AdvOptGrp|Fbx|Material", true);
  settings.SetBoolProp("Export|AdvOptGrp|Fbx|Texture", true);
  settings.SetBoolProp("Export|AdvOptGrp|Fbx|EMBEDDED", embedMedia);
  settings.SetBoolProp("Export|AdvOptGrp|Fbx|Shape", true);
  settings.SetBoolProp("Export|AdvOptGrp|Fbx|Gobo", true);
  settings.SetBoolProp("Export|AdvOptGrp|Fbx|Animation", true);
  settings.SetBoolProp("Export|AdvOptGrp|Fbx|Global_Settings", true);
  const bool ok = exporter->Export(scene);
  if (!ok) SetReason(reason, exporter->GetLastErrorString());
  exporter->Destroy();
  return ok;
}

// If the session cannot be made, manager and scene stay null, and Load and Save then fail with a
// reason instead of calling the SDK.
FBXScene::FBXScene(int32_t enabled) : materialsEnabled(enabled) { CreateFbxSession(manager, scene); }

FBXScene::~FBXScene() {
  // The scene is destroyed before the manager it was created with.
  if (scene) scene->Destroy(false, false);
  if (manager) manager->Destroy();
}

HRESULT FBXScene::Load(std::string path) {
  lastError.clear();
  if (!manager || !scene) {
    lastError = "the scene SDK could not be started";
    return E_FAIL;
  }
  return LoadFbxScene(manager, scene, std::move(path), &lastError) ? S_OK : E_FAIL;
}

HRESULT FBXScene::Save(std::string path) {
  lastError.clear();
  // The ending is checked before the session, so an unsupported name gets its own message even
  // when the SDK failed to start.
  const int32_t writer = fbx::WriterForPath(path);
  if (writer < 0) {
    lastError = "\"" + path + "\" does not end in .fbx, .dxf, .3ds, .obj or .dae";
    return E_FAIL;
  }
  if (!manager || !scene) {
    lastError = "the scene SDK could not be started";
    return E_FAIL;
  }
  // Media are always embedded here, so the writer that the ending selects is used whenever it is
  // within the registry's range.
  return SaveFbxScene(manager, scene, std::move(path), writer, true, &lastError) ? S_OK : E_FAIL;
}
