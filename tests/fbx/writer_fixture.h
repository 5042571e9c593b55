// What the writer tests share: a scene to build, a folder of their own to write into, and
// helpers to name, read and list its files and to put nodes and meshes into the scene.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "platform/fbx/scene.h"

namespace fbx {

struct WriterFixture : ::testing::Test {
  WriterFixture() : manager(Manager::Create()), scene(Scene::Create(manager, "")), dir(FreshFolder()) {
    // A folder left by an earlier process with the same id would show in listings.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  ~WriterFixture() override {
    scene->Destroy();
    manager->Destroy();
    // Throwing from a destructor would end the run; a folder left behind is harmless.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }

  std::string File(const std::string& name) const { return (dir / name).string(); }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // The names in the folder, sorted.
  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  Node* AddNode(Node* under, const std::string& name, NodeAttribute* attribute = nullptr) {
    Node* node = scene->Create<Node>(name);
    under->AddChild(node);
    node->SetNodeAttribute(attribute);
    return node;
  }

  // A mesh of the given polygons over the given points.
  Mesh* MakeMesh(const std::string& name, const std::vector<Double3>& points,
                 const std::vector<std::vector<int>>& polygons) {
    Mesh* mesh = scene->Create<Mesh>(name);
    mesh->InitControlPoints(static_cast<int>(points.size()));
    for (size_t i = 0; i < points.size(); ++i) {
      mesh->SetControlPointAt({points[i][0], points[i][1], points[i][2], 1}, static_cast<int>(i));
    }
    mesh->CreateLayer();
    for (const auto& polygon : polygons) {
      mesh->BeginPolygon();
      for (const int cp : polygon) mesh->AddPolygon(cp);
      mesh->EndPolygon();
    }
    return mesh;
  }

  Manager* manager;
  Scene* scene;
  std::filesystem::path dir;

 private:
  // Per process and per fixture, so that tests run side by side never share a folder.
  static std::filesystem::path FreshFolder() {
    static std::atomic<unsigned> fixtures{0};
    return std::filesystem::temp_directory_path() /
           ("kola-writer-" + std::to_string(::getpid()) + "-" + std::to_string(fixtures++));
  }
};

}  // namespace fbx
