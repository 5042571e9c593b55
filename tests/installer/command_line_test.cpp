#include "installer/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kola::installer;

namespace {

struct SplitCase {
  const char* title;
  std::string line;
  bool ok;
  std::vector<std::string> arguments;  // without slot 0
  std::string message;
};

std::string Args(size_t count) {
  std::string line;
  for (size_t i = 0; i < count; ++i) line += (i ? " a" : "a");
  return line;
}

TEST(SplitCommandLine, Cases) {
  const std::string a259(259, 'x');
  const std::vector<SplitCase> cases = {
      {"empty", "", true, {""}, ""},
      {"blanks only", "    ", true, {""}, ""},
      {"blanks around and between", "  a   b  ", true, {"a", "b"}, ""},
      {"tab is ordinary", "a\tb c", true, {"a\tb", "c"}, ""},
      {"double quotes keep blanks", "\"I:/my host\" x", true, {"I:/my host", "x"}, ""},
      {"quotes join pieces", "a\"b c\"'d e'f", true, {"ab cd ef"}, ""},
      {"empty quotes give an empty argument", "\"\" b", true, {"", "b"}, ""},
      {"single inside double", "\"it's\"", true, {"it's"}, ""},
      {"double inside single", "'say \"hi\"'", true, {"say \"hi\""}, ""},
      {"open single", "a 'b", false, {}, "end of string with mismatched single quote (')\n"},
      {"open double", "a \"b", false, {}, "end of string with mismatched double quote (\")\n"},
      {"259 characters", a259, true, {a259}, ""},
      {"260 characters", a259 + "y", false, {}, ""},
      {"260 characters, quoted", "\"" + a259 + "y\"", false, {}, ""},
      {"99 arguments", Args(99), false, {}, "too many arguments. Increase MAX_ARGUMENTS\n"},
      {"100 arguments", Args(100), false, {}, "too many arguments. Increase MAX_ARGUMENTS\n"},
      {"98 arguments and trailing blanks", Args(98) + "   ", true, std::vector<std::string>(98, "a"), ""},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.title);
    const SplitResult result = SplitCommandLine(c.line);
    EXPECT_EQ(result.ok, c.ok);
    EXPECT_EQ(result.message, c.message);
    if (c.ok) {
      ASSERT_FALSE(result.arguments.empty());
      EXPECT_EQ(result.arguments[0], "kolaBridgeSetup");
      EXPECT_EQ(std::vector<std::string>(result.arguments.begin() + 1, result.arguments.end()), c.arguments);
    }
  }
}

TEST(ArgumentTests, InstallDirAndPackage) {
  struct Case {
    const char* argument;
    bool installDir;
    bool package;
  } const cases[] = {
      {"I:C:\\X", true, false}, {"I:C:\\", false, false},   {"i:/tmp/host", false, false},
      {".zsx", false, false},  {"a.ZsX", false, true},      {"I:/p/a.zsx", true, true},
      {"a.zsxx", false, false}, {"a_zsx", false, false},    {"", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    EXPECT_EQ(IsInstallDirArgument(c.argument), c.installDir);
    EXPECT_EQ(HasPackageExtension(c.argument), c.package);
  }
  EXPECT_EQ(StripArgumentPrefix("I:/p/a.zsx"), "/p/a.zsx");
}

TEST(MakePluginListPath, AddsOneSeparator) {
  EXPECT_EQ(MakePluginListPath("/opt/host"), "/opt/host/Md/Scripts/Plugins.xml");
  EXPECT_EQ(MakePluginListPath("/opt/host/"), "/opt/host/Md/Scripts/Plugins.xml");
  EXPECT_EQ(MakePluginListPath("C:\\Host\\"), "C:\\Host\\Md/Scripts/Plugins.xml");
}

TEST(JoinArguments, JoinsAndCuts) {
  EXPECT_EQ(JoinArguments({}), "");
  EXPECT_EQ(JoinArguments({"\t a", "b c"}), "a b c");
  EXPECT_EQ(JoinArguments({std::string(600, 'x')}).size(), kCommandLineBuffer - 1);
}

}  // namespace
