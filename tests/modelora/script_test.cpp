// Script lines: parsing, calls on named items, failure reports, and the host's own
// UserInterface item opening a settings panel.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "modelora/script.h"
#include "platform/win/module.h"
#include "tests/modelora/script_fixture.h"

namespace {

using modelora::kScriptSyntaxError;
using modelora::ParseScriptLine;
using modelora::ScriptCall;
using modelora::ScriptValue;
using script_test::ScriptHost;

// Each case gives a line and the object, member and arguments ParseScriptLine must produce.
// Spaces, tabs and a trailing carriage return around tokens are skipped. A quote inside text is
// doubled, so 'it''s' gives it's, while the other quote kind needs no doubling. Whole numbers
// within 32 bits become integers, with a leading + allowed. A point or exponent makes a double,
// e.g. 1e3 gives 1000.0 and -2.5E-1 gives -0.25. UTF-8 bytes inside text come out as UTF-16.
TEST(ScriptParser, AcceptsCalls) {
  struct Case {
    std::string line;
    std::u16string object, member;
    std::vector<ScriptValue> arguments;
  };
  const std::vector<Case> cases = {
      {"ZiKOLAPlugin.Import('', '', 0)", u"ZiKOLAPlugin", u"Import", {u"", u"", 0}},
      {" \tA.B ( \"x\" , 'it''s' , -7 , 1.5 ) \r", u"A", u"B", {u"x", u"it's", -7, 1.5}},
      {"a_1._b()", u"a_1", u"_b", {}},
      {"A.B(\"say \"\"hi\"\"\", 'a\"b', \"a'b\")", u"A", u"B", {u"say \"hi\"", u"a\"b", u"a'b"}},
      {"A.B('a,b)', '(', '')", u"A", u"B", {u"a,b)", u"(", u""}},
      {"A.B(2147483647,-2147483648,+4,1e3,.5,-2.5E-1)", u"A", u"B",
       {2147483647, INT32_MIN, 4, 1000.0, 0.5, -0.25}},
      {"A.B('\xC3\xA9t\xC3\xA9')", u"A", u"B", {u"\u00E9t\u00E9"}},
      {"UserInterface.OpenToolPanelViewEx2('', '', '/KOLABridge/Import OBJ Settings', 1, 1, 0)", u"UserInterface",
       u"OpenToolPanelViewEx2", {u"", u"", u"/KOLABridge/Import OBJ Settings", 1, 1, 0}},
  };
  // The parse result is asserted, so a refused line ends the test before its unfilled call is
  // compared; the line and the parser's reason go into the failure message.
  for (const Case& c : cases) {
    ScriptCall call;
    std::string reason;
    ASSERT_EQ(ParseScriptLine(c.line, call, &reason), S_OK) << c.line << ": " << reason;
    EXPECT_EQ(call.object, c.object) << c.line;
    EXPECT_EQ(call.member, c.member) << c.line;
    EXPECT_EQ(call.arguments, c.arguments) << c.line;
  }
}

// Each case pairs a line with the code ParseScriptLine must return and a piece of the reason it
// must give. Integers beyond 32 bits and doubles beyond range give DISP_E_OVERFLOW; every other
// refusal is kScriptSyntaxError. Columns count from 1: in "A.B('x)" the unclosed quote is the
// fifth character, and in "A.B('x') trailing" the t is the tenth. An embedded zero after the call
// counts as trailing text, so the parser goes by the string's length, not by a terminating zero.
TEST(ScriptParser, RefusesMalformedLines) {
  struct Case {
    std::string line;
    HRESULT code;
    std::string reason;  // a part of it
  };
  const std::vector<Case> cases = {
      {"", kScriptSyntaxError, "empty"},
      {" \t\r", kScriptSyntaxError, "empty"},
      {"A.B('x)", kScriptSyntaxError, "column 5: the text opened here has no closing quote"},
      {"A.B(\"x')", kScriptSyntaxError, "no closing quote"},
      {"A.B('it''s)", kScriptSyntaxError, "no closing quote"},
      {"A.B('x'", kScriptSyntaxError, "')' is missing"},
      {"A.B('x',", kScriptSyntaxError, "an argument is missing"},
      {"A.B", kScriptSyntaxError, "'(' was expected"},
      {"A.B 'x'", kScriptSyntaxError, "'(' was expected"},
      {"A.B('x') trailing", kScriptSyntaxError, "column 10: text follows"},
      {"A.B('x');", kScriptSyntaxError, "text follows"},
      {"A.B('x'))", kScriptSyntaxError, "text follows"},
      {std::string("A.B()\0", 6), kScriptSyntaxError, "text follows"},
      {"A.B(1,)", kScriptSyntaxError, "an argument was expected"},
      {"A.B(,1)", kScriptSyntaxError, "an argument was expected"},
      {"A.B(x)", kScriptSyntaxError, "an argument was expected"},
      {"A.B(1 2)", kScriptSyntaxError, "',' or ')'"},
      {"A.B(7abc)", kScriptSyntaxError, "',' or ')'"},
      {"A(1)", kScriptSyntaxError, "'.' was expected"},
      {"A.B.C()", kScriptSyntaxError, "'(' was expected"},
      {".B()", kScriptSyntaxError, "named item was expected"},
      {"1A.B()", kScriptSyntaxError, "named item was expected"},
      {"A.()", kScriptSyntaxError, "method name was expected"},
      {"A.B(1.)", kScriptSyntaxError, "after the point"},
      {"A.B(-)", kScriptSyntaxError, "a number was expected"},
      {"A.B(1e)", kScriptSyntaxError, "exponent"},
      {"A.B(2147483648)", DISP_E_OVERFLOW, "32 bits"},
      {"A.B(-2147483649)", DISP_E_OVERFLOW, "32 bits"},
      {"A.B(1e999)", DISP_E_OVERFLOW, "out of range"},
      {"A.B('a\xFF.fbx')", kScriptSyntaxError, "column 7: the text holds a byte that is not UTF-8 (0xFF)"},
      {"A.B('ok', \"\xC3\")", kScriptSyntaxError, "column 12: the text holds a byte that is not UTF-8 (0xC3)"},
      {"A.B('\xC0\xAF')", kScriptSyntaxError, "not UTF-8 (0xC0)"},      // an overlong '/'
      {"A.B('\xED\xA0\x80')", kScriptSyntaxError, "not UTF-8 (0xED)"},  // a surrogate
  };
  // EXPECT rather than ASSERT, so every malformed line is checked even after one case fails; find
  // only requires the expected piece to appear somewhere in the reason.
  for (const Case& c : cases) {
    ScriptCall call;
    std::string reason;
    EXPECT_EQ(ParseScriptLine(c.line, call, &reason), c.code) << c.line;
    EXPECT_NE(reason.find(c.reason), std::string::npos) << c.line << ": " << reason;
  }
}

TEST(ScriptParser, LongLinesAndManyArguments) {
  ScriptCall call;
  const std::string text(60000, 'x');
  ASSERT_EQ(ParseScriptLine("A.B('" + text + "')", call), S_OK);
  // Each ASCII byte becomes one UTF-16 unit, so the argument keeps the 60000 length of the text
  // written.
  EXPECT_EQ(std::get<std::u16string>(call.arguments.at(0)).size(), text.size());

  std::string reason;
  // The text alone is kMaxScriptLine bytes, and "A.B('" and "')" add seven more, so the line is
  // over the limit.
  EXPECT_EQ(ParseScriptLine("A.B('" + std::string(modelora::kMaxScriptLine, 'x') + "')", call, &reason),
            kScriptSyntaxError);
  EXPECT_NE(reason.find("longer than"), std::string::npos) << reason;
  // An unclosed text to the end of a long line is refused like a short one.
  EXPECT_EQ(ParseScriptLine("A.B('" + std::string(60000, '\''), call), kScriptSyntaxError);

  // For n = 3 this builds "A.B(1,1,1)": only the first argument has no comma before it.
  auto withArguments = [](size_t n) {
    std::string line = "A.B(";
    for (size_t i = 0; i < n; ++i) line += i ? ",1" : "1";
    return line + ")";
  };
  // Exactly kMaxScriptArguments arguments are taken and one more is refused, so the limit is
  // inclusive.
  EXPECT_EQ(ParseScriptLine(withArguments(modelora::kMaxScriptArguments), call), S_OK);
  EXPECT_EQ(call.arguments.size(), modelora::kMaxScriptArguments);
  EXPECT_EQ(ParseScriptLine(withArguments(modelora::kMaxScriptArguments + 1), call, &reason), kScriptSyntaxError);
  EXPECT_EQ(ParseScriptLine(withArguments(20000), call), kScriptSyntaxError);
}

TEST_F(ScriptHost, DamagedLinesNeverReachAnItemWrongly) {
  // Lines mutated from a good one: each either parses or is refused, and running them
  // reaches only the recorder's members with what was parsed.
  const std::string good = "Recorder.Import('a''b', \"c\", -12, 3.5e2)";
  // The alphabet holds characters the grammar reacts to, plus a carriage return, an embedded zero
  // and two non-ASCII bytes. sizeof minus 1 leaves out only the literal's terminating zero; the
  // zero written inside stays drawable.
  const char alphabet[] = "'\"(),.;eE+-0123456789 \tAZaz_\\\r\0\xC3\xFF";
  // A fixed seed makes the 3000 mutated lines the same on every run, so a failure can be
  // reproduced.
  std::mt19937 random(7);
  for (int round = 0; round < 3000; ++round) {
    std::string line = good;
    // Each round makes one to four edits: an insert, a delete or an overwrite. at may equal
    // line.size(), which only an insertion can use, hence the bounds checks on the other two.
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) {
      const size_t at = random() % (line.size() + 1);
      const char c = alphabet[random() % (sizeof alphabet - 1)];
      switch (random() % 3) {
        case 0: line.insert(line.begin() + static_cast<std::ptrdiff_t>(at), c); break;
        case 1: if (at < line.size()) line.erase(at, 1); break;
        default: if (at < line.size()) line[at] = c; break;
      }
    }
    ScriptCall call;
    // Parsing the line separately tells what RunLine must do with it; the recorder's call count
    // taken before running shows whether RunLine reached it.
    const HRESULT parsed = ParseScriptLine(line, call);
    const size_t before = recorder->calls.size();
    const HRESULT ran = host->Scripts().RunLine(line);
    // A refused line must fail RunLine with the parser's own code and leave the recorder
    // untouched. A line that parses may name another item or member and never reach the recorder.
    // When it does reach it, the recorder must see as many arguments as were parsed.
    if (FAILED(parsed)) {
      EXPECT_EQ(ran, parsed) << line;
      EXPECT_EQ(recorder->calls.size(), before) << line;
    } else if (recorder->calls.size() != before) {
      EXPECT_EQ(recorder->calls.back().values.size(), call.arguments.size()) << line;
    }
  }
}

// HResultName gives a known code's name with eight hex digits in parentheses, and an unknown code
// as bare hex; kPanelNotFound is printed under the name ERROR_PATH_NOT_FOUND.
TEST(HResultNames, NameKnownCodesAndShowOthersInHex) {
  EXPECT_EQ(modelora::HResultName(E_FAIL), "E_FAIL (0x80004005)");
  EXPECT_EQ(modelora::HResultName(DISP_E_TYPEMISMATCH), "DISP_E_TYPEMISMATCH (0x80020005)");
  EXPECT_EQ(modelora::HResultName(modelora::kPanelNotFound), "ERROR_PATH_NOT_FOUND (0x80070003)");
  EXPECT_EQ(modelora::HResultName(S_FALSE), "S_FALSE (0x00000001)");
  EXPECT_EQ(modelora::HResultName(static_cast<HRESULT>(0x80001234u)), "0x80001234");
}

// Run goes on through every line after a failure and returns the code of the first failure. It
// writes one output line per failed script line, numbered from 1, with the line's text, the code's
// name and a reason.
TEST_F(ScriptHost, FailuresAreReportedAndTheScriptGoesOn) {
  recorder->failure = DISP_E_TYPEMISMATCH;
  // The recorder copies this into argErr, which counts from the end because DISPPARAMS holds
  // arguments in reverse; the report turns index 0 of three into argument 3.
  recorder->failureArg = 0;  // the last argument as written
  recorder->description = "use_settings is no number";
  const HRESULT hr = host->Scripts().Run(
      "Recorder.Import('a', 'b', 1)\n"
      "Nobody.Import()\r\n"
      "Recorder.Nothing()\n"
      "\n"
      "Recorder.Import('a'\n"
      "Recorder.Fail('x', 'y', 'z')\n"
      "Recorder.Export(2.5)\n");
  EXPECT_EQ(hr, modelora::kScriptNotFound) << "the first failure";
  ASSERT_EQ(recorder->calls.size(), 3u);
  EXPECT_EQ(recorder->calls[0].values, (std::vector<std::string>{"a", "b", "1"}));
  EXPECT_EQ(recorder->calls[2].member, "Export");
  EXPECT_EQ(recorder->calls[2].types, std::vector<VARTYPE>{VT_R8});
  EXPECT_EQ(output, (std::vector<std::string>{
                        "line 2: Nobody.Import(): ERROR_NOT_FOUND (0x80070490): no named item Nobody",
                        "line 3: Recorder.Nothing(): DISP_E_UNKNOWNNAME (0x80020006): Recorder has no member Nothing",
                        "line 5: Recorder.Import('a': ERROR_BAD_FORMAT (0x8007000B): column 20: ')' is missing",
                        "line 6: Recorder.Fail('x', 'y', 'z'): DISP_E_TYPEMISMATCH (0x80020005): argument 3: "
                        "use_settings is no number",
                    }));
}

// AddNamedItem refuses a taken name, returns E_INVALIDARG for an empty name or one with spaces,
// and E_POINTER for a null object. NamedItemNames lists the host's UserInterface first, then the
// items in the order they were added.
TEST_F(ScriptHost, NamedItemsAreKeptByNameAndReleasedWhenRemoved) {
  auto other = kola::MakeObject<script_test::Recorder>();
  auto& scripts = host->Scripts();
  EXPECT_EQ(scripts.AddNamedItem(u"Recorder", other.Get()), HResultFromWin32(183)) << "the name is taken";
  EXPECT_EQ(scripts.AddNamedItem(u"Not a name", other.Get()), E_INVALIDARG);
  EXPECT_EQ(scripts.AddNamedItem(u"", other.Get()), E_INVALIDARG);
  EXPECT_EQ(scripts.AddNamedItem(u"Other", nullptr), E_POINTER);
  ASSERT_EQ(scripts.AddNamedItem(u"Other", other.Get()), S_OK);
  EXPECT_EQ(scripts.NamedItemNames(), (std::vector<std::u16string>{u"UserInterface", u"Recorder", u"Other"}));

  EXPECT_TRUE(scripts.RemoveNamedItem(u"Other"));
  EXPECT_FALSE(scripts.RemoveNamedItem(u"Other"));
  // AddRef returns the new count, so 2 means only `other` and this call hold the object and the
  // engine released its reference on removal; Release gives back the extra one.
  EXPECT_EQ(other->AddRef(), 2u) << "the engine let go of it";
  other->Release();
  EXPECT_EQ(scripts.RunLine("Other.Import()"), modelora::kScriptNotFound);
}

// The host with the plug-in's settings node (resource 207) in its scene, as the package
// installs it.
struct SettingsHost : ScriptHost {
  // Loads the plug-in library from KOLA_PLUGIN_PATH and takes the first host service that answers
  // for IZsLoaderService. It loads the settings node from the library's resources and inserts it
  // under the scene root. If any step fails, installed stays false, which each test asserts first.
  SettingsHost() : module(LoadLibraryW(kola::AnsiToWide(KOLA_PLUGIN_PATH).c_str())) {
    if (!module) return;
    kola::ComPtr<IEnumUnknown> services;
    host->EnumServices(&services);
    kola::ComPtr<IZsLoaderService> loaderService;
    // Next hands out one service at a time until it stops returning S_OK; Reset releases each one
    // before the next call, and As keeps only the first service that converts.
    for (kola::ComPtr<IUnknown> service; services->Next(1, &service, nullptr) == S_OK; service.Reset()) {
      if (!loaderService) service.As(loaderService);
    }
    kola::ComPtr<IZsObjectLoader> loader;
    kola::ComPtr<IZsNode> settings;
    if (loaderService && SUCCEEDED(loaderService->GetObjectLoader(&loader)) &&
        SUCCEEDED(loader->LoadFromResource(module, 207, &settings))) {
      installed = SUCCEEDED(host->SceneRoot()->InsertChild(settings.Get()));
    }
  }
  ~SettingsHost() override {
    if (module) FreeLibrary(module);
  }

  // Null when the library could not be loaded, in which case the destructor frees nothing.
  HMODULE module;
  bool installed = false;
};

// Opening a panel writes its path, then each setting as name = value, indented by two spaces, with
// text in quotes; OpenPanels lists the panels in the order opened.
TEST_F(SettingsHost, OpenToolPanelViewEx2ReportsThePanelsSettings) {
  ASSERT_TRUE(installed);
  auto& scripts = host->Scripts();
  EXPECT_EQ(
      scripts.RunLine("UserInterface.OpenToolPanelViewEx2('', '', '/KOLABridge/Export OBJ Settings', 1, 1, 0)"),
      S_OK);
  EXPECT_EQ(
      scripts.RunLine("UserInterface.OpenToolPanelViewEx2('', '', '/KOLABridge/Import OBJ Settings', 1, 1, 0)"),
      S_OK);
  EXPECT_EQ(output, (std::vector<std::string>{
                        "panel /KOLABridge/Export OBJ Settings",
                        "  IsTriangulated = True",
                        "  IsInOrigin = False",
                        "  IsMultipleFiles = False",
                        "  IsAutoname = True",
                        "  ExportFolder = \"\"",
                        "  Layout = 0",
                        "panel /KOLABridge/Import OBJ Settings",
                        "  ImportFolder = \"\"",
                    }));
  EXPECT_EQ(host->UI()->OpenPanels(), (std::vector<std::u16string>{u"/KOLABridge/Export OBJ Settings",
                                                                     u"/KOLABridge/Import OBJ Settings"}));
}

// Only the exact path, with its leading slash and single separators, names a panel; a number in
// its place also gives kPanelNotFound. Too few arguments give DISP_E_BADPARAMCOUNT. The lowercase
// openToolPanelViewEx2 still fails on its path, so member names match regardless of case. An
// unknown member gives DISP_E_UNKNOWNNAME. None of these opens a panel.
TEST_F(SettingsHost, OpenToolPanelViewEx2RefusesWhatIsNotAPanel) {
  ASSERT_TRUE(installed);
  struct Case {
    const char* line;
    HRESULT code;
  };
  const Case cases[] = {
      {"UserInterface.OpenToolPanelViewEx2('', '', '/KOLABridge/Nothing', 1, 1, 0)", modelora::kPanelNotFound},
      {"UserInterface.OpenToolPanelViewEx2('', '', 'KOLABridge/Import OBJ Settings', 1, 1, 0)",
       modelora::kPanelNotFound},
      {"UserInterface.OpenToolPanelViewEx2('', '', '/KOLABridge//Import OBJ Settings', 1, 1, 0)",
       modelora::kPanelNotFound},
      {"UserInterface.OpenToolPanelViewEx2('', '', '/', 1, 1, 0)", modelora::kPanelNotFound},
      {"UserInterface.OpenToolPanelViewEx2('', '', 7, 1, 1, 0)", modelora::kPanelNotFound},
      {"UserInterface.OpenToolPanelViewEx2('/KOLABridge/Import OBJ Settings')", DISP_E_BADPARAMCOUNT},
      {"UserInterface.openToolPanelViewEx2('', '', '/KOLABridge/Nothing', 1, 1, 0)", modelora::kPanelNotFound},
      {"UserInterface.ClosePanel()", DISP_E_UNKNOWNNAME},
  };
  for (const Case& c : cases) EXPECT_EQ(host->Scripts().RunLine(c.line), c.code) << c.line;
  EXPECT_TRUE(host->UI()->OpenPanels().empty());
  // Output() joins all lines with newlines, so the message may be found in any of them.
  EXPECT_NE(Output().find("ERROR_PATH_NOT_FOUND (0x80070003): no settings panel at /KOLABridge/Nothing"),
            std::string::npos)
      << Output();
}

}  // namespace
