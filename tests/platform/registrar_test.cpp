/*
 * Runs registry scripts through RunRegistryScript against the per-test hive folder that
 * RegistryFolderTest sets up, then checks the resulting keys and values with the fixture's
 * readers. Each test registers with doRegister true and unregisters with false. Along the way it
 * checks how the NoRemove, ForceRemove and Delete prefixes, quoting, number parsing and %NAME%
 * replacements behave. Malformed scripts must fail with DISP_E_EXCEPTION before any hive file
 * appears, and a damaged hive's Win32 error comes back as an HRESULT. Raw hive files are compared
 * byte for byte to show when a run changed nothing.
 */
#include "platform/com/registrar.h"

#include <gtest/gtest.h>

#include "tests/platform/registry_fixture.h"

namespace {

using kola::Replacement;
using kola::RunRegistryScript;
using Registrar = kola_test::RegistryFolderTest;

// As the module's resource holds it: tabs and CRLF line ends.
constexpr std::string_view kAppIdScript =
    "HKCR\r\n"
    "{\r\n"
    "\tNoRemove AppID\r\n"
    "\t{\r\n"
    "\t\t'%APPID%' = s 'kolaBridge'\r\n"
    "\t\t'kolaBridge.DLL'\r\n"
    "\t\t{\r\n"
    "\t\t\tval AppID = s '%APPID%'\r\n"
    "\t\t}\r\n"
    "\t}\r\n"
    "}\r\n";

// A single replacement, APPID. The malformed cases pass it too, so '%NOPE%' fails because that
// name is unknown, while a known name such as APPID still fails when it is left unterminated.
const std::vector<Replacement> kAppId = {{u"APPID", u"{5A0C1B2D-3E4F-4A5B-8C6D-7E8F9A0B1C2D}"}};

// Forwards the UTF-16 script with an optional replacement list that defaults to empty, so tests
// whose scripts use no %NAME% stay short.
HRESULT RunScript(std::u16string_view script, bool doRegister, const std::vector<Replacement>& replacements = {}) {
  return RunRegistryScript(script, replacements, doRegister);
}

// Creates root\path, including missing parents, and closes it at once. A failing ASSERT here
// returns only from this helper, not from the calling test.
void MakeKey(HKEY root, const char16_t* path) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
  RegCloseKey(key);
}

TEST_F(Registrar, RegistersAndUnregistersTheAppIdScript) {
  // A sibling under AppID that the script never names, so unregistering can be seen to remove only
  // the script's own keys.
  MakeKey(HKEY_CLASSES_ROOT, u"AppID\\{Someone-Else}");
  ASSERT_EQ(RunRegistryScript(kAppIdScript, kAppId, true), S_OK);
  // A null value name reads the key's default value, which the script sets with '= s'.
  EXPECT_EQ(StringAt(HKEY_CLASSES_ROOT, u"AppID\\{5A0C1B2D-3E4F-4A5B-8C6D-7E8F9A0B1C2D}", nullptr), u"kolaBridge");
  EXPECT_EQ(StringAt(HKEY_CLASSES_ROOT, u"AppID\\kolaBridge.DLL", u"AppID"),
            u"{5A0C1B2D-3E4F-4A5B-8C6D-7E8F9A0B1C2D}");
  // Registering again changes nothing.
  const std::string once = ReadFile(Hive("HKCR.hive"));
  // Comparing the raw hive file shows that a second registration leaves it byte for byte the same.
  ASSERT_EQ(RunRegistryScript(kAppIdScript, kAppId, true), S_OK);
  EXPECT_EQ(ReadFile(Hive("HKCR.hive")), once);

  // Unregistering removes both keys the script made but keeps AppID, which is NoRemove and still
  // holds the sibling.
  ASSERT_EQ(RunRegistryScript(kAppIdScript, kAppId, false), S_OK);
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, u"AppID"));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, u"AppID\\{5A0C1B2D-3E4F-4A5B-8C6D-7E8F9A0B1C2D}"));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, u"AppID\\kolaBridge.DLL"));
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, u"AppID\\{Someone-Else}"));

  // NoRemove keeps AppID even when nothing is left in it.
  ASSERT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u"AppID\\{Someone-Else}"), ERROR_SUCCESS);
  // AppID is now empty between register and unregister, so only the NoRemove prefix can be what
  // keeps it.
  ASSERT_EQ(RunRegistryScript(kAppIdScript, kAppId, true), S_OK);
  ASSERT_EQ(RunRegistryScript(kAppIdScript, kAppId, false), S_OK);
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, u"AppID"));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, u"AppID\\kolaBridge.DLL"));

  // Unregistering what is already gone is no error.
  EXPECT_EQ(RunRegistryScript(kAppIdScript, kAppId, false), S_OK);
  // Even with AppID gone entirely, unregistering succeeds rather than reporting a missing key.
  ASSERT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, u"AppID"), ERROR_SUCCESS);
  EXPECT_EQ(RunRegistryScript(kAppIdScript, kAppId, false), S_OK);
}

// A key the script would remove has gained a subkey it never named. Unregistering keeps the key
// but still removes the value the script set in it.
TEST_F(Registrar, UnregisteringKeepsKeysThatStillHaveSubkeys) {
  ASSERT_EQ(RunRegistryScript(kAppIdScript, kAppId, true), S_OK);
  MakeKey(HKEY_CLASSES_ROOT, u"AppID\\kolaBridge.DLL\\Added");
  ASSERT_EQ(RunRegistryScript(kAppIdScript, kAppId, false), S_OK);
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, u"AppID\\kolaBridge.DLL\\Added"));
  EXPECT_EQ(StringAt(HKEY_CLASSES_ROOT, u"AppID\\kolaBridge.DLL", u"AppID"), std::nullopt);  // its value went
}

// On registration, ForceRemove first deletes the existing Kola tree, so stale subkeys vanish. The
// NoRemove on Software protects the unrelated Other key.
TEST_F(Registrar, ForceRemoveReplacesTheWholeTree) {
  const std::u16string_view script =
      u"HKCU { NoRemove Software { ForceRemove Kola = s 'fresh' { Settings { val Mode = d '3' } } } }";
  MakeKey(HKEY_CURRENT_USER, u"Software\\Kola\\Stale\\Deep");
  MakeKey(HKEY_CURRENT_USER, u"Software\\Other");
  ASSERT_EQ(RunScript(script, true), S_OK);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, u"Software\\Kola\\Stale"));
  EXPECT_EQ(StringAt(HKEY_CURRENT_USER, u"Software\\Kola", nullptr), u"fresh");
  // d '3' is stored as a REG_DWORD of 3.
  EXPECT_EQ(NumberAt(HKEY_CURRENT_USER, u"Software\\Kola\\Settings", u"Mode"), 3u);

  // Unregistering takes the whole tree, whatever was added to it.
  MakeKey(HKEY_CURRENT_USER, u"Software\\Kola\\Added");
  // Unlike the plain key in the previous test, a ForceRemove key is removed with everything under
  // it, even a subkey the script never mentioned.
  ASSERT_EQ(RunScript(script, false), S_OK);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, u"Software\\Kola"));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, u"Software\\Other"));
}

TEST_F(Registrar, DeleteRemovesAKeyWithItsSubtreeOnlyWhenRegistering) {
  // Delete removes a key's whole subtree when registering. Delete Never { Sub } shows that the
  // block after a Delete entry is skipped, not created.
  const std::u16string_view script = u"HKLM { Software { Delete 'Old Name' Delete Never { Sub } New } }";
  MakeKey(HKEY_LOCAL_MACHINE, u"Software\\Old Name\\Child\\Grandchild");
  ASSERT_EQ(RunScript(script, true), S_OK);
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, u"Software\\Old Name"));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, u"Software\\Never"));  // its block is not registered
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, u"Software\\New"));

  // Recreated so that unregistering can be seen to leave a Delete target alone.
  MakeKey(HKEY_LOCAL_MACHINE, u"Software\\Old Name");
  ASSERT_EQ(RunScript(script, false), S_OK);
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, u"Software\\Old Name"));  // unregistering leaves it
  // New is an ordinary key, so unregistering removes it.
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, u"Software\\New"));
}

TEST_F(Registrar, NumbersAndQuotedNames) {
  // The root may be spelled out in full, and a doubled quote inside a quoted token stands for one
  // quote.
  const std::u16string_view script =
      u"HKEY_CURRENT_USER\n{\n"
      u"  'It''s here' = d '0xFFFFFFFF'\n"
      u"  {\n"
      u"    val Zero = d 0\n"
      u"    val Hex = d '0x1f'\n"
      u"    val Max = d '4294967295'\n"
      u"    val 'with space' = s 'a ''quoted'' word'\n"
      u"    val '' = s 'overrides the default'\n"
      u"    'val' { }\n"
      u"    {GUID-LIKE}\n"
      u"  }\n"
      u"}\n";
  ASSERT_EQ(RunScript(script, true), S_OK);
  // The key's own '= d' default is replaced by the later val '' string. The default therefore ends
  // up a REG_SZ, which StringAt can read.
  EXPECT_EQ(StringAt(HKEY_CURRENT_USER, u"It's here", nullptr), u"overrides the default");
  EXPECT_EQ(NumberAt(HKEY_CURRENT_USER, u"It's here", u"Zero"), 0u);
  // '0x1f' is read as hex: 1*16 + 15 = 31.
  EXPECT_EQ(NumberAt(HKEY_CURRENT_USER, u"It's here", u"Hex"), 31u);
  // 4294967295 is the largest decimal a DWORD holds; one more is refused in the malformed cases.
  EXPECT_EQ(NumberAt(HKEY_CURRENT_USER, u"It's here", u"Max"), 0xFFFFFFFFu);
  EXPECT_EQ(StringAt(HKEY_CURRENT_USER, u"It's here", u"with space"), u"a 'quoted' word");
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"It's here", 0, KEY_READ, &key), ERROR_SUCCESS);
  // Quoting lets the keyword val be a key name, and braces inside a bare word are part of the
  // name. Subkeys come back in the order the script made them.
  EXPECT_EQ(SubKeys(key), (std::vector<std::u16string>{u"val", u"{GUID-LIKE}"}));
  RegCloseKey(key);
}

TEST_F(Registrar, ReplacementsAreTakenLiterally) {
  // Replacement names match without regard to case, as %clsid%, %NAME% and %Module% in the script
  // show.
  const std::vector<Replacement> replacements = {
      {u"MODULE", u"/opt/kola/kolaBridge.zsx"},
      {u"Name", u"it's } { = s 'x' %MODULE%"},  // script syntax in a value stays text
      {u"CLSID", u"{1234}"},
  };
  const std::u16string_view script =
      u"HKCR { CLSID { %clsid% = s '%NAME%' { InprocServer32 = s '%MODULE%' { val Note = s '100%% %Module%' } } } }";
  // %% writes one percent sign. The Name value shows that script syntax and a %MODULE% inside
  // replacement text are inserted as written and not parsed again.
  ASSERT_EQ(RunScript(script, true, replacements), S_OK);
  EXPECT_EQ(StringAt(HKEY_CLASSES_ROOT, u"CLSID\\{1234}", nullptr), u"it's } { = s 'x' %MODULE%");
  EXPECT_EQ(StringAt(HKEY_CLASSES_ROOT, u"CLSID\\{1234}\\InprocServer32", nullptr), u"/opt/kola/kolaBridge.zsx");
  EXPECT_EQ(StringAt(HKEY_CLASSES_ROOT, u"CLSID\\{1234}\\InprocServer32", u"Note"),
            u"100% /opt/kola/kolaBridge.zsx");
  // CLSID goes too: no NoRemove protects it and it has no other subkeys.
  ASSERT_EQ(RunScript(script, false, replacements), S_OK);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, u"CLSID"));
}

TEST_F(Registrar, MalformedScriptsAreRefusedBeforeAnythingIsWritten) {
  // Each case must fail the same way whether registering or unregistering, and must leave the hive
  // folder empty. The whole script is therefore checked before anything is written.
  const struct {
    const char* what;
    std::u16string_view script;
  } cases[] = {
      {"block left open", u"HKCR { A { B }"},
      {"extra close", u"HKCR { A } }"},
      {"root without a block", u"HKCR A"},
      {"unknown root", u"HKXX { A }"},
      {"quoted root", u"'HKCR' { A }"},
      {"no root", u"{ A }"},
      {"value missing", u"HKCR { A = s }"},
      {"value missing at the end", u"HKCR { A = s"},
      {"type missing", u"HKCR { A = 'x' }"},
      {"unknown type", u"HKCR { A = b '00' }"},
      {"val without '='", u"HKCR { A { val X s 'y' } }"},
      {"val without a name", u"HKCR { A { val = s 'y' } }"},
      {"unterminated quote", u"HKCR { 'A }"},
      {"quote glued to a word", u"HKCR { 'A'B }"},
      {"quote inside a word", u"HKCR { A'B' }"},
      {"'=' inside a word", u"HKCR { A=s 'x' }"},
      {"unknown replacement", u"HKCR { '%NOPE%' }"},
      {"unterminated replacement", u"HKCR { A = s '%APPID' }"},
      {"bad number", u"HKCR { A = d 'abc' }"},
      {"negative number", u"HKCR { A = d '-1' }"},
      {"number too large", u"HKCR { A = d '4294967296' }"},
      {"hex too long", u"HKCR { A = d '0x123456789' }"},
      {"bare 0x", u"HKCR { A = d '0x' }"},
      {"empty number", u"HKCR { A = d '' }"},
      {"empty key name", u"HKCR { '' }"},
      {"backslash in a key name", u"HKCR { 'A\\B' }"},
      {"two prefixes", u"HKCR { NoRemove ForceRemove A }"},
      {"keyword as a bare name", u"HKCR { NoRemove val }"},
      {"zero in the script", std::u16string_view(u"HKCR { A\0B }", 12)},
      {"good part, then a bad one", u"HKCR { Good = s 'x' } HKCU { Bad {"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // DISP_E_EXCEPTION is the single HRESULT these tests expect for every parse error.
    EXPECT_EQ(RunScript(c.script, true, kAppId), DISP_E_EXCEPTION);
    EXPECT_EQ(RunScript(c.script, false, kAppId), DISP_E_EXCEPTION);
    // An empty folder means not even the valid first root block of the last case was written.
    EXPECT_TRUE(FolderEntries().empty());
  }

  // A replacement value holding a zero char is refused, just as a zero in the script itself is.
  const std::vector<Replacement> withZero = {{u"Z", std::u16string(u"a\0b", 3)}};
  EXPECT_EQ(RunScript(u"HKCR { '%Z%' }", true, withZero), DISP_E_EXCEPTION);
  // The narrow overload reads UTF-8 and refuses bytes that do not decode.
  EXPECT_EQ(RunRegistryScript(std::string_view("HKCR { '\xC3' }"), {}, true), DISP_E_EXCEPTION);
  // The braces balance: 2000 opens plus the HKCR block are matched by 2001 closes. The script is
  // therefore refused for its depth alone, still before any file is written.
  std::u16string deep = u"HKCR {";
  for (int i = 0; i < 2000; ++i) deep += u" K {";
  for (int i = 0; i < 2001; ++i) deep += u" }";
  EXPECT_EQ(RunScript(deep, true), DISP_E_EXCEPTION);
  EXPECT_TRUE(FolderEntries().empty());
}

TEST_F(Registrar, Utf8ScriptsMayStartWithAByteOrderMark) {
  // A leading UTF-8 byte order mark is skipped, and the encoded non-ASCII characters reach the key
  // name as their UTF-16 code points.
  ASSERT_EQ(RunRegistryScript(std::string_view("\xEF\xBB\xBFHKCU { 'W\xC3\xBCrfel \xEF\xBF\xBD' }"), {}, true), S_OK);
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, u"W\u00FCrfel \uFFFD"));
}

TEST_F(Registrar, RegistryFailuresComeBackAsHResults) {
  // A hive file without the expected header makes the registry calls fail with ERROR_BADDB.
  WriteFile(Hive("HKCR.hive"), "damaged\n");
  // Both directions map that Win32 code through HResultFromWin32, and the damaged file is never
  // rewritten.
  EXPECT_EQ(RunRegistryScript(kAppIdScript, kAppId, true), HResultFromWin32(ERROR_BADDB));
  EXPECT_EQ(RunRegistryScript(kAppIdScript, kAppId, false), HResultFromWin32(ERROR_BADDB));
  EXPECT_EQ(ReadFile(Hive("HKCR.hive")), "damaged\n");
}

}  // namespace
