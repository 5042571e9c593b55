// UTF-8 and UTF-16 code units from and to code points, shared by every place that moves text
// between the two encodings. Header-only, so build tools can use it without the platform.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kola::utf {

inline bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
inline bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
inline bool IsScalar(char32_t c) { return c <= 0x10FFFF && !IsHighSurrogate(c) && !IsLowSurrogate(c); }

inline void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

inline void AppendUtf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  }
}

// One UTF-8 sequence read strictly (no overlong forms, no surrogates, nothing past
// U+10FFFF). `used` is how many bytes belong to it, also when it is malformed, so a reader
// that replaces a bad sequence resumes at the first byte that was not part of it.
struct Utf8Step {
  char32_t c = 0;
  size_t used = 1;
  bool ok = false;
};

inline Utf8Step DecodeUtf8(std::string_view text, size_t i) {
  const auto byte = [&](size_t at) { return static_cast<unsigned char>(text[at]); };
  const unsigned char lead = byte(i);
  Utf8Step step;
  size_t extra = 0;
  char32_t min = 0;
  if (lead < 0x80) {
    step.c = lead;
    step.ok = true;
    return step;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1, step.c = lead & 0x1Fu, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2, step.c = lead & 0x0Fu, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3, step.c = lead & 0x07u, min = 0x10000;
  } else {
    return step;
  }
  for (; step.used <= extra; ++step.used) {
    if (i + step.used >= text.size() || (byte(i + step.used) & 0xC0) != 0x80) return step;
    step.c = (step.c << 6) | (byte(i + step.used) & 0x3Fu);
  }
  step.ok = step.c >= min && IsScalar(step.c);
  return step;
}

}  // namespace kola::utf
