// The stand-in host's UI service, driven the way a package's toolbar command drives it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modelora/ui.h"
#include "tests/modelora/script_fixture.h"

namespace {

using modelora::UIService;
using script_test::ScriptHost;

template <typename I>
kola::ComPtr<I> Query(IUnknown* object) {
  kola::ComPtr<I> answer;
  if (object) object->QueryInterface(InterfaceId<I>::value, answer.AsVoidOut());
  return answer;
}

// kOwner is given to each button by address; kIdentifier is later set on the toolbar with
// SetIdentifier and is the key FindToolbar looks it up by.
constexpr CLSID kOwner = MakeGuid("{17531634-6B96-4939-8B19-17DF5B7C539F}");
constexpr char16_t kIdentifier[] = u"{92113637-0E8D-48dc-8C7E-ABFD105FB6C6}";

// Each button holds a caption, tooltip, click script and settings script, the owner's address and
// the bitmap number that ToolbarsText prints; the remaining fields are zero or empty.
const ZsToolbarButton kButtons[2] = {
    {"Import file", "Import from file", "Recorder.Import('', '', 0)",
     "UserInterface.OpenToolPanelViewEx2('', '', '/KOLABridge/Import OBJ Settings', 1, 1, 0)", &kOwner, 211, 0, "",
     0, 0},
    {"Export file", "Export to file", "Recorder.Export('', 'out.obj', 7)",
     "UserInterface.OpenToolPanelViewEx2('', '', '/KOLABridge/Export OBJ Settings', 1, 1, 0)", &kOwner, 209, 0, "",
     0, 0},
};
// The button count 2 must match the length of kButtons; CreateToolbar accepts counts from 0 to 64,
// as DamagedTablesAreRefused shows.
const ZsToolbarTable kTable{0, u"Import / export file", 2, kButtons};

struct UiHost : ScriptHost {
  // The UI service and its toolbar manager are fetched once, and every frame and toolbar in a test
  // is made through that manager.
  UiHost() {
    ui = host->UI();
    ui->GetToolbarManager(&manager);
  }

  // A frame as CreateFrame hands it out, as its node container.
  kola::ComPtr<IZsNodeContainer> NewFrame(std::u16string_view name) {
    // The name is passed as a BSTR owned by this helper for the length of the call.
    kola::ComBstr text(name);
    kola::ComPtr<IUnknown> frame;
    EXPECT_EQ(manager->CreateFrame(text.Get(), &frame), S_OK);
    return Query<IZsNodeContainer>(frame.Get());
  }

  // Returns CreateToolbar's own code so tests can check refusals; out receives the toolbar only on
  // success.
  HRESULT NewToolbar(IZsNodeContainer* frame, const ZsToolbarTable* tables, LONG count,
                     kola::ComPtr<IUnknown>& out, std::u16string_view name = u"KOLABridge toolbar") {
    kola::ComBstr text(name);
    return manager->CreateToolbar(text.Get(), frame, tables, count, &out);
  }

  UIService* ui = nullptr;
  kola::ComPtr<IZsToolbarManager> manager;
};

TEST_F(UiHost, ToolbarIsBuiltFromItsTableAndFoundByItsIdentifier) {
  auto frame = NewFrame(u"KOLABridge frame");
  kola::ComPtr<IUnknown> made;
  ASSERT_EQ(NewToolbar(frame.Get(), &kTable, 1, made), S_OK);
  auto toolbar = Query<IZsToolbar>(made.Get());
  ASSERT_TRUE(toolbar);
  kola::ComBstr identifier(kIdentifier);
  EXPECT_EQ(toolbar->SetIdentifier(identifier.Get()), S_OK);

  // ToolbarsText lists each frame with its show count, each toolbar with its name and identifier,
  // each table title, and each button as [caption] tooltip with its bitmap number.
  EXPECT_EQ(host->ToolbarsText(),
            "frame \"KOLABridge frame\" (shown 0 times)\n"
            "  toolbar \"KOLABridge toolbar\" {92113637-0E8D-48dc-8C7E-ABFD105FB6C6}\n"
            "    Import / export file\n"
            "      [Import file] Import from file (bitmap 211)\n"
            "      [Export file] Export to file (bitmap 209)\n");

  // Found again the way the toolbar command looks for it, and its frame brought forward.
  kola::ComPtr<IUnknown> managerObject;
  // The window manager finds the toolbar by the identifier set on it. The found window and its
  // frame are the same COM objects as the toolbar and the frame it was put in. Showing that frame
  // raises its count from 0 to 1.
  ASSERT_EQ(ui->GetWindowManager(&managerObject), S_OK);
  auto windows = Query<IZsWindowManager>(managerObject.Get());
  ASSERT_TRUE(windows);
  kola::ComPtr<IZsToolbarWindow> found;
  ASSERT_EQ(windows->FindToolbar(identifier.Get(), &found), S_OK);
  EXPECT_EQ(Query<IUnknown>(found.Get()).Get(), Query<IUnknown>(made.Get()).Get());
  kola::ComPtr<IUnknown> frameObject;
  ASSERT_EQ(found->GetFrame(&frameObject), S_OK);
  EXPECT_EQ(Query<IUnknown>(frameObject.Get()).Get(), Query<IUnknown>(frame.Get()).Get());
  auto shown = Query<IZsFrame>(frameObject.Get());
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->Show(), S_OK);
  EXPECT_EQ(ui->Frames()[0]->ShowCount(), 1);

  // Another identifier, or none, finds nothing.
  for (std::u16string_view other : {std::u16string_view(u"{00000000-0000-0000-0000-000000000000}"),
                                    std::u16string_view()}) {
    kola::ComBstr text(other);
    kola::ComPtr<IZsToolbarWindow> none;
    // An unknown identifier or a null BSTR gives S_FALSE, not an error, and leaves the result
    // empty.
    EXPECT_EQ(windows->FindToolbar(other.empty() ? nullptr : text.Get(), &none), S_FALSE);
    EXPECT_FALSE(none);
  }

  // The panel stack is an object of its own, only released.
  kola::ComPtr<IUnknown> stack;
  EXPECT_EQ(ui->GetPanelStack(&stack), S_OK);
  EXPECT_TRUE(stack);
}

// Every source string, the button and the table are overwritten after creation. The toolbar still
// shows the old caption, tooltip and title, and clicking still runs the old click script, so
// CreateToolbar kept copies.
TEST_F(UiHost, ToolbarKeepsItsOwnCopyOfTheTable) {
  // The table belongs to the package, which may be unloaded while the toolbar stays.
  std::string caption = "Temporary", tooltip = "Tip", click = "Recorder.Import('', '', 0)", settings = "";
  std::u16string title = u"Title";
  ZsToolbarButton button{caption.c_str(), tooltip.c_str(), click.c_str(), settings.c_str(), nullptr, 5, 0, nullptr,
                         0, 0};
  ZsToolbarTable table{0, title.c_str(), 1, &button};
  auto frame = NewFrame(u"Frame");
  kola::ComPtr<IUnknown> made;
  ASSERT_EQ(NewToolbar(frame.Get(), &table, 1, made), S_OK);
  caption.assign(caption.size(), 'x');
  click.assign(click.size(), 'x');
  title.assign(title.size(), u'x');
  button = ZsToolbarButton{};
  table = ZsToolbarTable{};

  EXPECT_NE(host->ToolbarsText().find("[Temporary] Tip (bitmap 5)"), std::string::npos) << host->ToolbarsText();
  EXPECT_NE(host->ToolbarsText().find("    Title\n"), std::string::npos);
  EXPECT_EQ(host->ClickButton("Temporary"), S_OK);
  EXPECT_EQ(recorder->calls.size(), 1u);
}

// A table is refused with E_INVALIDARG, and no toolbar is returned, for: a null title, a button
// count below 0 or above 64, a null button array with buttons expected, or a table count of 0 or
// less. The same holds for any button with null text or text longer than kMaxToolbarText.
TEST_F(UiHost, DamagedTablesAreRefused) {
  const std::string tooLong(modelora::kMaxToolbarText + 1, 'a');
  const std::vector<ZsToolbarButton> many(65, kButtons[0]);
  struct Case {
    const char* what;
    ZsToolbarTable table;
    LONG count;
  };
  std::vector<ZsToolbarButton> damaged(6, kButtons[0]);
  damaged[0].caption = nullptr;
  damaged[1].tooltip = nullptr;
  damaged[2].clickScript = nullptr;
  damaged[3].settingsScript = nullptr;
  damaged[4].caption = tooLong.c_str();
  damaged[5].tooltip = tooLong.c_str();
  std::vector<Case> cases = {
      {"no caption", {0, nullptr, 2, kButtons}, 1},
      {"negative button count", {0, u"Caption", -1, kButtons}, 1},
      {"absurd button count", {0, u"Caption", 65, many.data()}, 1},
      {"buttons missing", {0, u"Caption", 2, nullptr}, 1},
      {"no tables", kTable, 0},
      {"negative table count", kTable, -1},
  };
  for (size_t i = 0; i < damaged.size(); ++i) {
    cases.push_back({"damaged button", {0, u"Caption", 1, &damaged[i]}, 1});
  }
  auto frame = NewFrame(u"Frame");
  for (const Case& c : cases) {
    kola::ComPtr<IUnknown> made;
    EXPECT_EQ(NewToolbar(frame.Get(), &c.table, c.count, made), E_INVALIDARG) << c.what;
    EXPECT_FALSE(made) << c.what;
  }
  kola::ComPtr<IUnknown> made;
  EXPECT_EQ(NewToolbar(frame.Get(), nullptr, 1, made), E_INVALIDARG) << "null table";
  EXPECT_EQ(NewToolbar(nullptr, &kTable, 1, made), E_INVALIDARG) << "no frame";
  EXPECT_EQ(NewToolbar(static_cast<IZsNodeContainer*>(host->SceneRoot()), &kTable, 1, made), E_INVALIDARG)
      << "a node that is not a frame";
  // A null name together with a null result pointer gives E_POINTER rather than E_INVALIDARG.
  EXPECT_EQ(manager->CreateToolbar(nullptr, frame.Get(), &kTable, 1, nullptr), E_POINTER);
  // Frames()[0] is the one frame this test made, so an empty list means every refusal left the
  // frame untouched.
  EXPECT_TRUE(ui->Frames()[0]->Toolbars().empty()) << "nothing was put into the frame";

  // The limits themselves are taken.
  const std::vector<ZsToolbarButton> most(64, kButtons[0]);
  const ZsToolbarTable full{0, u"Full", 64, most.data()};
  const ZsToolbarTable empty{0, u"Empty", 0, nullptr};
  // 64 buttons are accepted, and so is a table with 0 buttons and a null array; the array is
  // needed only when buttons are expected. Reset empties made before it is reused.
  EXPECT_EQ(NewToolbar(frame.Get(), &full, 1, made), S_OK);
  made.Reset();
  EXPECT_EQ(NewToolbar(frame.Get(), &empty, 1, made), S_OK);
}

// Clicking runs the button's click script through the host's scripts. Quoted text reaches the
// recorder as VT_BSTR and whole numbers as VT_I4. An unknown caption returns kScriptNotFound,
// reaches no item and writes a message.
TEST_F(UiHost, ClickingAButtonRunsItsClickScript) {
  auto frame = NewFrame(u"KOLABridge frame");
  kola::ComPtr<IUnknown> made;
  ASSERT_EQ(NewToolbar(frame.Get(), &kTable, 1, made), S_OK);

  EXPECT_EQ(host->ClickButton("Export file"), S_OK);
  EXPECT_EQ(host->ClickButton("Import file"), S_OK);
  ASSERT_EQ(recorder->calls.size(), 2u);
  EXPECT_EQ(recorder->calls[0].member, "Export");
  EXPECT_EQ(recorder->calls[0].types, (std::vector<VARTYPE>{VT_BSTR, VT_BSTR, VT_I4}));
  EXPECT_EQ(recorder->calls[0].values, (std::vector<std::string>{"", "out.obj", "7"}));
  EXPECT_EQ(recorder->calls[1].member, "Import");

  EXPECT_EQ(host->ClickButton("Nothing"), modelora::kScriptNotFound);
  EXPECT_EQ(recorder->calls.size(), 2u);
  EXPECT_NE(Output().find("no toolbar button \"Nothing\""), std::string::npos) << Output();

  // The settings script of a button: without the settings node its panel is not there.
  EXPECT_EQ(host->OpenButtonSettings("Import file"), modelora::kPanelNotFound);
  EXPECT_NE(Output().find("ERROR_PATH_NOT_FOUND (0x80070003): no settings panel at /KOLABridge/Import OBJ Settings"),
            std::string::npos)
      << Output();
}

}  // namespace
