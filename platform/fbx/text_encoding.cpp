/*
 * Converts text scene bytes that begin with a UTF-16 byte-order mark into UTF-8 in place, and
 * rewrites an XML declaration's encoding value to name UTF-8. Utf16ToUtf8 decodes code units in
 * the mark's byte order, joining surrogate pairs, and replaces the input only when the whole text
 * decodes; DeclareUtf8 then patches the declaration of the converted text.
 */
#include "platform/fbx/text_encoding.h"

#include "platform/base/utf.h"

namespace fbx {

bool Utf16ToUtf8(std::string& bytes, std::string& error) {
  if (bytes.size() < 2) return false;
  const auto byte = [&](size_t i) -> char32_t { return static_cast<unsigned char>(bytes[i]); };
  const bool little = byte(0) == 0xFF && byte(1) == 0xFE;
  const bool big = byte(0) == 0xFE && byte(1) == 0xFF;
  if (!little && !big) return false;
  // Checked only once a mark is found, so the result is true with `error` set and the bytes
  // unchanged: the caller learns the text was UTF-16 but damaged.
  if (bytes.size() % 2 != 0) {
    error = "is damaged: its UTF-16 text has an odd number of bytes (it may have been cut short)";
    return true;
  }
  const auto unit = [&](size_t i) -> char32_t {
    // Joins two bytes into one 16-bit unit in the mark's order; e.g. after FF FE, the bytes 41 00
    // read as 0x0041.
    return little ? byte(i) | byte(i + 1) << 8 : byte(i) << 8 | byte(i + 1);
  };
  std::string out;
  out.reserve(bytes.size() / 2);
  // Starts at 2 to skip the mark, which is not copied into the output.
  for (size_t i = 2; i < bytes.size(); i += 2) {
    char32_t c = unit(i);
    if (kola::utf::IsHighSurrogate(c) || kola::utf::IsLowSurrogate(c)) {
      // A low surrogate first, or a high one at the end or not followed by a low one, counts as
      // lone.
      const bool paired =
          kola::utf::IsHighSurrogate(c) && i + 3 < bytes.size() && kola::utf::IsLowSurrogate(unit(i + 2));
      if (!paired) {
        error = "is damaged: its UTF-16 text has a lone surrogate at byte " + std::to_string(i);
        return true;
      }
      // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
      i += 2;
    }
    kola::utf::AppendUtf8(out, c);
  }
  // Reached only when every unit decoded, so each error return leaves `bytes` as given.
  bytes = std::move(out);
  return true;
}

void DeclareUtf8(std::string& xml) {
  if (!xml.starts_with("<?xml")) return;
  const size_t end = xml.find("?>");
  // Searched from the start; a match past the declaration's closing "?>" is dropped by the checks
  // below.
  const size_t name = xml.find("encoding", 0);
  if (end == std::string::npos || name == std::string::npos || name > end) return;
  const size_t open = xml.find_first_of("\"'", name);
  if (open == std::string::npos || open > end) return;
  // Closes on the same quote character that opened, so single or double quotes both work; only the
  // value between them is replaced.
  const size_t close = xml.find(xml[open], open + 1);
  if (close == std::string::npos || close > end) return;
  xml.replace(open + 1, close - open - 1, "UTF-8");
}

}  // namespace fbx
