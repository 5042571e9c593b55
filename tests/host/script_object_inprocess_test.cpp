// What the scriptable object and the package do that only code inside the library sees:
// ImportObj, which scripts cannot reach, and the package pointer the library keeps.
#include <gtest/gtest.h>

#include <filesystem>

#include "host/host_connection.h"
#include "host/package.h"
#include "host/script_object.h"
#include "modelora/scene_node.h"
#include "platform/com/dispatch.h"
#include "platform/com/errorinfo.h"
#include "platform/com/variant.h"
#include "platform/win/codepage.h"
#include "scene/fbx_scene.h"
#include "tests/host/scene_host_fixture.h"
#include "tests/support/scene_files.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

using ScriptObjectInside = SceneHost;

// Meshes only: the file's camera and light, and its materials, are left out.
TEST_F(ScriptObjectInside, ImportObjBuildsTheMeshesAlone) {
  const kola_test::TempFolder folder("kola-importobj");
  const fs::path file = folder / "two.fbx";
  WriteTriangleScene(file.string(), {"First", "Second"}, true);

  kola::ComPtr<ZiKOLAPlugin> script;
  ASSERT_EQ(kola::CreateComObject(script), S_OK);
  const kola::ComBstr none(u"");
  const kola::ComBstr path(kola::AnsiToWide(file.string()));
  EXPECT_EQ(script->ImportObj(none.Get(), path.Get(), 0), S_OK);
  kola::ComPtr<IUnknown> root;
  host->GetSceneRoot(&root);
  std::vector<std::u16string> names;
  for (const auto& child : modelora::Node::From(root.Get())->Children()) names.push_back(child->Name());
  EXPECT_EQ(names, (std::vector<std::u16string>{u"First", u"Second"}));
  kola::ComPtr<IZsConnector> list;
  EXPECT_TRUE(FAILED(TopLevel(u"First")->GetConnector(ATTR_MaterialList, &list))) << "no materials";
}

// The exception information of a failed call carries only what that call left: a reason
// left on the thread before it is not taken for its own.
TEST_F(ScriptObjectInside, AnEarlierReasonIsNotTakenForTheCallsOwn) {
  kola::ComPtr<ZiKOLAPlugin> script;
  ASSERT_EQ(kola::CreateComObject(script), S_OK);
  kola::ReportError(u"elsewhere", u"an earlier failure", E_FAIL);
  // Without the host's command service the import fails before any command runs.
  kola::ComVariant empty(u""), file(u"/nowhere/scene.fbx"), zero(int32_t{0});
  VARIANT args[] = {zero.Get(), file.Get(), empty.Get()};
  DISPPARAMS params{args, nullptr, 3, 0};
  EXCEPINFO info{};
  const HRESULT hr = script->Invoke(3, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr, &info, nullptr);
  EXPECT_TRUE(FAILED(hr));
  EXPECT_EQ(info.scode, hr);
  EXPECT_EQ(info.bstrSource, nullptr);
  EXPECT_EQ(info.bstrDescription, nullptr);
  kola::ClearExcepInfo(&info);
}

// The first package made while none is recorded is the library's package; only its own
// destruction clears it, whichever of two goes first.
TEST(PackagePointer, FirstPackageIsRecordedUntilItIsDestroyed) {
  for (const bool firstGoesFirst : {false, true}) {
    ASSERT_EQ(g_package, nullptr);
    kola::ComPtr<ZpKOLAPlugin> first, second;
    ASSERT_EQ(kola::CreateComObject(first), S_OK);
    ASSERT_EQ(kola::CreateComObject(second), S_OK);
    ZpKOLAPlugin* const recorded = first.Get();
    EXPECT_EQ(g_package, recorded);
    (firstGoesFirst ? first : second).Reset();
    EXPECT_EQ(g_package, firstGoesFirst ? nullptr : recorded) << "first goes first: " << firstGoesFirst;
    (firstGoesFirst ? second : first).Reset();
    EXPECT_EQ(g_package, nullptr);
  }
}

}  // namespace
