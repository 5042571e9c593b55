// Small scene files written by the scene side, for tests that import them.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "scene/fbx_scene.h"

// A mesh record of one triangle, named `name`.
inline MeshRecord OneTriangle(const char* name) {
  MeshRecord m(name);
  for (int i = 0; i < 3; ++i) {
    VertexAttrib v;
    v.px = static_cast<float>(i == 1), v.py = static_cast<float>(i == 2);
    m.AddVertex(i, v);
  }
  m.AddTriangle(TriangleRecord(0, -1, -1, 1, -1, -1, 2, -1, -1));
  return m;
}

// A file at `path` with one single-triangle mesh per name, and, when asked, a camera "Eye"
// and a light "Lamp". The ending of `path` chooses the writer.
inline std::string WriteTriangleScene(const std::string& path, std::initializer_list<const char*> meshes,
                                      bool cameraAndLight = false) {
  FBXScene scene(1);
  for (const char* name : meshes) EXPECT_EQ(scene.AddMesh(OneTriangle(name)), S_OK);
  if (cameraAndLight) {
    CameraRecord camera;
    camera.name = "Eye";
    EXPECT_EQ(scene.AddCamera(camera), S_OK);
    LightRecord light;
    light.name = "Lamp";
    EXPECT_EQ(scene.AddLight(light), S_OK);
  }
  EXPECT_EQ(scene.Save(path), S_OK);
  return path;
}
