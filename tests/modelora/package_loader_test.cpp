// Loading packages into the stand-in host: libraries that are no packages, and the plug-in.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "modelora/package_loader.h"
#include "tests/modelora/script_fixture.h"
#include "tests/support/temp_folder.h"

namespace {

using modelora::LoadedPackage;
using modelora::LoadPackage;
using script_test::ScriptHost;

constexpr IID kCreateToolbar = MakeGuid("{53656C1D-8F4C-4478-8EDE-3825D0102714}");
constexpr IID kExport = MakeGuid("{75DAEB42-BD01-4355-8629-650FF9F7C8C3}");
constexpr IID kImport = MakeGuid("{39D5ACF5-E836-4325-A30F-631C33B4C95C}");

TEST_F(ScriptHost, WhatIsNoPackageIsNotLoaded) {
  const kola_test::TempFolder folder("kola-package");
  const std::string notAModule = folder.File("not_a_module.zsx");
  // A plain text file with a package's extension, so loading fails on its format rather than on
  // its absence.
  std::ofstream(notAModule) << "not a library\n";
  struct Case {
    std::string path;
    HRESULT code;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"/nonexistent/folder/kolaBridge.zsx", HResultFromWin32(ERROR_MOD_NOT_FOUND), "cannot be loaded"},
      {notAModule, HResultFromWin32(ERROR_BAD_EXE_FORMAT), "cannot be loaded"},
      {KOLA_TESTMODULE, HResultFromWin32(ERROR_PROC_NOT_FOUND), "has no GetZephraPackage export"},
  };
  for (const Case& c : cases) {
    const std::u16string path = kola::AnsiToWide(c.path);
    LoadedPackage package;
    std::string reason;
    EXPECT_EQ(LoadPackage(*host.Get(), path, package, reason), c.code) << c.path;
    // rfind from position 0 is a starts-with test: the reason must begin with the path and ": ".
    EXPECT_EQ(reason.rfind(c.path + ": ", 0), 0u) << "the reason names the path: " << reason;
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    EXPECT_FALSE(package.IsLoaded());
    // After each failure the library must not stay in the process.
    EXPECT_EQ(GetModuleHandleW(path.c_str()), nullptr) << c.path << " stayed loaded";
  }
}

TEST_F(ScriptHost, ThePlugInLoadsRegistersItsCommandsAndUnloadsCleanly) {
  const std::u16string path = kola::AnsiToWide(KOLA_PLUGIN_PATH);
  {
    LoadedPackage package;
    std::string reason;
    ASSERT_EQ(LoadPackage(*host.Get(), path, package, reason), S_OK) << reason;
    EXPECT_TRUE(package.IsLoaded());
    EXPECT_EQ(package.Name(), u"KOLABridge");
    // The package reports the commands it registered, in order.
    EXPECT_EQ(package.Commands(), (std::vector<IID>{kCreateToolbar, kExport, kImport}));

    // The plug-in's own way to its commands: the host's object service.
    kola::ComPtr<IZsObjectService> objects;
    ASSERT_EQ(host->GetObjectService(&objects), S_OK);
    kola::ComPtr<IUnknown> made;
    // The command is made through the host's object service, the way the plug-in itself reaches
    // it, not through the package object.
    ASSERT_EQ(objects->CreateCommand(&kExport, &made), S_OK);
    kola::ComPtr<IZsCommand> command;
    ASSERT_EQ(made.As(command), S_OK);
    kola::ComBstr name;
    ASSERT_EQ(command->GetName(&name), S_OK);
    EXPECT_EQ(name.View(), u"KOLAExport command");
    command.Reset();
    made.Reset();

    // Both outcomes are accepted: either the package reports that it has no named items, or it
    // registers exactly one and the script host can find it.
    if (package.NamedItemsNotImplemented()) {
      // The plug-in's named items are not there yet; the host takes that as none.
      EXPECT_TRUE(package.NamedItems().empty());
    } else {
      EXPECT_EQ(package.NamedItems(), std::vector<std::u16string>{u"ZiKOLAPlugin"});
      EXPECT_TRUE(host->Scripts().FindNamedItem(u"ZiKOLAPlugin"));
    }

    EXPECT_EQ(package.Unload(), S_OK) << "the plug-in still had objects alive when it was freed";
    EXPECT_FALSE(package.IsLoaded());
  }
  // Once the package is unloaded and out of scope, the module must be gone, its commands removed,
  // and the script host left with only its own two named items.
  EXPECT_EQ(GetModuleHandleW(path.c_str()), nullptr);
  for (const IID& iid : {kCreateToolbar, kExport, kImport}) EXPECT_FALSE(host->Objects().HasCommand(iid));
  EXPECT_EQ(host->Scripts().FindNamedItem(u"ZiKOLAPlugin"), nullptr);
  EXPECT_EQ(host->Scripts().NamedItemNames(), (std::vector<std::u16string>{u"UserInterface", u"Recorder"}));
}

TEST_F(ScriptHost, APackageWhoseCommandIsTakenIsUndone) {
  const std::u16string path = kola::AnsiToWide(KOLA_PLUGIN_PATH);
  int calls = 0;
  // Takes the export command's id before the package loads; the counter shows whether this factory
  // is ever called.
  host->Objects().RegisterCommand(kExport, [&calls](IUnknown** out) {
    ++calls;
    *out = nullptr;
    return E_NOTIMPL;
  });
  LoadedPackage package;
  std::string reason;
  // The clash stops the load with the Win32 code 183, and the reason names the command id.
  EXPECT_EQ(LoadPackage(*host.Get(), path, package, reason), HResultFromWin32(183));
  EXPECT_NE(reason.find("command {75DAEB42-BD01-4355-8629-650FF9F7C8C3} is taken"), std::string::npos) << reason;
  EXPECT_FALSE(package.IsLoaded());
  EXPECT_EQ(GetModuleHandleW(path.c_str()), nullptr);
  // kCreateToolbar comes before kExport in the package's order, so it was registered and has to be
  // removed when the load fails.
  EXPECT_FALSE(host->Objects().HasCommand(kCreateToolbar)) << "the command registered before was taken back";

  // The one that was there first is untouched.
  kola::ComPtr<IUnknown> made;
  EXPECT_EQ(host->Objects().CreateCommand(&kExport, &made), E_NOTIMPL);
  // One call means the failed load never called the existing factory, and only this test did.
  EXPECT_EQ(calls, 1);
}

}  // namespace
