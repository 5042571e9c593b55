#include "platform/win/codepage.h"

#include <gtest/gtest.h>

namespace {

using kola::AnsiToWide;
using kola::WideToAnsi;

struct RoundTrip {
  std::u16string wide;
  std::string narrow;
};

TEST(CodePage, WellFormedTextRoundTripsLosslessly) {
  const RoundTrip cases[] = {
      {u"", ""},
      {u"Cube_01", "Cube_01"},
      {u"Würfel", "W\xC3\xBC" "rfel"},
      {u"\u20AC", "\xE2\x82\xAC"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {u"a\U00010000z\uFFFF", "a\xF0\x90\x80\x80z\xEF\xBF\xBF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WideToAnsi(c.wide), c.narrow);
    EXPECT_EQ(AnsiToWide(c.narrow), c.wide);
  }
  const char16_t withZero[] = {u'a', 0, u'b'};
  EXPECT_EQ(WideToAnsi({withZero, 3}), std::string("a\0b", 3));
}

TEST(CodePage, LoneSurrogatesBecomeReplacementCharacters) {
  const char16_t lowFirst[] = {0xDC00, u'x'};
  const char16_t highAtEnd[] = {u'x', 0xD800};
  const char16_t highHigh[] = {0xD800, 0xD801, 0xDC01};
  EXPECT_EQ(WideToAnsi({lowFirst, 2}), "\xEF\xBF\xBDx");
  EXPECT_EQ(WideToAnsi({highAtEnd, 2}), "x\xEF\xBF\xBD");
  EXPECT_EQ(WideToAnsi({highHigh, 3}), "\xEF\xBF\xBD\xF0\x90\x90\x81");
}

TEST(CodePage, MalformedUtf8IsReplacedWithoutSwallowingWhatFollows) {
  const struct {
    std::string narrow;
    std::u16string wide;
  } cases[] = {
      {"\x80", u"\uFFFD"},                      // stray continuation byte
      {"\xC3", u"\uFFFD"},                      // truncated at the end
      {"\xC3" "A", u"\uFFFD" "A"},              // truncated before an ASCII byte
      {"\xE2\x82" "A", u"\uFFFD" "A"},          // three-byte sequence cut short
      {"\xC0\xAF", u"\uFFFD\uFFFD"},            // overlong lead bytes are never valid
      {"\xE0\x80\xAF", u"\uFFFD"},              // overlong three-byte form
      {"\xED\xA0\x80", u"\uFFFD"},              // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD"},          // beyond U+10FFFF
      {"\xFF" "ok", u"\uFFFDok"},
  };
  for (const auto& c : cases) EXPECT_EQ(AnsiToWide(c.narrow), c.wide) << c.narrow.size();
}

TEST(CodePage, EveryByteStringConvertsWithoutFailing) {
  // Every two-byte input: the conversion must finish and its result must be valid UTF-16
  // that converts back without replacement growth beyond one character per byte.
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      const std::string in{static_cast<char>(a), static_cast<char>(b)};
      const std::u16string wide = AnsiToWide(in);
      ASSERT_LE(wide.size(), 2u);
      ASSERT_EQ(AnsiToWide(WideToAnsi(wide)), wide);
    }
  }
}

}  // namespace
