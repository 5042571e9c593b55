/*
 * Checks GUID formatting and how EditPluginList rewrites an XML plug-in list for one package
 * entry. Each editing case goes through Edit, which expects success, and compares the whole output
 * document with the expected one. Any change to the bytes kept, the entry removed, or where and
 * how the new entry is written therefore shows up as a mismatch. Refusal cases expect false with a
 * message instead.
 */
#include "installer/plugin_list.h"

#include <gtest/gtest.h>

#include <string>

using namespace kola::installer;

namespace {

const std::string kGuid = "{17531634-6B96-4939-8B19-17DF5B7C539F}";

// The description holds every character NewEntry expects escaped, and the negative version is
// written as is after "v.".
PackageEntry Entry() { return {kGuid, "Brücke", "a \"desc\" & <more>", "pkg/a.zsx", -7}; }

// The exact text EditPluginList must write for Entry(), attributes in this order and ZS_DATA
// self-closing.
std::string NewEntry() {
  return "<ZS_PLUGIN ZS_GUID=\"" + kGuid +
         "\"><ZS_DATA STATUS=\"LOADED\" NAME=\"Brücke\" DESC=\"a &quot;desc&quot; &amp; &lt;more&gt;\" "
         "PATH=\"pkg/a.zsx\" VERSION=\"v.-7\"/></ZS_PLUGIN>";
}

std::string Edit(const std::string& list) {
  std::string out, error;
  EXPECT_TRUE(EditPluginList(list, Entry(), out, error)) << error;
  return out;
}

TEST(GuidText, NoLeadingZeros) {
  EXPECT_EQ(GuidText(MakeGuid("{17531634-6B96-4939-8B19-17DF5B7C539F}")), kGuid);
  // Each field is upper-case hex without leading zeros, and each of the last eight bytes stands
  // alone: 02 03 give "23", and 04 through 0A give "45678A".
  EXPECT_EQ(GuidText(MakeGuid("{0A1B2C3D-0E0F-0001-0203-04050607080A}")), "{A1B2C3D-E0F-1-23-45678A}");
  EXPECT_EQ(GuidText(GUID{}), "{0-0-0-00-000000}");
}

// Everything but the removed and the added entry stays byte for byte.
TEST(EditPluginList, KeepsTheRestByteForByte) {
  // Parts a rewrite could disturb: a BOM, single-quoted and spaced attributes, a DOCTYPE whose
  // inner comment holds "] >", entity and character references, and CRLF line ends.
  const std::string head =
      "\xEF\xBB\xBF<?xml version='1.0'  encoding=\"utf-8\" standalone='yes'?>\r\n"
      "<!DOCTYPE ZS_ROOT [ <!ENTITY who \"Wörld\"> <!-- ] > --> ]>\r\n"
      "<!-- Plug-ins — ünïcode -->\r\n<ZS_ROOT  b='2' a=\"1\">\r\n\t<ZS_EXTENSIONS   >\r\n"
      "\t\t<ZS_PLUGIN ZS_GUID=\"{B}\" ><ZS_DATA NAME=\"&who;&#233;\" X='&gt;'></ZS_DATA></ZS_PLUGIN>\r\n";
  // The matching entry is removed together with its indentation, its trailing blanks and its line
  // end.
  const std::string old =
      "\t\t<ZS_PLUGIN ZS_GUID=\"" + kGuid + "\">\r\n\t\t\t<ZS_DATA NAME=\"old\"/>\r\n\t\t</ZS_PLUGIN>  \r\n";
  // None of these match: tag-like text in CDATA or a processing instruction, a lower-case GUID, a
  // GUID with a trailing blank, and a plug-in without one.
  const std::string middle =
      "\t\t<![CDATA[ <ZS_PLUGIN> ]]><?pi <ZS_X> ?>\r\n"
      "\t\t<ZS_PLUGIN ZS_GUID=\"{17531634-6b96-4939-8b19-17df5b7c539f}\"/>\r\n"
      "\t\t<ZS_PLUGIN ZS_GUID=\"{17531634-6B96-4939-8B19-17DF5B7C539F }\"/>\r\n"
      "\t\t<ZS_PLUGIN/>\r\n";
  const std::string tail = "\t</ZS_EXTENSIONS>\r\n</ZS_ROOT>\r\n<!-- after -->  \r\n\r\n";
  // The new entry goes last in ZS_EXTENSIONS, indented like its siblings and ended with the file's
  // CRLF.
  EXPECT_EQ(Edit(head + old + middle + tail), head + middle + "\t\t" + NewEntry() + "\r\n" + tail);
}

TEST(EditPluginList, WhichEntryGoes) {
  const std::string same = "<ZS_PLUGIN ZS_GUID=\"" + kGuid + "\"/>";
  // The same GUID with a leading zero, which stays in place because GUIDs are compared as exact
  // text.
  const std::string zeros = "<ZS_PLUGIN ZS_GUID=\"{017531634-6B96-4939-8B19-17DF5B7C539F}\"/>";
  struct Case {
    const char* title;
    std::string before;
    std::string after;
  } const cases[] = {
      {"first of two goes", "<r><ZS_EXTENSIONS>" + same + same + "</ZS_EXTENSIONS></r>",
       "<r><ZS_EXTENSIONS>" + same + NewEntry() + "</ZS_EXTENSIONS></r>"},
      {"leading zero kept", "<r><ZS_EXTENSIONS>" + zeros + "</ZS_EXTENSIONS></r>",
       "<r><ZS_EXTENSIONS>" + zeros + NewEntry() + "</ZS_EXTENSIONS></r>"},
      {"outside ZS_EXTENSIONS removed", "<r><x>" + same + "</x><ZS_EXTENSIONS/></r>",
       "<r><x></x><ZS_EXTENSIONS>" + NewEntry() + "</ZS_EXTENSIONS></r>"},
      {"first ZS_EXTENSIONS only", "<r><ZS_EXTENSIONS></ZS_EXTENSIONS><ZS_EXTENSIONS/></r>",
       "<r><ZS_EXTENSIONS>" + NewEntry() + "</ZS_EXTENSIONS><ZS_EXTENSIONS/></r>"},
      {"entry inside the old one's subtree gone with it",
       "<r>\n  <ZS_PLUGIN ZS_GUID=\"" + kGuid + "\"><ZS_EXTENSIONS/></ZS_PLUGIN>\n  <ZS_EXTENSIONS>\n  </ZS_EXTENSIONS>\n</r>",
       "<r>\n  <ZS_EXTENSIONS>\n    " + NewEntry() + "\n  </ZS_EXTENSIONS>\n</r>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(Edit(c.before), c.after);
  }
}

// With a declared non-UTF-8 encoding the é byte already in the file stays, and the ü in the new
// name becomes &#252;. The replace covers 2 bytes because ü takes two bytes in UTF-8.
TEST(EditPluginList, OtherEncodingGetsCharacterReferences) {
  const std::string list = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r t=\"\xE9\"><ZS_EXTENSIONS/></r>";
  EXPECT_EQ(Edit(list), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r t=\"\xE9\"><ZS_EXTENSIONS>" +
                            NewEntry().replace(NewEntry().find("ü"), 2, "&#252;") + "</ZS_EXTENSIONS></r>");
}

// Covers unparseable, truncated, two-root and UTF-16 lists, a list with no ZS_EXTENSIONS, and
// entry text that cannot be written as XML.
TEST(EditPluginList, RefusesWhatItCannotEdit) {
  struct Case {
    const char* title;
    std::string list;
    PackageEntry entry;
  } const cases[] = {
      {"empty", "", Entry()},
      {"not XML", "just text", Entry()},
      {"damaged", "<r><ZS_EXTENSIONS></r>", Entry()},
      {"truncated", "<r><ZS_EXTENSIONS/>", Entry()},
      {"two roots", "<r/><r/>", Entry()},
      {"UTF-16", std::string("\xFF\xFE<\0r\0/\0>\0", 10), Entry()},
      {"no ZS_EXTENSIONS", "<r><ZS_PLUGIN ZS_GUID=\"" + kGuid + "\"/></r>", Entry()},
      {"control character in a name", "<r><ZS_EXTENSIONS/></r>", {kGuid, "a\x01", "", "p.zsx", 1}},
      {"malformed UTF-8 in a path", "<r><ZS_EXTENSIONS/></r>", {kGuid, "", "", "\xC3(.zsx", 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    std::string out, error;
    EXPECT_FALSE(EditPluginList(c.list, c.entry, out, error));
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
