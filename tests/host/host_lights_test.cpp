// Cameras and lights loaded from the library's templates into the stand-in host's scene.
// The templates are compiled into this test program as they are into the plug-in.
#include <gtest/gtest.h>

#include "host/host_lights.h"
#include "modelora/image.h"
#include "modelora/math_objects.h"
#include "tests/host/scene_host_fixture.h"

namespace {

using HostLights = SceneHost;

// The scene's direct children, by name.
std::vector<std::u16string> TopLevelNames(modelora::Host& host) {
  // Walks the root's Children in their stored order, so comparing this list also checks the order
  // in which the nodes were created.
  std::vector<std::u16string> names;
  kola::ComPtr<IUnknown> root;
  host.GetSceneRoot(&root);
  for (const auto& child : modelora::Node::From(root.Get())->Children()) names.push_back(child->Name());
  return names;
}

// Two cameras are made from the same values and differ only in orthographic; the second is named
// Camera1, so a repeated name gets a number appended.
TEST_F(HostLights, CameraTakesItsRecordsValues) {
  for (int32_t orthographic : {0, 1}) {
    CameraRecord record;
    record.orthographic = orthographic;
    record.fieldOfView = 60;
    record.nearPlane = 2;
    record.farPlane = 500;
    record.focusDistance = 40;
    record.matrix = Translation(1, 2, 3);
    ASSERT_EQ(CreateHostCamera(record), S_OK);
  }
  auto camera = TopLevel(u"Camera");
  auto second = TopLevel(u"Camera1");
  ASSERT_TRUE(camera && second) << modelora::DumpSceneTree(*host.Get());
  // The clipping, focus and perspective values sit on a child named Camera, while the field of
  // view and the transform sit on the top node.
  auto part = Child(camera.Get(), u"Camera");
  ASSERT_TRUE(part);
  EXPECT_EQ(Read(part.Get(), ATTR_ClippingNear, VT_R4)->fltVal, 2.0f);
  EXPECT_EQ(Read(part.Get(), ATTR_ClippingFar, VT_R4)->fltVal, 500.0f);
  EXPECT_EQ(Read(part.Get(), ATTR_Focus, VT_R4)->fltVal, 40.0f);
  // Orthographic 0 gives a perspective camera and 1 gives an orthographic one, as the next line
  // checks on the second camera.
  EXPECT_EQ(Read(part.Get(), ATTR_Perspective, VT_BOOL)->boolVal, VARIANT_TRUE);
  EXPECT_EQ(Read(Child(second.Get(), u"Camera").Get(), ATTR_Perspective, VT_BOOL)->boolVal, VARIANT_FALSE);
  // Degrees become radians; the template keeps the field of view as a float.
  EXPECT_EQ(Read(camera.Get(), ATTR_FOV, VT_R4)->fltVal, static_cast<float>(1.0471975511965976));
  // Element 13 holds the y translation, which is 2 from Translation(1, 2, 3).
  EXPECT_EQ(World(camera.Get())[13], 2.0f);
}

TEST_F(HostLights, EachTypeLoadsItsOwnTemplate) {
  std::vector<LightRecord> records;
  // Types 8 and -1, at indices 2 and 3, have no template; each of the other eight loads its own.
  for (int32_t type : {int32_t{kSpotLight}, int32_t{kAmbientLight}, 8, -1, int32_t{kOmniLight}, int32_t{kProjectorLight},
                       int32_t{kDirectionalLight}, int32_t{kInfiniteLight}, int32_t{kSkyLight}, int32_t{kAreaLight}}) {
    LightRecord r;
    r.type = type;
    records.push_back(r);
  }
  EXPECT_EQ(CreateHostLight(records[2]), S_FALSE) << "no template for type 8";
  EXPECT_EQ(CreateHostLight(records[3]), S_FALSE) << "nor for -1";
  // The batch still returns S_OK: records without a template are skipped, and the eight nodes
  // appear in record order.
  EXPECT_EQ(CreateHostLights(records), S_OK);
  const std::vector<std::u16string> expected = {u"Spot", u"Ambient", u"Omni", u"Projector", u"Directional",
                                                u"Infinite", u"Sky", u"Area"};
  EXPECT_EQ(TopLevelNames(*host.Get()), expected);
}

TEST_F(HostLights, LightTakesItsRecordsValues) {
  LightRecord spot;
  spot.type = kSpotLight;
  spot.color = {0.8f, 0.6f, 0.4f};
  spot.coneAngle = 30;
  // hostParam1 lands in ATTR_AttConstant and hostParam5 in ATTR_EnableShadow, as read below;
  // hostParam6 is set but not read back.
  spot.hostParam1 = 2;
  spot.hostParam5 = false;
  spot.hostParam6 = 7;
  spot.matrix = Translation(0, 10, 0);
  ASSERT_EQ(CreateHostLight(spot), S_OK);
  auto light = TopLevel(u"Spot");
  ASSERT_TRUE(light);
  // The cone angle of 30 stays in degrees, unlike the camera's field of view.
  EXPECT_EQ(Read(light.Get(), ATTR_Angle, VT_R4)->fltVal, 30.0f);
  EXPECT_EQ(Read(light.Get(), ATTR_AttConstant, VT_R4)->fltVal, 2.0f);
  EXPECT_EQ(Read(light.Get(), ATTR_EnableShadow, VT_BOOL)->boolVal, VARIANT_FALSE);
  EXPECT_EQ(World(light.Get())[13], 10.0f);
  {
    kola::ComVariant value = Read(light.Get(), ATTR_Color1, VT_UNKNOWN);
    kola::ComPtr<IZsVector> vector;
    // The colour is a vector object, and its Y of 0.6 is the record's green.
    ASSERT_TRUE(value->punkVal && SUCCEEDED(value->punkVal->QueryInterface(IID_IZsVector, vector.AsVoidOut())));
    float g = 0;
    vector->GetY(&g);
    EXPECT_EQ(g, 0.6f);
  }
}

TEST_F(HostLights, ProjectorImageIsWrittenEvenWhenItsFileIsMissing) {
  LightRecord projector;
  projector.type = kProjectorLight;
  projector.fileName = "/no/such/slide.png";
  // The file does not exist, yet an image object is still attached as the projection texture.
  ASSERT_EQ(CreateHostLight(projector), S_OK);
  kola::ComVariant value = Read(TopLevel(u"Projector").Get(), ATTR_ProjectionTexture, VT_UNKNOWN);
  kola::ComPtr<IZsImage> image;
  EXPECT_TRUE(value->punkVal && SUCCEEDED(value->punkVal->QueryInterface(IID_IZsImage, image.AsVoidOut())));
  // A light without a file makes no image at all.
  LightRecord plain;
  plain.type = kProjectorLight;
  ASSERT_EQ(CreateHostLight(plain), S_OK);
  // The second projector is named Projector1; its texture is either absent or a null pointer.
  value = Read(TopLevel(u"Projector1").Get(), ATTR_ProjectionTexture, VT_UNKNOWN);
  EXPECT_TRUE(value.Type() == VT_EMPTY || value->punkVal == nullptr);
}

// The second camera's matrix cannot be made: it stays in the scene, and the third is never
// loaded.
TEST_F(HostLights, CameraWalkStopsAtTheFirstFailure) {
  int matrices = 0;
  // Every matrix the host makes now comes from this factory; its second call fails, and that call
  // is for the second camera's matrix.
  host->Objects().RegisterObject(IID_IZsMatrix, [&matrices](IUnknown** out) -> HRESULT {
    *out = nullptr;
    if (++matrices == 2) return E_OUTOFMEMORY;
    return kola::MakeObject<modelora::Matrix>()->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(out));
  });
  // With three default records, the error stops the walk and is returned as it is.
  EXPECT_EQ(CreateHostCameras(std::vector<CameraRecord>(3)), E_OUTOFMEMORY);
  const std::vector<std::u16string> expected = {u"Camera", u"Camera1"};
  // Camera1 was added before its matrix failed, and it is not removed afterwards.
  EXPECT_EQ(TopLevelNames(*host.Get()), expected);
}

// A plain test without the fixture, so no host is connected: empty lists return S_OK without
// asking the host, while a single record gives E_FAIL.
TEST(HostLightsWithoutScene, EmptyListsAskNothingOfTheHost) {
  EXPECT_EQ(CreateHostCameras({}), S_OK);
  EXPECT_EQ(CreateHostLights({}), S_OK);
  EXPECT_EQ(CreateHostCamera(CameraRecord{}), E_FAIL) << "no host at all";
  EXPECT_EQ(CreateHostLight(LightRecord{}), E_FAIL);
}

}  // namespace
