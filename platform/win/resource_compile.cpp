// The resource compiler: reads a resource script and writes a C++ source that holds the
// resources' bytes, a kola::ResourceTable over them and a static object that registers the
// table with the platform library while the module that holds it is loaded.
//
// The script: one resource a line, "TYPE NAME VALUE"; '#' starts a comment outside quotes.
//   BITMAP          RT_BITMAP from a 24- or 32-bit BMP file, its 14-byte file header dropped
//   RCDATA          RT_RCDATA, the file's bytes
//   MANIFEST        RT_MANIFEST, the file's bytes
//   STRING          one string of the RT_STRING table: NAME its id (0-65535), VALUE a quoted text
//   VERSIONINFO     RT_VERSION, compiled from a version file (below) into VS_VERSIONINFO
//   REGISTRY, TYPELIB, PNG, BINARY   the text types of those names, the file's bytes (a PNG
//                   is checked); BINARY is where a host keeps its serialized objects
//   "TYPE"          a quoted text: a text type of one's own, the file's bytes
// NAME is an id (1-65535, decimal or 0x) or a quoted text, stored folded to lower case (text
// names and types compare without regard to case); a text may not start with '#', which
// FindResource reads as an id. VALUE is a file, bare or quoted,
// relative to the script's folder; ${NAME} in it is replaced by the path defined for NAME
// (kola_rc's -D NAME=path).
// Quoted texts are UTF-8 with the escapes \\ \" \n \r \t \0 \xHH \uHHHH \UHHHHHHHH.
//
// The version file: one "Key = value" a line, '#' comments.
//   FileVersion = 1,0,0,1              four numbers 0-65535 (',' or '.'), required
//   ProductVersion = 1,0,0,1           the same, FileVersion when not given
//   FileFlagsMask, FileFlags, FileOS, FileType, FileSubtype = a number (decimal or 0x)
//   Language = 0x0409, CodePage = 1252 the one translation, and the string table's name
//   Key = "text"                       a string of the string table, in the order given
//
// Any error is a Failure that says "file:line: error: what".
#include "platform/win/resource_compile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/base/case_fold.h"
#include "platform/base/utf.h"

namespace kola::rc {

void Fail(const Place& place, const std::string& what) {
  if (place.line == 0) throw Failure{place.file + ": error: " + what};
  throw Failure{place.file + ":" + std::to_string(place.line) + ": error: " + what};
}

namespace {

namespace fs = std::filesystem;

// Caps every file ReadFile takes, the script and version files included: 64 << 20 is 67108864
// bytes. BitmapResource relies on this bound when it multiplies sizes read from a file.
constexpr uint64_t kMaxResourceBytes = uint64_t{64} << 20;
// Emit gives this language to every table entry; a version file's Language changes only the
// translation inside the version block, never the entry's language.
constexpr uint16_t kLanguage = 0x0409;  // every resource's, and the version's default

// ---- text ----

using kola::utf::AppendUtf16;
using kola::utf::AppendUtf8;
using kola::utf::IsScalar;

// The inside of a quoted text, as code points.
std::u32string DecodeText(std::string_view raw, const Place& place) {
  std::u32string out;
  size_t i = 0;
  // Bytes outside escapes are decoded one UTF-8 sequence at a time, and step.used moves i past the
  // whole sequence.
  while (i < raw.size()) {
    if (raw[i] != '\\') {
      const kola::utf::Utf8Step step = kola::utf::DecodeUtf8(raw, i);
      if (!step.ok) Fail(place, "a quoted text is not valid UTF-8");
      out.push_back(step.c);
      i += step.used;
      continue;
    }
    if (i + 1 >= raw.size()) Fail(place, "a quoted text ends in a lone backslash");
    const char escape = raw[i + 1];
    // i now points past the escape letter. The simple escapes continue the loop directly, while x,
    // u and U leave the switch with digits set for the hex read below.
    i += 2;
    size_t digits = 0;
    switch (escape) {
      case '\\': out.push_back(U'\\'); continue;
      case '"': out.push_back(U'"'); continue;
      case 'n': out.push_back(U'\n'); continue;
      case 'r': out.push_back(U'\r'); continue;
      case 't': out.push_back(U'\t'); continue;
      // \0 yields a zero code point; callers that cannot hold one (names and version keys) refuse
      // it after decoding.
      case '0': out.push_back(U'\0'); continue;
      case 'x': digits = 2; break;
      case 'u': digits = 4; break;
      case 'U': digits = 8; break;
      default: {
        std::string shown(1, escape);
        // A control or non-ASCII escape letter is shown as '?' so the message itself stays
        // printable.
        if (static_cast<unsigned char>(escape) < 0x20 || static_cast<unsigned char>(escape) >= 0x7F) shown = "?";
        Fail(place, "bad escape '\\" + shown + "' in a quoted text");
      }
    }
    uint32_t value = 0;
    // substr stops at the end of raw, so too few digits leave hex shorter than digits: "\x4" at
    // the end of a text gives hex "4", size 1 against 2, and fails.
    const std::string_view hex = raw.substr(i, digits);
    const auto [end, error] = std::from_chars(hex.data(), hex.data() + hex.size(), value, 16);
    // from_chars must read every digit, so "\x4g" fails on end; a value IsScalar refuses fails
    // with the same message.
    if (hex.size() != digits || error != std::errc() || end != hex.data() + hex.size() || !IsScalar(value)) {
      Fail(place, std::string("bad escape '\\") + escape + "': it takes " + std::to_string(digits) +
                      " hex digits naming a Unicode character");
    }
    out.push_back(value);
    i += digits;
  }
  return out;
}

// The result's size() counts UTF-16 units, which is what the 65535 limit on a STRING and the
// version lengths count.
std::u16string ToUtf16(std::u32string_view text) {
  std::u16string out;
  for (char32_t c : text) AppendUtf16(out, c);
  return out;
}

std::string ToUtf8(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) AppendUtf8(out, c);
  return out;
}

// Keywords and version-file keys match without regard to ASCII case, so "bitmap", "Bitmap" and
// "BITMAP" are all BITMAP.
bool SameWord(std::string_view a, std::string_view b) { return kola::SameAscii(a, b); }

// ---- lines ----

struct Token {
  std::string raw;  // a quoted token without its quotes, escapes not yet read
  // Tells a literal "=" word apart from a quoted "=", which the version-file check refuses as a
  // separator.
  bool quoted = false;
};

bool IsSpace(char c) { return c == ' ' || c == '\t'; }

// Splits a line into words and quoted texts; a '#' that starts a word starts a comment.
// With `equals`, '=' outside quotes is a word of its own.
std::vector<Token> Tokenize(std::string_view line, const Place& place, bool equals) {
  std::vector<Token> tokens;
  size_t i = 0;
  // The whole line is checked before tokenizing, so a control byte inside a comment or a quoted
  // text is refused too; a tab is allowed as a separator.
  for (char c : line) {
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t') Fail(place, "a control character in the line");
  }
  while (true) {
    while (i < line.size() && IsSpace(line[i])) ++i;
    if (i == line.size() || line[i] == '#') break;
    if (line[i] == '"') {
      size_t j = i + 1;
      while (j < line.size() && line[j] != '"') j += line[j] == '\\' ? 2 : 1;
      if (j >= line.size()) Fail(place, "a quoted text is not closed");
      tokens.push_back({std::string(line.substr(i + 1, j - i - 1)), true});
      i = j + 1;
      // After the closing quote only a space, the line's end or (with equals) '=' may follow: "a"b
      // is refused, while "Key"= 1 is taken.
      if (i < line.size() && !IsSpace(line[i]) && !(equals && line[i] == '=')) {
        Fail(place, "a quoted text must be followed by a space");
      }
    } else if (equals && line[i] == '=') {
      tokens.push_back({"=", false});
      ++i;
    } else {
      size_t j = i;
      // With equals, a word also ends at '=', so FileFlags=0x3 gives three tokens: FileFlags, =
      // and 0x3.
      while (j < line.size() && !IsSpace(line[j]) && !(equals && line[j] == '=')) {
        if (line[j] == '"') Fail(place, "a quote inside a word (quote the whole text)");
        ++j;
      }
      tokens.push_back({std::string(line.substr(i, j - i)), false});
      i = j;
    }
  }
  return tokens;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string_view rest(text);
  // A UTF-8 byte order mark at the start is skipped so it does not become part of the first word.
  if (rest.substr(0, 3) == "\xEF\xBB\xBF") rest.remove_prefix(3);
  while (!rest.empty()) {
    // For a last line without a newline, find gives npos and min clamps it to the text's size.
    // Empty lines are kept, so index plus one is the line number in messages, and a final newline
    // adds no empty line because the loop stops once rest is empty.
    const size_t end = std::min(rest.find('\n'), rest.size());
    std::string_view line = rest.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return lines;
}

// A whole word as a number, decimal or 0x hex.
std::optional<uint32_t> ParseNumber(std::string_view text) {
  // "0x" alone is too short to count as a prefix, so it is read in base 10 and fails at 'x'.
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  uint32_t value = 0;
  // A sign is refused on both paths, so "0x-5" and "+3" fail; a value above 0xFFFFFFFF fails in
  // from_chars as out of range.
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::vector<uint8_t> ReadFile(const fs::path& path, const Place& place) {
  std::error_code error;
  // status follows symlinks, and any error leaves a status for which exists is false, which is
  // reported as no such file.
  const fs::file_status status = fs::status(path, error);
  if (!fs::exists(status)) Fail(place, "cannot read '" + path.string() + "': no such file");
  if (!fs::is_regular_file(status)) Fail(place, "cannot read '" + path.string() + "': not a regular file");
  const uintmax_t size = fs::file_size(path, error);
  // A size that cannot be read is reported with the size message too.
  if (error || size > kMaxResourceBytes) {
    Fail(place, "'" + path.string() + "' is larger than a resource may be (64 MiB)");
  }
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> data(static_cast<size_t>(size));
  // The read must fill the buffer and then find end of file, so a file that shrank or grew after
  // file_size is refused rather than cut short.
  if (!in || !in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size())) ||
      in.peek() != std::char_traits<char>::eof()) {
    Fail(place, "cannot read '" + path.string() + "': " + std::strerror(errno));
  }
  return data;
}

// Little-endian reads with no bounds check; callers must check the size first, as BitmapResource
// does before its fixed-offset fields.
uint16_t Get16(const std::vector<uint8_t>& d, size_t at) {
  return static_cast<uint16_t>(d[at] | (d[at + 1] << 8));
}
uint32_t Get32(const std::vector<uint8_t>& d, size_t at) {
  return uint32_t{d[at]} | (uint32_t{d[at + 1]} << 8) | (uint32_t{d[at + 2]} << 16) | (uint32_t{d[at + 3]} << 24);
}

// Writes low byte first, the little-endian order every structure built here uses.
void Put16(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t value) {
  Put16(out, static_cast<uint16_t>(value));
  Put16(out, static_cast<uint16_t>(value >> 16));
}
void PutText(std::vector<uint8_t>& out, std::u16string_view text) {
  for (char16_t c : text) Put16(out, c);
}

// ---- bitmaps ----

// A BMP file as RT_BITMAP holds it: the file header goes, and the pixels are made to follow
// the info header, masks and colour table straight away, as a packed DIB must.
std::vector<uint8_t> BitmapResource(const std::vector<uint8_t>& file, const std::string& name, const Place& place) {
  constexpr size_t kFileHeader = 14;
  const auto refuse = [&](const std::string& why) { Fail(place, "'" + name + "' " + why); };
  // 14 + 40 = 54 bytes at least, so every fixed field read below (the last, the colour count, ends
  // at offset 49) lies inside the file.
  if (file.size() < kFileHeader + 40 || file[0] != 'B' || file[1] != 'M') refuse("is not a BMP file");
  const uint32_t pixelsAt = Get32(file, 10);
  const uint32_t headerSize = Get32(file, 14);
  // The five accepted sizes are those of BITMAPINFOHEADER and its V2, V3, V4 and V5 successors.
  if (headerSize != 40 && headerSize != 52 && headerSize != 56 && headerSize != 108 && headerSize != 124) {
    refuse("has a bitmap header of " + std::to_string(headerSize) + " bytes, which is none of Windows' own");
  }
  if (kFileHeader + headerSize > file.size()) refuse("is cut short inside its header");
  const auto width = static_cast<int32_t>(Get32(file, 18));
  const auto height = static_cast<int32_t>(Get32(file, 22));
  const uint16_t planes = Get16(file, 26);
  const uint16_t bits = Get16(file, 28);
  const uint32_t compression = Get32(file, 30);
  const uint32_t coloursUsed = Get32(file, 46);
  if (bits != 24 && bits != 32) refuse("is a " + std::to_string(bits) + "-bit BMP; only 24- and 32-bit ones are taken");
  // A negative height is a top-down bitmap and is taken; zero and INT32_MIN are refused with a
  // zero width.
  if (planes != 1 || width <= 0 || height == 0 || height == INT32_MIN) refuse("has a bad size or plane count");
  constexpr uint32_t kRgb = 0;
  constexpr uint32_t kBitFields = 3;
  if (compression != kRgb && !(compression == kBitFields && bits == 32)) refuse("is compressed");
  if (coloursUsed > 256) refuse("has a colour table of more than 256 entries");
  // With BI_BITFIELDS and a 40-byte header, three 4-byte colour masks follow the header; the
  // larger headers hold their masks inside themselves.
  const uint64_t masks = compression == kBitFields && headerSize == 40 ? 12 : 0;
  // Where the pixels may start at the earliest: a plain 40-byte header with no masks or colour
  // table gives 14 + 40 = 54.
  const uint64_t headerEnd = kFileHeader + headerSize + masks + uint64_t{coloursUsed} * 4;
  // Rows are padded to whole 4-byte units: width 3 at 24 bits gives (72 + 31) / 32 * 4 = 12 bytes.
  const uint64_t rowBytes = (uint64_t{static_cast<uint32_t>(width)} * bits + 31) / 32 * 4;
  const auto rows = static_cast<uint64_t>(height < 0 ? -int64_t{height} : int64_t{height});
  // Pixels may start after headerEnd; any gap between the two is dropped from the resource.
  if (pixelsAt < headerEnd) refuse("has its pixels overlapping its header");
  // Each factor is checked against the file's size (at most 64 MiB) before they multiply.
  if (headerEnd > file.size() || rowBytes > file.size() || rows > file.size() || rowBytes * rows > file.size() ||
      pixelsAt > file.size() - rowBytes * rows) {
    refuse("is cut short: its pixels do not fit the file");
  }
  const uint64_t pixelBytes = rowBytes * rows;
  // Copies everything from the info header through the masks and colour table; the file header's
  // 14 bytes are left out.
  std::vector<uint8_t> out(file.begin() + kFileHeader, file.begin() + static_cast<ptrdiff_t>(headerEnd));
  // The pixel rows then follow at once: a 2x2 24-bit bitmap with pixelsAt 54 gives 40 header bytes
  // plus 2 rows of 8, 56 in all.
  out.insert(out.end(), file.begin() + pixelsAt, file.begin() + static_cast<ptrdiff_t>(pixelsAt + pixelBytes));
  return out;
}

// ---- version information ----

struct VersionInfo {
  // Empty until FileVersion is given, so ParseVersionFile can tell a missing FileVersion apart.
  std::optional<std::array<uint16_t, 4>> fileVersion;
  std::optional<std::array<uint16_t, 4>> productVersion;
  uint32_t fileFlagsMask = 0x3F;
  uint32_t fileFlags = 0;
  uint32_t fileOs = 0x00040004;  // VOS_NT_WINDOWS32
  uint32_t fileType = 2;         // VFT_DLL
  uint32_t fileSubtype = 0;
  uint16_t language = kLanguage;
  uint16_t codePage = 1252;
  // Pairs of key and text in UTF-16, without their terminating zeros; CompileVersion adds those.
  std::vector<std::pair<std::u16string, std::u16string>> strings;
};

std::optional<std::array<uint16_t, 4>> ParseVersion(std::string_view text) {
  std::array<uint16_t, 4> parts{};
  for (size_t k = 0; k < 4; ++k) {
    // ',' and '.' may be mixed within one version, as in "1.0,0.1".
    const size_t end = std::min(text.find_first_of(",."), text.size());
    const std::string_view part = text.substr(0, end);
    // Only up to five plain digits reach ParseNumber, so no 0x prefix or sign gets through; 65536
    // has five digits but is refused below.
    if (part.empty() || part.size() > 5 || part.find_first_not_of("0123456789") != std::string_view::npos) {
      return std::nullopt;
    }
    const std::optional<uint32_t> value = ParseNumber(part);
    if (!value || *value > 0xFFFF) return std::nullopt;
    parts[k] = static_cast<uint16_t>(*value);
    const bool last = end == text.size();
    // The part that reaches the end must be the fourth: "1,0,0" fails at the third part, and
    // "1,0,0,1,2" or "1,0,0,1," fails at the fourth.
    if (last != (k == 3)) return std::nullopt;  // fewer or more than four
    text.remove_prefix(last ? end : end + 1);
  }
  return parts;
}

VersionInfo ParseVersionFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  VersionInfo info;
  const std::vector<std::string> lines = SplitLines(std::string(bytes.begin(), bytes.end()));
  std::map<std::u16string, size_t> seen;  // folded key -> line
  for (size_t n = 0; n < lines.size(); ++n) {
    const Place place{path.string(), n + 1};
    const std::vector<Token> tokens = Tokenize(lines[n], place, true);
    if (tokens.empty()) continue;
    // Exactly three tokens, the middle one a bare "="; a value with spaces must be quoted.
    if (tokens.size() != 3 || tokens[1].quoted || tokens[1].raw != "=") Fail(place, "expected: Key = value");
    const Token& keyToken = tokens[0];
    if (!keyToken.quoted && keyToken.raw.find_first_not_of(kWordCharacters) != std::string::npos) {
      Fail(place, "a key is a word of letters, digits and '_', or a quoted text");
    }
    // A bare key is widened byte by byte; a quoted key is decoded with its escapes.
    const std::u16string key = keyToken.quoted ? ToUtf16(DecodeText(keyToken.raw, place))
                                               : std::u16string(keyToken.raw.begin(), keyToken.raw.end());
    if (key.empty() || key.find(u'\0') != std::u16string::npos) Fail(place, "an empty key, or one that holds a zero");
    const Token& value = tokens[2];
    const std::u16string identity = kola::FoldAscii(key) + (value.quoted ? u"\"" : u"");
    if (const auto [at, fresh] = seen.emplace(identity, n + 1); !fresh) {
      Fail(place, "'" + tokens[0].raw + "' is given twice (first on line " + std::to_string(at->second) + ")");
    }
    if (value.quoted) {
      info.strings.emplace_back(key, ToUtf16(DecodeText(value.raw, place)));
      continue;
    }
    // The raw token is matched whether or not it was quoted, so "FileFlags" = 3 sets the field
    // just as FileFlags = 3 does.
    const std::string& word = tokens[0].raw;
    // Fail throws, so *parsed is only reached for a number within max.
    const auto number = [&](uint32_t max) {
      const std::optional<uint32_t> parsed = ParseNumber(value.raw);
      if (!parsed || *parsed > max) Fail(place, "'" + value.raw + "' is not a number up to " + std::to_string(max));
      return *parsed;
    };
    if (SameWord(word, "FileVersion") || SameWord(word, "ProductVersion")) {
      const auto version = ParseVersion(value.raw);
      if (!version) Fail(place, "'" + value.raw + "' is not a version of four numbers 0-65535, such as 1,0,0,1");
      (SameWord(word, "FileVersion") ? info.fileVersion : info.productVersion) = version;
    } else if (SameWord(word, "FileFlagsMask")) {
      info.fileFlagsMask = number(0xFFFFFFFF);
    } else if (SameWord(word, "FileFlags")) {
      info.fileFlags = number(0xFFFFFFFF);
    } else if (SameWord(word, "FileOS")) {
      info.fileOs = number(0xFFFFFFFF);
    } else if (SameWord(word, "FileType")) {
      info.fileType = number(0xFFFFFFFF);
    } else if (SameWord(word, "FileSubtype")) {
      info.fileSubtype = number(0xFFFFFFFF);
    } else if (SameWord(word, "Language")) {
      // Language and CodePage are 16 bits each in the translation value and the string table's
      // name, hence the smaller limit.
      info.language = static_cast<uint16_t>(number(0xFFFF));
    } else if (SameWord(word, "CodePage")) {
      info.codePage = static_cast<uint16_t>(number(0xFFFF));
    } else {
      Fail(place, "unknown key '" + word + "' (a string of the string table takes a quoted value)");
    }
  }
  if (!info.fileVersion) Fail(Place{path.string(), 0}, "no FileVersion");
  if (!info.productVersion) info.productVersion = info.fileVersion;
  return info;
}

// Pads with zeros. Each node is built from offset 0 and placed in its parent only after Align4, so
// its parts stay 4-byte aligned within the whole block as long as the block starts aligned.
void Align4(std::vector<uint8_t>& out) {
  while (out.size() % 4 != 0) out.push_back(0);
}

// One node: wLength, wValueLength, wType, the key with its zero, the value and the children,
// each of the last two starting on a 4-byte boundary. wLength covers the node up to the end
// of its last part, without padding after it.
std::vector<uint8_t> VersionNode(std::u16string_view key, uint16_t type, const std::vector<uint8_t>& value,
                                 size_t valueLength, const std::vector<std::vector<uint8_t>>& children,
                                 const Place& place) {
  // The six header bytes start as zeros and are filled once the node's size is known.
  std::vector<uint8_t> out(6, 0);
  PutText(out, key);
  Put16(out, 0);
  // The value starts on a 4-byte boundary: "VS_VERSION_INFO" is 15 characters plus a zero, 32
  // bytes; 6 + 32 = 38 is padded to 40.
  Align4(out);
  out.insert(out.end(), value.begin(), value.end());
  for (const std::vector<uint8_t>& child : children) {
    Align4(out);
    out.insert(out.end(), child.begin(), child.end());
  }
  // wLength and wValueLength are 16-bit fields.
  if (out.size() > 0xFFFF || valueLength > 0xFFFF) Fail(place, "the version information is larger than 64 KiB");
  out[0] = static_cast<uint8_t>(out.size());
  out[1] = static_cast<uint8_t>(out.size() >> 8);
  // valueLength is in the caller's units: characters with the zero for text values, bytes for
  // binary ones (52 for the fixed part, 4 for the translation).
  out[2] = static_cast<uint8_t>(valueLength);
  out[3] = static_cast<uint8_t>(valueLength >> 8);
  // The type is 0 or 1 here, so its high byte is always zero.
  out[4] = static_cast<uint8_t>(type);
  out[5] = 0;
  return out;
}

std::vector<uint8_t> CompileVersion(const fs::path& path, const std::vector<uint8_t>& bytes) {
  const VersionInfo info = ParseVersionFile(path, bytes);
  const Place place{path.string(), 0};
  constexpr uint16_t kBinary = 0;
  constexpr uint16_t kText = 1;
  // A version a,b,c,d splits into two DWORDs: 1,2,3,4 gives high 0x00010002 and low 0x00030004.
  const auto high = [](const std::array<uint16_t, 4>& v) { return (uint32_t{v[0]} << 16) | v[1]; };
  const auto low = [](const std::array<uint16_t, 4>& v) { return (uint32_t{v[2]} << 16) | v[3]; };

  std::vector<uint8_t> fixed;
  // Thirteen DWORDs, the 52-byte VS_FIXEDFILEINFO: the signature and structure version, the two
  // versions, flags mask, flags, OS, type, subtype and a zero file date.
  for (uint32_t field : {0xFEEF04BDu, 0x00010000u, high(*info.fileVersion), low(*info.fileVersion),
                         high(*info.productVersion), low(*info.productVersion), info.fileFlagsMask, info.fileFlags,
                         info.fileOs, info.fileType, info.fileSubtype, 0u, 0u}) {
    Put32(fixed, field);
  }

  std::vector<std::vector<uint8_t>> strings;
  for (const auto& [key, text] : info.strings) {
    std::vector<uint8_t> value;
    PutText(value, text);
    Put16(value, 0);
    strings.push_back(VersionNode(key, kText, value, text.size() + 1, {}, place));
  }
  // Eight lower-case hex digits, language then code page: 0x0409 with 1252 (0x04E4) gives
  // "040904e4"; nine chars leave room for snprintf's zero.
  char table[9];
  std::snprintf(table, sizeof table, "%04x%04x", unsigned{info.language}, unsigned{info.codePage});
  const std::u16string tableName(table, table + 8);
  // The string table and StringFileInfo hold only children, so their value length is 0.
  const std::vector<uint8_t> stringTable = VersionNode(tableName, kText, {}, 0, strings, place);
  const std::vector<uint8_t> stringFileInfo = VersionNode(u"StringFileInfo", kText, {}, 0, {stringTable}, place);

  std::vector<uint8_t> translation;
  Put16(translation, info.language);
  Put16(translation, info.codePage);
  const std::vector<uint8_t> var = VersionNode(u"Translation", kBinary, translation, translation.size(), {}, place);
  const std::vector<uint8_t> varFileInfo = VersionNode(u"VarFileInfo", kText, {}, 0, {var}, place);

  // The root holds the fixed part, then StringFileInfo (table, strings) and VarFileInfo
  // (Translation), in the order Windows readers expect.
  return VersionNode(u"VS_VERSION_INFO", kBinary, fixed, fixed.size(), {stringFileInfo, varFileInfo}, place);
}

// ---- the script ----

enum class Kind { File, Bitmap, Png, String, Version };

// A type is either a text name (with id 0) or a numeric id (with an empty name).
struct Type {
  std::u16string name;
  uint16_t id = 0;
  Kind kind = Kind::File;
};

std::optional<Type> KeywordType(std::string_view word) {
  struct Keyword {
    std::string_view word;
    Type type;
  };
  // The text names are written in lower case because a quoted type is stored folded, so "Binary"
  // in quotes and BINARY are one type.
  static const Keyword kKeywords[] = {
      {"BITMAP", {u"", 2, Kind::Bitmap}},      {"BINARY", {u"binary", 0, Kind::File}},
      {"RCDATA", {u"", 10, Kind::File}},       {"MANIFEST", {u"", 24, Kind::File}},
      {"STRING", {u"", 6, Kind::String}},      {"VERSIONINFO", {u"", 16, Kind::Version}},
      {"REGISTRY", {u"registry", 0, Kind::File}}, {"TYPELIB", {u"typelib", 0, Kind::File}},
      {"PNG", {u"png", 0, Kind::Png}},
  };
  for (const Keyword& keyword : kKeywords) {
    if (SameWord(word, keyword.word)) return keyword.type;
  }
  return std::nullopt;
}

std::string Expand(const std::string& text, const Options& options, const Place& place) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    // Only "${" starts a reference; a lone '$' or '}' is copied as it stands.
    if (text.compare(i, 2, "${") != 0) {
      out.push_back(text[i++]);
      continue;
    }
    const size_t close = text.find('}', i + 2);
    if (close == std::string::npos) Fail(place, "'${' without its '}'");
    const std::string name = text.substr(i + 2, close - i - 2);
    const auto found = options.defines.find(name);
    if (found == options.defines.end()) Fail(place, "${" + name + "} is not defined (pass -D " + name + "=path)");
    out += found->second;
    // The defined path is appended and not scanned again, so a "${" inside it stays literal.
    i = close + 1;
  }
  return out;
}

std::u16string TextName(const Token& token, const Place& place, const char* what) {
  // Folded before it is checked and stored, so "Logo" and "LOGO" name one resource and clash in
  // claim.
  const std::u16string text = kola::FoldAscii(ToUtf16(DecodeText(token.raw, place)));
  if (text.empty()) Fail(place, std::string("an empty ") + what);
  if (text.front() == u'#') Fail(place, std::string("a text ") + what + " may not start with '#' (that is an id)");
  if (text.find(u'\0') != std::u16string::npos) Fail(place, std::string("a text ") + what + " holds a zero");
  return text;
}

}  // namespace

Compiled CompileScript(const Options& options) {
  const Place top{options.script, 0};
  const fs::path scriptPath(options.script);
  // A bare script name has an empty parent, which is taken as the current folder.
  const fs::path folder = scriptPath.parent_path().empty() ? fs::path(".") : scriptPath.parent_path();
  Compiled compiled;
  // The script itself comes first among the inputs, then every file read, each made absolute.
  compiled.inputs.push_back(fs::absolute(scriptPath));
  const std::vector<uint8_t> scriptBytes = ReadFile(scriptPath, top);
  const std::vector<std::string> lines = SplitLines(std::string(scriptBytes.begin(), scriptBytes.end()));

  std::map<uint16_t, std::pair<std::u16string, Place>> strings;
  // A resource is identified by its type and name, each either text or id; a repeat fails with the
  // first one's line.
  std::map<std::tuple<std::u16string, uint16_t, std::u16string, uint16_t>, Place> seen;
  const auto claim = [&](const Resource& resource) {
    const auto [at, fresh] =
        seen.emplace(std::tuple(resource.typeName, resource.typeId, resource.name, resource.nameId), resource.place);
    if (!fresh) Fail(resource.place, "this resource is already given on line " + std::to_string(at->second.line));
  };

  for (size_t n = 0; n < lines.size(); ++n) {
    const Place place{options.script, n + 1};
    const std::vector<Token> tokens = Tokenize(lines[n], place, false);
    if (tokens.empty()) continue;
    if (tokens.size() != 3) Fail(place, "expected three things: type, name and file or value");

    std::optional<Type> type;
    if (tokens[0].quoted) {
      // A quoted type is a text type of one's own and always takes the file's bytes.
      type = Type{TextName(tokens[0], place, "type"), 0, Kind::File};
    } else {
      type = KeywordType(tokens[0].raw);
      if (!type) Fail(place, "unknown type '" + tokens[0].raw + "'");
    }

    Resource resource;
    resource.place = place;
    resource.typeName = type->name;
    resource.typeId = type->id;
    // A STRING name is always a number: a quoted one reaches the id branch with no value and
    // fails.
    if (tokens[1].quoted && type->kind != Kind::String) {
      resource.name = TextName(tokens[1], place, "name");
    } else {
      const std::optional<uint32_t> id = tokens[1].quoted ? std::nullopt : ParseNumber(tokens[1].raw);
      // STRING ids may be 0; every other id starts at 1.
      const uint32_t lowest = type->kind == Kind::String ? 0 : 1;
      if (!id || *id < lowest || *id > 0xFFFF) {
        Fail(place, "bad id '" + tokens[1].raw + "': a number " + std::to_string(lowest) + "-65535" +
                        (type->kind == Kind::String ? "" : " or a quoted name"));
      }
      resource.nameId = static_cast<uint16_t>(*id);
    }

    if (type->kind == Kind::String) {
      if (!tokens[2].quoted) Fail(place, "a STRING takes a quoted text");
      std::u16string text = ToUtf16(DecodeText(tokens[2].raw, place));
      if (text.size() > 0xFFFF) Fail(place, "a string may be at most 65535 characters long");
      // Strings are not claimed one by one; their ids are checked for repeats here instead.
      const auto [at, fresh] = strings.emplace(resource.nameId, std::pair(std::move(text), place));
      if (!fresh) Fail(place, "string " + tokens[1].raw + " is already given on line " + std::to_string(at->second.second.line));
      // Strings are packed into blocks after the loop rather than added as resources now.
      continue;
    }

    // A quoted file name is decoded and written back as UTF-8; a bare one is taken as it stands.
    const std::string written = tokens[2].quoted ? ToUtf8(DecodeText(tokens[2].raw, place)) : tokens[2].raw;
    fs::path file(Expand(written, options, place));
    if (file.empty()) Fail(place, "an empty file name");
    // A relative file is taken from the script's folder and normalised: a script res/app.rc naming
    // ../img/a.bmp reads img/a.bmp.
    if (file.is_relative()) file = folder / file;
    file = file.lexically_normal();
    compiled.inputs.push_back(fs::absolute(file));
    const std::vector<uint8_t> bytes = ReadFile(file, place);
    switch (type->kind) {
      case Kind::Bitmap:
        resource.data = BitmapResource(bytes, file.string(), place);
        break;
      case Kind::Png: {
        // Only the 8-byte PNG signature is checked; the rest of the file is taken as it is.
        static constexpr uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        if (bytes.size() < sizeof kSignature || !std::equal(std::begin(kSignature), std::end(kSignature), bytes.begin())) {
          Fail(place, "'" + file.string() + "' is not a PNG file");
        }
        resource.data = bytes;
        break;
      }
      case Kind::Version:
        // A version error names the version file's line, then the script line that named it.
        try {
          resource.data = CompileVersion(file, bytes);
        } catch (Failure& failure) {
          failure.message += " (the version file of " + place.file + ":" + std::to_string(place.line) + ")";
          throw;
        }
        break;
      case Kind::File:
      case Kind::String:
        resource.data = bytes;
        break;
    }
    // Claimed only once its data is built, so a broken file fails on its own error first.
    claim(resource);
    compiled.resources.push_back(std::move(resource));
  }

  // Sixteen strings to a block, block id / 16 + 1, each string its length and characters.
  std::map<uint16_t, std::array<const std::u16string*, 16>> blocks;
  // Block id / 16 + 1, slot id % 16: string 17 goes to block 2 slot 1, string 0 to block 1 slot 0;
  // operator[] starts each block with all slots null.
  for (const auto& [id, entry] : strings) blocks[static_cast<uint16_t>(id / 16 + 1)][id % 16] = &entry.first;
  for (const auto& [block, texts] : blocks) {
    Resource resource;
    resource.typeId = 6;
    resource.nameId = block;
    resource.place = top;
    // Every block holds sixteen entries, each a length in UTF-16 units then the units without a
    // zero; an unused slot is a lone zero length.
    for (const std::u16string* text : texts) {
      Put16(resource.data, text ? static_cast<uint16_t>(text->size()) : 0);
      if (text) PutText(resource.data, *text);
    }
    claim(resource);
    compiled.resources.push_back(std::move(resource));
  }
  return compiled;
}

// ---- output ----

namespace {

// Each UTF-16 unit is written as a decimal number with a closing 0, so any text survives whatever
// the generated file's encoding: "png" gives {112, 110, 103, 0}.
void EmitChars(std::string& out, const std::string& name, std::u16string_view text) {
  out += "const char16_t " + name + "[] = {";
  for (char16_t c : text) out += std::to_string(unsigned{c}) + ", ";
  out += "0};\n";
}

}  // namespace

std::string Emit(const Compiled& compiled, const std::string& scriptName) {
  std::string out;
  out += "// Generated by kola_rc from " + scriptName + ". Edit the script, not this file.\n";
  out += "#include <cstdint>\n\n#include \"platform/win/module.h\"\n\nnamespace {\n\n";
  char language[8];
  // "0x0409" is six characters, so eight leave room for the zero.
  std::snprintf(language, sizeof language, "0x%04X", unsigned{kLanguage});
  std::string entries;
  for (size_t i = 0; i < compiled.resources.size(); ++i) {
    const Resource& r = compiled.resources[i];
    const std::string index = std::to_string(i);
    // Aligned so that texts and version blocks inside can be read where they lie.
    out += "alignas(8) const uint8_t kData" + index + "[" + std::to_string(std::max<size_t>(r.data.size(), 1)) + "] = {";
    for (size_t k = 0; k < r.data.size(); ++k) {
      // Twenty-four bytes to a line keep the generated source readable.
      out += k % 24 == 0 ? "\n    " : " ";
      out += std::to_string(unsigned{r.data[k]}) + ",";
    }
    out += r.data.empty() ? "0};\n" : "\n};\n";
    std::string type = "nullptr";
    std::string name = "nullptr";
    // A text type or name is pointed to with its id 0; a numeric one is nullptr with its id.
    if (!r.typeName.empty()) {
      EmitChars(out, "kType" + index, r.typeName);
      type = "kType" + index;
    }
    if (!r.name.empty()) {
      EmitChars(out, "kName" + index, r.name);
      name = "kName" + index;
    }
    entries += "    {" + type + ", " + std::to_string(r.typeId) + ", " + name + ", " + std::to_string(r.nameId) + ", " +
               language + ", kData" + index + ", " + std::to_string(r.data.size()) + "},\n";
  }
  if (compiled.resources.empty()) {
    // With no resources there is no entries array, since it could not be empty, and the table is
    // null with a count of 0.
    out += "\nconst kola::ResourceTable kTable = {nullptr, 0};\n";
  } else {
    out += "\nconst kola::ResourceEntry kEntries[] = {\n" + entries + "};\n";
    out += "const kola::ResourceTable kTable = {kEntries, " + std::to_string(compiled.resources.size()) + "};\n";
  }
  // Copying is deleted so that only kRegistration registers and unregisters kTable.
  out +=
      "\n// Registered while the module is loaded: built when it is mapped, gone when it is unmapped.\n"
      "struct Registration {\n"
      "  Registration() { kola::RegisterModuleResources(&kTable); }\n"
      "  ~Registration() { kola::UnregisterModuleResources(&kTable); }\n"
      "  Registration(const Registration&) = delete;\n"
      "  Registration& operator=(const Registration&) = delete;\n"
      "};\n"
      "const Registration kRegistration;\n\n"
      "}  // namespace\n";
  return out;
}

}  // namespace kola::rc
