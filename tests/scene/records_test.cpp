/*
 * Checks the default values of the texture, material, camera and light records. It also checks
 * that the material library numbers materials in adding order, hands out copies on read and
 * rejects indices outside its list with E_INVALIDARG. Last, it checks that copying a material
 * copies its texture lists too.
 */
#include "scene/records.h"

#include <gtest/gtest.h>

#include "platform/com/exception.h"

namespace {

TEST(Records, TextureDefaults) {
  const TextureRecord t;
  EXPECT_EQ(t.blendType, 0);
  EXPECT_TRUE(t.name.empty() && t.fileName.empty());
  EXPECT_FALSE(t.swapUV);
  EXPECT_EQ(t.scaleU, 1.0f);
  EXPECT_EQ(t.scaleV, 1.0f);
  EXPECT_EQ(t.alpha, 1.0f);
  // The translation, rotation and crop fields all default to zero, each compared with an exact
  // 0.0f.
  for (float zero : {t.translationU, t.translationV, t.rotationU, t.rotationV, t.rotationW, t.cropLeft,
                     t.cropTop, t.cropRight, t.cropBottom})
    EXPECT_EQ(zero, 0.0f);
}

TEST(Records, MaterialDefaults) {
  const MaterialRecord m;
  EXPECT_TRUE(m.name.empty());
  EXPECT_EQ(m.ambient, (Color3{0.8f, 0.8f, 0.8f}));
  EXPECT_EQ(m.diffuse, (Color3{0.8f, 0.8f, 0.8f}));
  EXPECT_EQ(m.emissive, (Color3{0, 0, 0}));
  EXPECT_EQ(m.specular, (Color3{0, 0, 0}));
  EXPECT_EQ(m.transparency, 1.0f);
  EXPECT_EQ(m.shininess, 0.0f);
  EXPECT_EQ(m.reflection, 0.0f);
  EXPECT_EQ(m.isLambert, 0);
  // A material holds 14 texture lists, indexed by slot constants such as kDiffuseColor and kBump,
  // and each starts empty.
  ASSERT_EQ(m.textures.size(), 14u);
  for (const auto& list : m.textures) EXPECT_TRUE(list.empty());
}

TEST(Records, CameraAndLightDefaults) {
  const CameraRecord c;
  EXPECT_EQ(c.orthographic, 0);
  EXPECT_EQ(c.matrix, g_identityMatrix);
  EXPECT_TRUE(c.name.empty());
  EXPECT_EQ(c.nearPlane, 0.1f);
  EXPECT_EQ(c.farPlane, 1000.0f);
  EXPECT_EQ(c.fieldOfView, 0.785f);
  EXPECT_EQ(c.focusDistance, 100.0f);

  const LightRecord l;
  EXPECT_EQ(l.type, 1);
  EXPECT_EQ(l.color, (Color3{1, 1, 1}));
  EXPECT_EQ(l.hostParam1, 1.0f);
  EXPECT_EQ(l.hostParam2, 0.0f);
  EXPECT_EQ(l.hostParam3, 0.005f);
  EXPECT_EQ(l.hostParam4, 0.05f);
  EXPECT_TRUE(l.hostParam5);
  EXPECT_EQ(l.hostParam6, 15.0f);
  EXPECT_TRUE(l.fileName.empty() && l.name.empty());
  EXPECT_EQ(l.coneAngle, 0.8f);
  EXPECT_EQ(l.matrix, g_identityMatrix);
}

TEST(MaterialLibrary, AddReturnsIndicesAndGetReturnsCopies) {
  MaterialLibrary library;
  EXPECT_TRUE(library.materials.empty());
  EXPECT_TRUE(library.GetTextureFolder().empty());
  MaterialRecord red;
  red.name = "red";
  red.diffuse = {1, 0, 0};
  // Indices follow adding order: the first material gets 0, the next 1.
  EXPECT_EQ(library.AddMaterial(red), 0);
  // Renaming the caller's record after adding it must not reach the library; the read of index 0
  // below still gives "red".
  red.name = "changed after adding";
  EXPECT_EQ(library.AddMaterial(MaterialRecord{}), 1);

  MaterialRecord copy = library.GetMaterial(0);
  EXPECT_EQ(copy.name, "red");
  copy.name = "edited";
  // Editing the returned copy, texture lists included, leaves the stored material unchanged, as
  // the two reads below check.
  copy.textures[kDiffuseColor].push_back(TextureRecord{});
  EXPECT_EQ(library.GetMaterial(0).name, "red");
  EXPECT_TRUE(library.GetMaterial(0).textures[kDiffuseColor].empty());

  library.SetTextureFolder("/tmp/out/");
  EXPECT_EQ(library.GetTextureFolder(), "/tmp/out/");
}

TEST(MaterialLibrary, GetMaterialRefusesIndicesOutsideTheList) {
  MaterialLibrary library;
  library.AddMaterial(MaterialRecord{});
  // With one material only index 0 is valid: -1 lies below the list, 1 is one past its end and
  // 1000 far past it.
  for (int32_t bad : {-1, 1, 1000}) {
    try {
      library.GetMaterial(bad);
      // Reached only when GetMaterial returns instead of throwing; the bad index is printed with
      // the failure.
      ADD_FAILURE() << bad;
    } catch (const kola::HResultException& e) {
      EXPECT_EQ(e.Code(), E_INVALIDARG) << bad;
    }
  }
}

TEST(Records, CopiedMaterialHasItsOwnTextureLists) {
  MaterialRecord original;
  TextureRecord t;
  t.fileName = "brick.png";
  original.textures[kBump].push_back(t);
  MaterialRecord copy = original;
  copy.textures[kBump].push_back(t);
  // Editing the copy's lists must leave the original with one texture named brick.png, so the copy
  // does not share them.
  copy.textures[kBump][0].fileName = "other.png";
  ASSERT_EQ(original.textures[kBump].size(), 1u);
  EXPECT_EQ(original.textures[kBump][0].fileName, "brick.png");
}

}  // namespace
