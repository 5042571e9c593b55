#include "platform/win/codepage.h"

#include "platform/base/utf.h"

namespace kola {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

using utf::AppendUtf16;
using utf::AppendUtf8;
using utf::IsHighSurrogate;
using utf::IsLowSurrogate;

}  // namespace

std::string WideToAnsi(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      c = 0x10000 + ((c - 0xD800) << 10) + (char32_t{text[i + 1]} - 0xDC00);
      ++i;
    } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
      c = kReplacement;
    }
    AppendUtf8(out, c);
  }
  return out;
}

std::u16string AnsiToWide(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  // A malformed sequence is replaced once and reading resumes at the first byte that did
  // not belong to it, so a valid character after it is never swallowed.
  for (size_t i = 0; i < text.size();) {
    const utf::Utf8Step step = utf::DecodeUtf8(text, i);
    AppendUtf16(out, step.ok ? step.c : kReplacement);
    i += step.used;
  }
  return out;
}

}  // namespace kola
