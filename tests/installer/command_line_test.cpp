/*
 * Checks the installer's command-line helpers with table-driven cases. SplitCommandLine turns one
 * line into arguments behind a fixed first slot. The argument tests cover the I: folder prefix and
 * the package extension, and MakePluginListPath builds the list's path. JoinArguments builds a
 * line that SplitCommandLine must turn back into the same arguments, so a change to quoting or to
 * the length and count limits on one side has to be matched on the other.
 */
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

// Builds count one-letter arguments split by single blanks: Args(3) gives "a a a" and Args(0) an
// empty line.
std::string Args(size_t count) {
  std::string line;
  for (size_t i = 0; i < count; ++i) line += (i ? " a" : "a");
  return line;
}

TEST(SplitCommandLine, Cases) {
  const std::string a259(259, 'x');
  // Limits the cases pin: one argument of 259 characters passes and 260 fails with an empty
  // message, quoted or not. Slot 0 holds the program name, so 98 typed arguments fill 99 slots and
  // pass, while 99 are refused. A blank-only line still yields one empty argument, and tabs do not
  // separate.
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
      // Guards the slot-0 read below, since every successful split must carry the program name
      // first.
      ASSERT_FALSE(result.arguments.empty());
      EXPECT_EQ(result.arguments[0], "kolaBridgeSetup");
      EXPECT_EQ(std::vector<std::string>(result.arguments.begin() + 1, result.arguments.end()), c.arguments);
    }
  }
}

// The folder prefix counts only as upper-case I: followed by more than a bare drive root. The
// extension check ignores case but needs a name before .zsx and nothing after it.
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

// The split gives back exactly what the shell passed.
TEST(JoinArguments, SplitGivesTheArgumentsBack) {
  // Arguments that force quoting: blanks, both quote kinds, empty strings, tabs, a control byte
  // and multi-byte UTF-8.
  const std::vector<std::vector<std::string>> cases = {
      {"I:/x/My Plugins", "/x/My Plugins/kolaBridge.zsx"},
      {"Bob's.zsx", "say \"hi\".zsx", "it's \"both\"", "''", "\"\""},
      {"", "  ", "a  b ", "\t lead", "\x7f", "tab\tinside", "Größe.zsx"},
      {"'" + std::string(103, '"')},  // 518 bytes quoted
  };
  for (const auto& arguments : cases) {
    SCOPED_TRACE(arguments.front());
    const JoinedLine joined = JoinArguments(arguments);
    EXPECT_TRUE(joined.leftOut.empty()) << joined.line;
    const SplitResult split = SplitCommandLine(joined.line);
    ASSERT_TRUE(split.ok) << joined.line << split.message;
    EXPECT_EQ(std::vector<std::string>(split.arguments.begin() + 1, split.arguments.end()), arguments) << joined.line;
  }
  EXPECT_EQ(JoinArguments({}).line, "");
}

// Only whole arguments go into the line; from the first that does not fit on, all are left out.
TEST(JoinArguments, LeavesOutWhatDoesNotFitWhole) {
  // Two 255-byte arguments and two blanks leave 7 bytes before the 519-byte edge these cases
  // probe.
  const std::string a = std::string(255, 'a');
  const std::string b = std::string(255, 'b');
  struct Case {
    const char* title;
    std::vector<std::string> arguments;
    // The count of leading arguments that fit; the rest must come back in leftOut, in order.
    size_t kept;
  } const cases[] = {
      {"519 bytes fit", {a, b, "cde.zsx"}, 3},  // 255 + 1 + 255 + 1 + 7
      {"one byte over", {a, b, "cdef.zsx", "e"}, 2},
      {"quotes count", {a, b, "c e.zsx"}, 2},
      {"a long one stops the rest", {"x", "'" + std::string(200, '"'), "y"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const JoinedLine joined = JoinArguments(c.arguments);
    // In "quotes count" the blank forces quotes, so 7 bytes become 9 and cross the edge.
    EXPECT_LE(joined.line.size(), kCommandLineBuffer - 1);
    EXPECT_EQ(joined.leftOut, std::vector<std::string>(c.arguments.begin() + static_cast<std::ptrdiff_t>(c.kept),
                                                      c.arguments.end()));
    const SplitResult split = SplitCommandLine(joined.line);
    ASSERT_TRUE(split.ok);
    // One more than kept, for slot 0.
    EXPECT_EQ(split.arguments.size(), c.kept + 1);
  }
}

}  // namespace
