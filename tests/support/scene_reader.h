// Scene files read back through the registry's reader for their ending, as the writer tests
// read what they wrote; the scenes live as long as the reader.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fbx/io.h"
#include "platform/fbx/scene.h"

namespace kola_test {

class SceneReader {
 public:
  explicit SceneReader(fbx::Manager* manager) : manager_(manager) {}
  ~SceneReader() {
    for (fbx::Scene* scene : scenes_) scene->Destroy();
  }
  SceneReader(const SceneReader&) = delete;
  SceneReader& operator=(const SceneReader&) = delete;

  // The scene in the file at `path`; null, with the reason, when no reader takes its ending
  // or the reader fails.
  fbx::Scene* Read(const std::string& path, std::string& reason) {
    fbx::Scene* scene = fbx::Scene::Create(manager_, "");
    scenes_.push_back(scene);
    int format = -1;
    if (!fbx::IOPluginRegistry::Instance().DetectReaderFileFormat(path, format)) {
      reason = "no reader takes \"" + path + "\"";
      return nullptr;
    }
    fbx::Importer* importer = fbx::Importer::Create(manager_, "");
    importer->SetFileFormat(format);
    const bool read = importer->Initialize(path) && importer->Import(scene);
    reason = importer->GetLastErrorString();
    importer->Destroy();
    return read ? scene : nullptr;
  }

  // As above, for a file that must read: a failure fails the test with its reason.
  fbx::Scene* Read(const std::string& path) {
    std::string reason;
    fbx::Scene* scene = Read(path, reason);
    EXPECT_NE(scene, nullptr) << path << ": " << reason;
    return scene;
  }

 private:
  fbx::Manager* manager_;
  std::vector<fbx::Scene*> scenes_;
};

}  // namespace kola_test
