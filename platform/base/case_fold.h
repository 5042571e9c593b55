// Letter case folding for names that compare without regard to case (registry keys and
// values, type library and script names, resource names, XML names and file names). One rule
// everywhere: a letter folds to lower case. Where folded text is also ordered
// (CompareStringW with NORM_IGNORECASE) the direction matters: '[', '\', ']', '^', '_' and
// '`' lie between the capitals and the small letters, and sort below folded letters.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace kola {

// ASCII letters to lower case; everything else as it is.
constexpr char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char16_t FoldAscii(char16_t c) {
  return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}
inline std::string FoldAscii(std::string text) {
  for (char& c : text) c = FoldAscii(c);
  return text;
}
inline std::u16string FoldAscii(std::u16string text) {
  for (char16_t& c : text) c = FoldAscii(c);
  return text;
}

// ASCII letters and Latin-1's (U+00C0..U+00DE but U+00D7) to lower case, as Windows folds
// resource names.
constexpr char16_t FoldLatin1(char16_t c) {
  return c >= 0xC0 && c <= 0xDE && c != 0xD7 ? static_cast<char16_t>(c + 0x20) : FoldAscii(c);
}

// Equal once folded.
inline bool SameAscii(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return FoldAscii(x) == FoldAscii(y); });
}
inline bool SameAscii(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) {
           return FoldAscii(x) == FoldAscii(y);
         });
}
inline bool SameLatin1(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) {
           return FoldLatin1(x) == FoldLatin1(y);
         });
}

}  // namespace kola
