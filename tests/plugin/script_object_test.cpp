// The scriptable object of the loaded library, called by late binding as host scripts call
// it, against the stand-in host with a scene.
#include <gtest/gtest.h>

#include <filesystem>

#include "host/interfaces.h"
#include "modelora/scene_node.h"
#include "platform/com/dispatch.h"
#include "platform/com/typelib.h"
#include "platform/com/variant.h"
#include "platform/win/codepage.h"
#include "platform/win/dialogs.h"
#include "scene/fbx_scene.h"
#include "tests/plugin/plugin_fixture.h"
#include "tests/support/scene_files.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Each test gets a fresh host with a scene and a freshly started package. SetUp reads
// withCommandService, so a derived fixture must set it in its constructor, which runs before
// SetUp.
struct ScriptObject : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(plugin.Loaded());
    host = modelora::Host::CreateWithScene();
    // The command service is cleared before Start, so the package is started against a host that
    // already lacks it.
    if (!withCommandService) host->SetCommandService({});
    Start();
  }
  // The dialog hook is process-wide, so it is reset here; otherwise one test's hook would answer
  // the next test's dialogs.
  void TearDown() override { kola::SetFileDialogHook({}); }
  void Start() {
    package = StartPackage(plugin, static_cast<IZsHost*>(host.Get()));
    ASSERT_TRUE(package);
    ASSERT_EQ(package->GetCmdFactory(&factory), S_OK);
    // The host makes the package's commands through its factory, as a host that loaded it.
    for (const IID* iid : {&IID_IZcKOLACreateToolbar, &IID_IZcKOLAImport, &IID_IZcKOLAExport}) {
      // The factory and the IID are captured by value because the host keeps the lambda after this
      // loop, and the loop variable and its list are gone by then.
      kola::ComPtr<IZsCmdFactory> f = factory;
      const IID id = *iid;
      host->Objects().RegisterCommand(id, [f, id](IUnknown** out) -> HRESULT {
        kola::ComPtr<IZsCommand> command;
        const HRESULT hr = f->CreateCommand(&id, &command);
        // A failed creation passes its HRESULT straight back and leaves out untouched.
        if (FAILED(hr)) return hr;
        *out = command.Detach();
        return S_OK;
      });
    }
    // The script object is the first named item of a fresh enumeration.
    script = NamedItem();
    ASSERT_TRUE(script);
  }
  // Returns an empty pointer when the enumeration fails or yields no item. It also checks that the
  // item's name is ZiKOLAPlugin.
  kola::ComPtr<IDispatch> NamedItem() {
    kola::ComPtr<IZsEnumNamedItem> items;
    if (FAILED(factory->EnumNamedItems(&items))) return {};
    IZsNamedItem* item = nullptr;
    ULONG fetched = 0;
    // A COM enumerator returns S_OK only when it fetched all it was asked for, so anything else
    // means there is no first item.
    if (items->Next(1, &item, &fetched) != S_OK) return {};
    // Adopt takes over the reference that Next returned, so it is released exactly once.
    kola::ComPtr<IZsNamedItem> held = kola::ComPtr<IZsNamedItem>::Adopt(item);
    kola::ComBstr name;
    EXPECT_EQ(item->GetItemName(&name), S_OK);
    EXPECT_EQ(name.View(), u"ZiKOLAPlugin");
    kola::ComPtr<IDispatch> dispatch;
    held.As(dispatch);
    return dispatch;
  }
  // Calls `member` with the arguments in call order, and the named ones given by number.
  HRESULT Call(DISPID member, std::vector<kola::ComVariant*> args, std::vector<DISPID> named = {},
               UINT* argErr = nullptr) {
    // DISPPARAMS lists the arguments last first; named ones are listed first.
    std::vector<VARIANT> list;
    // Example: call order {a, b, n} becomes rgvarg {n, b, a}. A named DISPID describes rgvarg
    // entries from index 0, which are the last arguments in call order.
    for (auto it = args.rbegin(); it != args.rend(); ++it) list.push_back((*it)->Get());
    DISPPARAMS params{list.data(), named.data(), static_cast<UINT>(list.size()), static_cast<UINT>(named.size())};
    EXCEPINFO info{};
    // No result is requested. The exception information is cleared after the call, so tests that
    // read it call Invoke themselves.
    const HRESULT hr = script->Invoke(member, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr, &info, argErr);
    kola::ClearExcepInfo(&info);
    return hr;
  }
  // The scene holds two top-level nodes, First and Second, which is why imports are checked with
  // at least two.
  std::string SceneFile() { return WriteTriangleScene((folder / "scene.fbx").string(), {"First", "Second"}, true); }
  // Counts the children of the host's scene root. The tests use this count to tell whether an
  // import reached the scene.
  size_t TopLevelCount() const {
    kola::ComPtr<IUnknown> root;
    host->GetSceneRoot(&root);
    return modelora::Node::From(root.Get())->Children().size();
  }

  bool withCommandService = true;
  CallLog log;
  // Members are destroyed in reverse order, so script, factory, package and host release their
  // references before the plug-in is unloaded.
  LoadedPlugin plugin;
  kola_test::TempFolder folder{"kola-script"};
  kola::ComPtr<modelora::Host> host;
  kola::ComPtr<IZsUnknownPackage> package;
  kola::ComPtr<IZsCmdFactory> factory;
  kola::ComPtr<IDispatch> script;
};

// The first name is a member and any further names are its parameters, matched without regard to
// case. For example, Export, use_settings and object give 4, 2 and 0.
TEST_F(ScriptObject, NamesFromOneCaseBlindTable) {
  struct Case {
    std::vector<const char16_t*> names;
    HRESULT result;
    std::vector<DISPID> ids;
  };
  const Case cases[] = {
      {{u"import"}, S_OK, {3}},
      {{u"EXPORT"}, S_OK, {4}},
      {{u"file"}, S_OK, {1}},  // a parameter name asked as a member
      {{u"Export", u"use_settings", u"object"}, S_OK, {4, 2, 0}},
      {{u"Import", u"nope", u"file"}, DISP_E_UNKNOWNNAME, {3, -7, -7}},
  };
  for (const Case& c : cases) {
    std::vector<LPOLESTR> names;
    for (const char16_t* n : c.names) names.push_back(const_cast<LPOLESTR>(n));
    // -7 is a sentinel that shows which slots the call wrote.
    std::vector<DISPID> ids(names.size(), -7);
    EXPECT_EQ(script->GetIDsOfNames(GUID_NULL, names.data(), static_cast<UINT>(names.size()), 0, ids.data()), c.result);
    EXPECT_EQ(ids, c.ids);
  }
}

TEST_F(ScriptObject, ArgumentBlocksAreCheckedBeforeAnyMethodRuns) {
  kola::ComVariant a(u"a"), b(u"b"), n(int32_t{0}), extra(int32_t{1});
  // A null DISPPARAMS is refused before the member is looked at.
  EXPECT_EQ(script->Invoke(3, GUID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr), DISP_E_BADVARTYPE);
  EXPECT_EQ(Call(3, {&a, &b}), DISP_E_BADPARAMCOUNT);
  // With four arguments even an unknown member gives a count error, while the same member with no
  // arguments is reported as not found.
  EXPECT_EQ(Call(9, {&a, &b, &n, &extra}), DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(Call(9, {}), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(Call(1, {&a}), DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(Call(2, {}), S_OK);

  UINT argErr = 99;
  // argErr is the rgvarg index of the offending named argument. The named 5 is at index 0; the
  // repeated 1 is at index 1.
  EXPECT_EQ(Call(4, {&a, &b, &n}, {5}, &argErr), DISP_E_PARAMNOTFOUND) << "a number outside the arguments";
  EXPECT_EQ(argErr, 0u);
  argErr = 99;
  EXPECT_EQ(Call(4, {&a, &b, &n}, {1, 1}, &argErr), DISP_E_PARAMNOTFOUND) << "one parameter named twice";
  EXPECT_EQ(argErr, 1u);
  // Malformed blocks.
  VARIANT one = a.Get();
  DISPID named[2] = {0, 1};
  // Two names for one argument: cNamedArgs exceeds cArgs.
  DISPPARAMS tooManyNames{&one, named, 1, 2};
  EXPECT_EQ(script->Invoke(4, GUID_NULL, 0, DISPATCH_METHOD, &tooManyNames, nullptr, nullptr, nullptr),
            DISP_E_BADPARAMCOUNT);
  // The counts claim arguments but the arrays are null.
  DISPPARAMS noArgs{nullptr, nullptr, 3, 0};
  EXPECT_EQ(script->Invoke(4, GUID_NULL, 0, DISPATCH_METHOD, &noArgs, nullptr, nullptr, nullptr), E_INVALIDARG);
  DISPPARAMS noNames{&one, nullptr, 1, 1};
  EXPECT_EQ(script->Invoke(4, GUID_NULL, 0, DISPATCH_METHOD, &noNames, nullptr, nullptr, nullptr), E_INVALIDARG);
  // The scene is still empty, so none of the refused calls ran Import or Export.
  EXPECT_EQ(TopLevelCount(), 0u) << "nothing reached Import or Export";
}

TEST_F(ScriptObject, ArgumentsAreConvertedOrRefused) {
  const std::string path = SceneFile();
  kola::ComVariant object(u""), file(kola::AnsiToWide(path)), seven(u"7"), letter(u"x");
  UINT argErr = 99;
  // use_settings is last in call order, so it is rgvarg index 0, and that is the index argErr
  // reports.
  EXPECT_EQ(Call(3, {&object, &file, &letter}, {}, &argErr), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(argErr, 0u) << "use_settings";
  EXPECT_EQ(seven.Type(), VT_BSTR);
  EXPECT_EQ(Call(3, {&object, &file, &seven}), S_OK) << "\"7\" becomes 7";
  // The conversion works on a copy, so the caller's VARIANT keeps its BSTR type.
  EXPECT_EQ(seven.Type(), VT_BSTR) << "the caller's argument is left as it was";
  EXPECT_GE(TopLevelCount(), 2u);
}

TEST_F(ScriptObject, NamedArgumentsInEitherOrderReachExport) {
  const std::string target = (folder / "out.obj").string();
  kola::ComVariant object(u""), file(kola::AnsiToWide(target)), use(int32_t{0});
  // Named arguments are listed first in DISPPARAMS, so they are the last in call order here.
  EXPECT_EQ(Call(4, {&object, &use, &file}, {1, 2}), S_OK);
  EXPECT_TRUE(fs::exists(target)) << "the OBJ road";
  fs::remove(target);
  EXPECT_EQ(Call(4, {&object, &file, &use}, {2, 1}), S_OK);
  EXPECT_TRUE(fs::exists(target));
}

// A property put hands its value as the named DISPID_PROPERTYPUT argument; it lands in the
// last parameter, and the call runs like a method call.
TEST_F(ScriptObject, PropertyPutRunsTheMethod) {
  const std::string target = (folder / "put.obj").string();
  kola::ComVariant object(u""), file(kola::AnsiToWide(target)), use(int32_t{0});
  // rgvarg is already last-first. use, at index 0, is the DISPID_PROPERTYPUT argument, so it fills
  // use_settings.
  VARIANT args[3] = {use.Get(), file.Get(), object.Get()};
  DISPID named[1] = {DISPID_PROPERTYPUT};
  DISPPARAMS params{args, named, 3, 1};
  EXPECT_EQ(script->Invoke(4, GUID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr), S_OK);
  EXPECT_TRUE(fs::exists(target));
}

TEST_F(ScriptObject, ImportAsksForAFileOnlyWhenNoneIsGiven) {
  const std::string path = SceneFile();
  int asked = 0;
  kola::SetFileDialogHook([&](const kola::FileDialogRequest& request, std::u16string& chosen) {
    ++asked;
    EXPECT_EQ(request.title, u"Open FBX file");
    EXPECT_EQ(request.defaultExtension, u"fbx");
    chosen = kola::AnsiToWide(path);
    return true;
  });
  kola::ComVariant empty(u""), zero(int32_t{0}), file(kola::AnsiToWide(path));
  // A non-empty file argument means the dialog is not asked.
  EXPECT_EQ(Call(3, {&empty, &file, &zero}), S_OK);
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(Call(3, {&empty, &empty, &zero}), S_OK);
  EXPECT_EQ(asked, 1);
  // A hook that returns false acts as a cancelled dialog. Import then returns S_FALSE and adds
  // nothing to the scene.
  kola::SetFileDialogHook([](const kola::FileDialogRequest&, std::u16string&) { return false; });
  const size_t before = TopLevelCount();
  EXPECT_EQ(Call(3, {&empty, &empty, &zero}), S_FALSE) << "cancelled";
  EXPECT_EQ(TopLevelCount(), before);
}

// A failed import or export puts its reason into the script's exception information.
TEST_F(ScriptObject, FailuresSayWhyInTheExceptionInformation) {
  const std::string missing = (folder.path() / "missing.fbx").string();
  const std::string unknown = (folder.path() / "scene.xyz").string();
  struct Case {
    DISPID member;
    std::string file;
    std::string says;
  };
  const Case cases[] = {
      {3, missing, "cannot open \"" + missing + "\": No such file or directory"},
      {4, unknown, "\"" + unknown + "\" does not end in .fbx, .dxf, .3ds, .obj or .dae"},
  };
  for (const Case& c : cases) {
    kola::ComVariant empty(u""), zero(int32_t{0}), file(kola::AnsiToWide(c.file));
    // The arguments are listed last-first directly, with no named arguments.
    VARIANT args[] = {zero.Get(), file.Get(), empty.Get()};
    DISPPARAMS params{args, nullptr, 3, 0};
    EXCEPINFO info{};
    EXPECT_EQ(script->Invoke(c.member, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr, &info, nullptr), E_FAIL);
    EXPECT_EQ(info.scode, E_FAIL);
    EXPECT_EQ(kola::BstrView(info.bstrSource), u"KOLABridge");
    EXPECT_EQ(kola::WideToAnsi(kola::BstrView(info.bstrDescription)), c.says);
    kola::ClearExcepInfo(&info);
  }
  // An export to an unknown ending is refused before any file is written.
  EXPECT_FALSE(fs::exists(unknown));
}

TEST_F(ScriptObject, EachEnumerationMakesANewObject) {
  auto second = NamedItem();
  ASSERT_TRUE(second);
  // Two enumerations give two distinct objects.
  EXPECT_NE(static_cast<IUnknown*>(second.Get()), static_cast<IUnknown*>(script.Get()));
  UINT count = 0;
  EXPECT_EQ(script->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  kola::ComPtr<ITypeInfo> info;
  // There is one type info, so index 1 is out of range.
  EXPECT_EQ(script->GetTypeInfo(1, 0, &info), DISP_E_BADINDEX);
}

// A host that gives no command service: the commands are made but never run.
struct ScriptObjectWithoutCommandService : ScriptObject {
  // Constructors run before SetUp, which is where the flag is read.
  ScriptObjectWithoutCommandService() { withCommandService = false; }
};

TEST_F(ScriptObjectWithoutCommandService, ImportAndExportFail) {
  const std::string path = SceneFile();
  kola::ComVariant empty(u""), zero(int32_t{0}), file(kola::AnsiToWide(path));
  // Without the command service, both Import and Export fail with E_FAIL and the scene stays
  // empty.
  EXPECT_EQ(Call(3, {&empty, &file, &zero}), E_FAIL);
  EXPECT_EQ(Call(4, {&empty, &file, &zero}), E_FAIL);
  EXPECT_EQ(TopLevelCount(), 0u);
}

}  // namespace
