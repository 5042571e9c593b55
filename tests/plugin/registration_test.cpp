// Registration of the loaded library: the keys of its registry script, its type library,
// and the caller's thread locale.
#include <gtest/gtest.h>

#include "host/interfaces.h"
#include "platform/com/registration.h"
#include "platform/com/typelib.h"
#include "platform/win/codepage.h"
#include "platform/win/locale.h"
#include "tests/platform/registry_fixture.h"
#include "tests/plugin/plugin_fixture.h"

namespace {

constexpr const char16_t* kAppIdKey = u"AppID\\{D4A278D9-9FBD-4253-B2DB-5135F12320DC}";
constexpr const char16_t* kDllKey = u"AppID\\kolaBridge.DLL";

// The library loads while the fixture is constructed, before SetUp runs; SetUp prepares the
// registry folder first and then only checks that load.
struct Registration : kola_test::RegistryFolderTest {
  void SetUp() override {
    RegistryFolderTest::SetUp();
    ASSERT_TRUE(plugin.Loaded());
  }
  LoadedPlugin plugin;
};

TEST_F(Registration, RegisterWritesTheApplicationKeysAndTheTypeLibrary) {
  ASSERT_EQ(plugin.Exports().DllRegisterServer(), S_OK);
  // A null value name reads the key's default value.
  EXPECT_EQ(StringAt(HKEY_CLASSES_ROOT, kAppIdKey, nullptr), u"kolaBridge");
  EXPECT_EQ(StringAt(HKEY_CLASSES_ROOT, kDllKey, u"AppID"), kAppId);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, u"CLSID")) << "no class is registered";

  kola::ComPtr<ITypeLib> library;
  // Looks the library up by its registration: version 1.0 under LOCALE_EN_US.
  ASSERT_EQ(LoadRegTypeLib(LIBID_kolaBridge, 1, 0, LOCALE_EN_US, &library), S_OK);
  kola::ComPtr<ITypeInfo> script;
  ASSERT_EQ(library->GetTypeInfoOfGuid(IID_IZiKolaPlugin, &script), S_OK);
  struct Member {
    const char16_t* name;
    MEMBERID id;
  };
  // Each dispatch member name alone maps to its MEMBERID, 1 to 4.
  for (const Member& m : {Member{u"ShowImportOBJSettings", 1}, Member{u"ShowExportOBJSettings", 2},
                          Member{u"Import", 3}, Member{u"Export", 4}}) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(m.name)};
    MEMBERID id = 0;
    EXPECT_EQ(script->GetIDsOfNames(names, 1, &id), S_OK) << kola::WideToAnsi(m.name);
    EXPECT_EQ(id, m.id);
  }
  // With extra names after the member, GetIDsOfNames returns the member's id first and then each
  // parameter's position, counted from 0.
  LPOLESTR withParameters[] = {const_cast<LPOLESTR>(u"Export"), const_cast<LPOLESTR>(u"object"),
                               const_cast<LPOLESTR>(u"file"), const_cast<LPOLESTR>(u"use_settings")};
  MEMBERID ids[4] = {};
  EXPECT_EQ(script->GetIDsOfNames(withParameters, 4, ids), S_OK);
  EXPECT_EQ(ids[0], 4);
  EXPECT_EQ(ids[1], 0);
  EXPECT_EQ(ids[2], 1);
  EXPECT_EQ(ids[3], 2);
}

TEST_F(Registration, UnregisterRemovesTheKeysButLeavesAppId) {
  ASSERT_EQ(plugin.Exports().DllRegisterServer(), S_OK);
  ASSERT_EQ(plugin.Exports().DllUnregisterServer(), S_OK);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kAppIdKey));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kDllKey));
  // Only the library's own subkeys go; the AppID parent key stays.
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, u"AppID"));
  kola::ComPtr<ITypeLib> library;
  // Unregistering also removed the type library's registration.
  EXPECT_EQ(LoadRegTypeLib(LIBID_kolaBridge, 1, 0, LOCALE_EN_US, &library), TYPE_E_LIBNOTREGISTERED);
}

// A type library that is not registered cannot be unregistered, and then the script's keys
// stay where they are.
TEST_F(Registration, UnregisterStopsBeforeTheScriptWhenTheTypeLibraryFails) {
  ASSERT_EQ(plugin.Exports().DllRegisterServer(), S_OK);
  // Removing the type library's registration ahead of time makes the library's own unregister fail
  // at that step.
  ASSERT_EQ(UnRegisterTypeLib(LIBID_kolaBridge, 1, 0, LOCALE_EN_US, SYS_LINUX64), S_OK);
  EXPECT_TRUE(FAILED(plugin.Exports().DllUnregisterServer()));
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, kAppIdKey));
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, kDllKey));
}

TEST_F(Registration, PerUserRegistrationPutsTheTypeLibraryUnderTheUser) {
  // Every result is captured before the switch is turned back off and is checked only after that,
  // so per-user mode never reaches later tests.
  kola::SetPerUserRegistration(true);
  const HRESULT registered = plugin.Exports().DllRegisterServer();
  // The same GUID as in the AppID key, here used as the type library's key.
  const bool underUser = KeyExists(HKEY_CURRENT_USER, u"Software\\Classes\\TypeLib\\{D4A278D9-9FBD-4253-B2DB-5135F12320DC}");
  const bool underMachine = KeyExists(HKEY_CLASSES_ROOT, u"TypeLib\\{D4A278D9-9FBD-4253-B2DB-5135F12320DC}");
  const HRESULT unregistered = plugin.Exports().DllUnregisterServer();
  kola::SetPerUserRegistration(false);
  EXPECT_EQ(registered, S_OK);
  EXPECT_TRUE(underUser);
  EXPECT_FALSE(underMachine);
  EXPECT_EQ(unregistered, S_OK);
}

// The thread locale is the caller's again after registration, whether it worked or not; a
// damaged hive makes it fail.
TEST_F(Registration, ThreadLocaleIsRestoredOnEveryPath) {
  // A locale other than the LOCALE_EN_US restored at the end, so a reset to that default would be
  // caught.
  const LCID before = 0x0407;
  ASSERT_TRUE(SetThreadLocale(before));
  EXPECT_EQ(plugin.Exports().DllRegisterServer(), S_OK);
  EXPECT_EQ(GetThreadLocale(), before);
  EXPECT_EQ(plugin.Exports().DllUnregisterServer(), S_OK);
  EXPECT_EQ(GetThreadLocale(), before);

  // Overwriting the classes hive file with text makes the next registry access fail with
  // ERROR_BADDB, which drives both failure paths.
  WriteFile(Hive("HKCR.hive"), "not a hive\n");
  EXPECT_EQ(plugin.Exports().DllRegisterServer(), HResultFromWin32(ERROR_BADDB));
  EXPECT_EQ(GetThreadLocale(), before);
  EXPECT_TRUE(FAILED(plugin.Exports().DllUnregisterServer()));
  EXPECT_EQ(GetThreadLocale(), before);
  // Put back so later tests start from LOCALE_EN_US.
  SetThreadLocale(LOCALE_EN_US);
}

}  // namespace
