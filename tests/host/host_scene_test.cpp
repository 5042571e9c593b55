// A small scene's records built into the stand-in host, then shown by the host's own dump:
// what a user of the host would see after an import.
#include <gtest/gtest.h>

#include "host/host_lights.h"
#include "host/host_mesh.h"
#include "tests/host/scene_host_fixture.h"

namespace {

using HostScene = SceneHost;

// TexturedBox builds a unit square in the XY plane. Each corner uses index i for its position, its
// normal and its UV, so the normal faces +Z and the UV equals the corner's XY, and the texture
// spans the whole square.
MeshRecord TexturedBox() {
  MeshRecord box("Box");
  const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int i = 0; i < 4; ++i) {
    VertexAttrib v;
    v.px = corners[i][0], v.py = corners[i][1];
    box.AddVertex(i, v);
    VertexAttrib n;
    n.nz = 1;
    box.AddNormal(i, n);
    VertexAttrib t;
    t.u = corners[i][0], t.v = corners[i][1];
    box.AddUV(i, t);
  }
  // Each corner of a triangle uses the same index for every attribute, so the order of the three
  // indices within a corner does not matter here. The two triangles split the square along the
  // diagonal from corner 0 to corner 2.
  TriangleRecord first(0, 0, 0, 1, 1, 1, 2, 2, 2);
  TriangleRecord second(0, 0, 0, 2, 2, 2, 3, 3, 3);
  // The dump is expected to list two face materials and a material 1 entry with diffuse 0 0 1,
  // which is Paint's colour, the library's second entry.
  second.material = 1;
  box.AddTriangle(first);
  box.AddTriangle(second);
  box.AddMaterialIndex(0);
  box.AddMaterialIndex(1);
  // The translation sits in elements 12 to 14, which the dump prints as the last group of Box's
  // world row: 10 0 0 1.
  box.matrix = Translation(10, 0, 0);
  return box;
}

TEST_F(HostScene, ImportedSceneAsTheHostShowsIt) {
  MaterialLibrary library;
  MaterialRecord wood;
  wood.name = "Wood";
  wood.diffuse = {0.5f, 0.25f, 0};
  TextureRecord grain;
  grain.fileName = "/textures/wood.png";
  wood.textures[kDiffuseColor].push_back(grain);
  library.AddMaterial(wood);
  MaterialRecord paint;
  paint.name = "Paint";
  paint.isLambert = 1;
  paint.diffuse = {0, 0, 1};
  library.AddMaterial(paint);

  // Lid is a second copy of the box, parented by name and by index 0. Index 0 points at the first
  // record passed to CreateHostMeshes, so the order of that vector matters. Lid's local (0, 2, 0)
  // composes with Box's (10, 0, 0) to give a world translation of 10 2 0.
  MeshRecord lid = TexturedBox();
  lid.SetName("Lid");
  lid.SetParentName("Box");
  lid.parentIndex = 0;
  lid.matrix = Translation(0, 2, 0);
  ASSERT_EQ(CreateHostMeshes({TexturedBox(), lid}, &library), S_OK);

  CameraRecord camera;
  camera.fieldOfView = 45;
  camera.nearPlane = 1;
  camera.farPlane = 100;
  camera.focusDistance = 20;
  camera.matrix = Translation(0, 0, 50);
  ASSERT_EQ(CreateHostCameras({camera}), S_OK);

  LightRecord omni;
  omni.type = kOmniLight;
  omni.color = {1, 0.5f, 0.25f};
  LightRecord spot;
  spot.type = kSpotLight;
  spot.coneAngle = 30;
  spot.matrix = Translation(0, 20, 0);
  LightRecord sun;
  sun.type = kDirectionalLight;
  ASSERT_EQ(CreateHostLights({omni, spot, sun}), S_OK);

  // Each check searches for a substring of the dump and prints the whole tree when it fails.
  // Because these are EXPECT checks, the test goes on and reports every missing piece.
  const std::string tree = modelora::DumpSceneTree(*host.Get());
  const auto shows = [&tree](const char* text) {
    EXPECT_NE(tree.find(text), std::string::npos) << "missing: " << text << "\n" << tree;
  };
  shows("Box (mesh)");
  shows("world: 1 0 0 0 | 0 1 0 0 | 0 0 1 0 | 10 0 0 1");
  shows("Lid (mesh)");
  shows("world: 1 0 0 0 | 0 1 0 0 | 0 0 1 0 | 10 2 0 1");  // follows its parent
  shows("vertices 4, normals 4, uvs 4, faces 2, uv faces 2, edge flags 2, face materials 2");
  shows("colour: diffuse_r 0.5, diffuse_g 0.25, diffuse_b 0, specular_r 0, specular_g 0, specular_b 0, trans_a 1, "
        "ref_shine 0, type 1, image empty image, file \"/textures/wood.png\", scale_u 1, scale_v 1, ofs_u 0, ofs_v 0\n"
        "        reflectance: type 2\n");
  // Paint is expected with its diffuse followed directly by trans_a. No specular or texture fields
  // appear for it.
  shows("material 1\n        colour: diffuse_r 0, diffuse_g 0, diffuse_b 1, trans_a 1\n");
  shows("Camera (camera)");
  shows("ClippingNear: 1");
  shows("ClippingFar: 100");
  shows("Focus: 20");
  shows("Perspective: true");
  // The 45 set on the camera shows up here in radians: 45 × π / 180 ≈ 0.7853982.
  shows("FOV: 0.7853982");
  shows("Omni (light)");
  shows("Spot (light)");
  shows("Angle: 30");
  shows("Directional (light)");
  // This world row is the spot's translation of (0, 20, 0). The omni light and the sun have no
  // matrix set.
  shows("world: 1 0 0 0 | 0 1 0 0 | 0 0 1 0 | 0 20 0 1");

  // LeftAfterRelease drops the global and fixture references, then subtracts the live-object count
  // taken when the fixture was built. Any node still alive afterwards counts here.
  EXPECT_EQ(LeftAfterRelease(), 0) << "releasing the host releases the whole scene";
}

}  // namespace
