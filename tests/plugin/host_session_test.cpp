// The stand-in host loads the built plug-in as a host does, and a user works with it:
// the start event's toolbar and settings node, the buttons, the settings panels, scripts.
#include <gtest/gtest.h>

#include <filesystem>

#include "modelora/package_loader.h"
#include "modelora/scene_node.h"
#include "modelora/ui.h"
#include "platform/win/codepage.h"
#include "platform/win/dialogs.h"
#include "scene/fbx_scene.h"
#include "tests/plugin/plugin_fixture.h"
#include "tests/support/scene_files.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// The event whose OnEvent builds the toolbar, or brings it forward if it already exists.
constexpr GUID kStartEvent = MakeGuid("{8B4344CC-4096-4926-8DE6-6F409D1105FC}");

// Each test gets a host with a scene that has loaded the built plug-in, with script output
// collected in output. TearDown removes the dialog and message box hooks so one test's answers
// never reach the next.
struct HostSession : ::testing::Test {
  void SetUp() override {
    host = modelora::Host::CreateWithScene();
    host->Scripts().SetOutput([this](std::string_view text) { output += text; });
    std::string reason;
    ASSERT_EQ(modelora::LoadPackage(*host.Get(), PluginPath(), package, reason), S_OK) << reason;
  }
  void TearDown() override {
    kola::SetFileDialogHook({});
    kola::SetMessageBoxHook({});
  }
  // Answers the next file dialogs with `path`.
  void Answer(const fs::path& path) {
    // Every later dialog is accepted by returning true, with path converted from its ANSI string
    // form as the chosen file.
    kola::SetFileDialogHook([path](const kola::FileDialogRequest&, std::u16string& chosen) {
      chosen = kola::AnsiToWide(path.string());
      return true;
    });
  }
  // Names of the scene root's direct children; the plug-in's settings node appears as KOLABridge.
  std::vector<std::u16string> TopLevel() const {
    std::vector<std::u16string> names;
    kola::ComPtr<IUnknown> root;
    host->GetSceneRoot(&root);
    for (const auto& child : modelora::Node::From(root.Get())->Children()) names.push_back(child->Name());
    return names;
  }
  // Writes a scene with one mesh named Crate into the temporary folder and returns its path.
  std::string SceneFile() { return WriteTriangleScene((folder / "crate.fbx").string(), {"Crate"}); }

  kola_test::TempFolder folder{"kola-session"};
  std::string output;
  kola::ComPtr<modelora::Host> host;
  modelora::LoadedPackage package;
};

TEST_F(HostSession, StartEventBuildsTheToolbarAndTheSettingsNodeOnce) {
  const std::string toolbars = host->ToolbarsText();
  EXPECT_NE(toolbars.find("KOLABridge frame"), std::string::npos) << toolbars;
  EXPECT_NE(toolbars.find("KOLABridge toolbar"), std::string::npos) << toolbars;
  EXPECT_NE(toolbars.find("[Import file] Import from file (bitmap 211)"), std::string::npos) << toolbars;
  EXPECT_NE(toolbars.find("[Export file] Export to file (bitmap 209)"), std::string::npos) << toolbars;
  EXPECT_EQ(TopLevel(), std::vector<std::u16string>{u"KOLABridge"});

  // A second start event must not duplicate anything: there is still one frame, shown once, and
  // one settings node.
  ASSERT_EQ(package.Package()->OnEvent(kStartEvent, 0), S_OK);
  ASSERT_EQ(host->UI()->Frames().size(), 1u) << "no second toolbar";
  EXPECT_EQ(host->UI()->Frames()[0]->ShowCount(), 1) << "the existing one is brought forward";
  EXPECT_EQ(TopLevel(), std::vector<std::u16string>{u"KOLABridge"}) << "no second settings node";

  EXPECT_EQ(host->OpenButtonSettings("Import file"), S_OK);
  EXPECT_NE(output.find("ImportFolder"), std::string::npos) << output;
}

TEST_F(HostSession, ButtonsAndScriptsImportAndExport) {
  const std::string scene = SceneFile();
  Answer(scene);
  ASSERT_EQ(host->ClickButton("Import file"), S_OK) << output;
  EXPECT_EQ(TopLevel(), (std::vector<std::u16string>{u"KOLABridge", u"Crate"}));

  const fs::path exported = folder / "out.dae";
  Answer(exported);
  ASSERT_EQ(host->ClickButton("Export file"), S_OK) << output;
  FBXScene back;
  ASSERT_EQ(back.Load(exported.string()), S_OK);
  back.ConvertScene();
  ASSERT_EQ(back.GetMeshes().size(), 1u);
  EXPECT_EQ(back.GetMeshes()[0].name, "Crate");

  kola::SetFileDialogHook([](const kola::FileDialogRequest&, std::u16string&) { return false; });
  // The script imports the file by path while the dialog hook refuses, so no dialog is needed, and
  // the scene gains a third top-level node. The button afterward meets a cancel and adds nothing.
  EXPECT_EQ(host->Scripts().RunLine("ZiKOLAPlugin.Import('', '" + scene + "', 0)"), S_OK) << output;
  EXPECT_EQ(TopLevel().size(), 3u);
  EXPECT_EQ(host->ClickButton("Import file"), S_OK) << "a cancelled dialog is no failure";
  EXPECT_EQ(TopLevel().size(), 3u);
}

// A host that knows only the declared slots calls OnEvent with the event's 16 bytes in place.
TEST_F(HostSession, OnEventTakesTheEventByValue) {
  using OnEventSlot = HRESULT (*)(IZsUnknownPackage*, GUID, LONG);
  IZsUnknownPackage* raw = package.Package();
  // Takes slot 7 of the package's vtable and calls it with the GUID in place, as a host built from
  // the declared slots would.
  const OnEventSlot onEvent = (*reinterpret_cast<OnEventSlot* const*>(raw))[7];
  ASSERT_EQ(host->UI()->Frames().size(), 1u);
  EXPECT_EQ(onEvent(raw, MakeGuid("{00000000-0000-0000-0000-000000000001}"), 0), S_OK);
  // An unknown event leaves ShowCount at 0.
  EXPECT_EQ(host->UI()->Frames()[0]->ShowCount(), 0) << "another event does nothing";
  EXPECT_EQ(onEvent(raw, kStartEvent, 0), S_OK);
  EXPECT_EQ(host->UI()->Frames()[0]->ShowCount(), 1) << "the start event brings the toolbar forward";
}

// The library listed twice: its second package is refused and goes; exports still read the
// scene through the first.
TEST_F(HostSession, ASecondPackageThatGoesLeavesExportsWorking) {
  {
    modelora::LoadedPackage twice;
    std::string reason;
    // Loading the same library again fails, and twice is destroyed at the end of this block,
    // before the import and export run.
    EXPECT_TRUE(FAILED(modelora::LoadPackage(*host.Get(), PluginPath(), twice, reason)));
  }
  ASSERT_EQ(host->Scripts().RunLine("ZiKOLAPlugin.Import('', '" + SceneFile() + "', 0)"), S_OK) << output;
  const fs::path exported = folder / "out.fbx";
  ASSERT_EQ(host->Scripts().RunLine("ZiKOLAPlugin.Export('', '" + exported.string() + "', 0)"), S_OK) << output;
  FBXScene back;
  ASSERT_EQ(back.Load(exported.string()), S_OK);
  back.ConvertScene();
  ASSERT_EQ(back.GetMeshes().size(), 1u);
  EXPECT_EQ(back.GetMeshes()[0].name, "Crate");
}

// A path too long for the dialog's buffer makes the dialog fail: the user is told and
// nothing is imported or written. A cancel stays silent.
TEST_F(HostSession, ADialogThatFailsIsToldAndACancelIsNot) {
  SceneFile();
  std::vector<std::u16string> shown;
  kola::SetMessageBoxHook([&shown](HWND, std::u16string_view text, std::u16string_view caption, UINT) {
    shown.push_back(std::u16string(caption) + u": " + std::u16string(text));
    return IDOK;
  });
  // 260 'a's plus ".fbx" under the folder gives a path longer than the 259 characters the message
  // allows.
  const fs::path tooLong = folder / (std::string(260, 'a') + ".fbx");
  struct Case {
    const char* button;
    bool cancel;
  };
  // Each button is tried once cancelled and once with the long path. A cancel returns S_OK and
  // shows nothing, while a failure returns a failing HRESULT and shows exactly one message;
  // neither adds a node or writes a file.
  for (const Case& c : {Case{"Import file", true}, Case{"Import file", false}, Case{"Export file", true},
                        Case{"Export file", false}}) {
    SCOPED_TRACE(std::string(c.button) + (c.cancel ? ", cancelled" : ", too long"));
    shown.clear();
    if (c.cancel) {
      kola::SetFileDialogHook([](const kola::FileDialogRequest&, std::u16string&) { return false; });
    } else {
      Answer(tooLong);
    }
    const HRESULT hr = host->ClickButton(c.button);
    if (c.cancel) {
      EXPECT_EQ(hr, S_OK);
      EXPECT_TRUE(shown.empty());
    } else {
      EXPECT_TRUE(FAILED(hr));
      EXPECT_EQ(shown, std::vector<std::u16string>{
                           u"File dialog error: The chosen path is too long: a path may have at most 259 characters."});
    }
    EXPECT_EQ(TopLevel(), std::vector<std::u16string>{u"KOLABridge"});
    // The folder still holds only crate.fbx.
    EXPECT_EQ(folder.Count(), 1u) << "only the scene";
  }
}

TEST_F(HostSession, LibraryCanUnloadOnceTheHostReleasedEverything) {
  // Once the host has released everything the package gave out, the library unloads and reports
  // that it is no longer loaded.
  EXPECT_EQ(package.Unload(), S_OK);
  EXPECT_FALSE(package.IsLoaded());
}

}  // namespace
