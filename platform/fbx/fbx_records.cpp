/*
 * Turns FBX file bytes into a tree of FbxRecord values held in an FbxFile, and gives accessors
 * that read a record's values as numbers, integers or text. ScanFbxRecords resets the file, tells
 * binary from ASCII, reads the version, and then runs BinaryScanner or AsciiScanner. Both scanners
 * append records to file.top and their children, and on the first error they store its kind and
 * byte offset in file.error and errorOffset and stop. The binary scanner checks every length it
 * reads against the enclosing bounds before using it. Two helpers check base64 text under
 * "Content:" keys and reduce a stored object name to its plain part.
 */
#include "platform/fbx/fbx_records.h"

#include <zlib.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace fbx {

// ---- Reading records

const FbxRecord* FbxRecord::Child(std::string_view childName) const {
  // Returns the first child with that name, so later children with the same name are never reached
  // here; nullptr when none matches.
  for (const FbxRecord& c : children) {
    if (c.name == childName) return &c;
  }
  return nullptr;
}

// Integer and floating scalars both come back as double; strings, byte blobs, arrays and an index
// past the end give nullopt.
std::optional<double> FbxRecord::Number(size_t i) const {
  if (i >= values.size()) return std::nullopt;
  if (const auto* v = std::get_if<int64_t>(&values[i])) return static_cast<double>(*v);
  if (const auto* v = std::get_if<double>(&values[i])) return *v;
  return std::nullopt;
}

// A double is accepted only when whole and finite with magnitude below 9.2e18, which stays under
// 2^63: 3.0 gives 3, while 3.5 and NaN give nullopt.
std::optional<int64_t> FbxRecord::Integer(size_t i) const {
  if (i >= values.size()) return std::nullopt;
  if (const auto* v = std::get_if<int64_t>(&values[i])) return *v;
  if (const auto* v = std::get_if<double>(&values[i])) {
    // Only a whole number that fits: a cast of anything else is undefined.
    if (std::isfinite(*v) && std::trunc(*v) == *v && std::abs(*v) < 9.2e18) return static_cast<int64_t>(*v);
  }
  return std::nullopt;
}

// Gives an empty string both for a missing index and for a non-string value, so callers cannot
// tell those apart from a stored empty string.
std::string FbxRecord::Text(size_t i) const {
  const auto* v = i < values.size() ? std::get_if<std::string>(&values[i]) : nullptr;
  return v ? *v : std::string();
}

// Handles two shapes. A record whose only value is an array is widened element by element;
// otherwise every scalar goes through Number. Values {1, 2.5} give {1.0, 2.5}, {1, "x"} gives
// false with out emptied, and a record with no values gives true with out empty.
bool FbxRecord::Numbers(std::vector<double>& out) const {
  out.clear();
  // A lone value that is a scalar does not match any array type, so it falls through to the loop
  // below.
  if (values.size() == 1) {
    const bool array = std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::vector<uint8_t>> || std::is_same_v<T, std::vector<int32_t>> ||
                        std::is_same_v<T, std::vector<int64_t>> || std::is_same_v<T, std::vector<float>> ||
                        std::is_same_v<T, std::vector<double>>) {
            out.reserve(v.size());
            for (const auto e : v) out.push_back(static_cast<double>(e));
            return true;
          }
          return false;
        },
        values[0]);
    if (array) return true;
  }
  out.reserve(values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    const auto n = Number(i);
    if (!n) {
      out.clear();
      return false;
    }
    out.push_back(*n);
  }
  return true;
}

// An int32 array is copied as is. Anything else goes through Numbers, and each element must be
// whole and within int32, so an int64 array {1, 3000000000} fails with out emptied.
bool FbxRecord::Integers(std::vector<int32_t>& out) const {
  out.clear();
  if (values.size() == 1) {
    if (const auto* v = std::get_if<std::vector<int32_t>>(&values[0])) {
      out = *v;
      return true;
    }
  }
  std::vector<double> numbers;
  if (!Numbers(numbers)) return false;
  out.reserve(numbers.size());
  for (const double n : numbers) {
    // The range test is negated as a whole, so a NaN element, for which both comparisons are
    // false, is refused as well.
    if (!(n >= std::numeric_limits<int32_t>::min() && n <= std::numeric_limits<int32_t>::max()) || std::trunc(n) != n) {
      out.clear();
      return false;
    }
    out.push_back(static_cast<int32_t>(n));
  }
  return true;
}

// Looks only at top-level records and returns the first match.
const FbxRecord* FbxFile::Section(std::string_view name) const {
  for (const FbxRecord& r : top) {
    if (r.name == name) return &r;
  }
  return nullptr;
}

namespace {

// Builds the value byte by byte, so the result does not depend on host byte order; the caller must
// make sure four bytes exist at pos.
uint32_t ReadLe32(std::string_view d, size_t pos) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v |= uint32_t{static_cast<unsigned char>(d[pos + i])} << (8 * i);
  return v;
}
uint64_t ReadLe64(std::string_view d, size_t pos) {
  return uint64_t{ReadLe32(d, pos)} | (uint64_t{ReadLe32(d, pos + 4)} << 32);
}

// ---- Binary

class BinaryScanner {
 public:
  // The record header size and field width come from the layout for file.version, so the version
  // has to be set before this constructor runs.
  BinaryScanner(std::string_view data, FbxFile& file)
      : d_(data), file_(file), layout_{file.version}, headerSize_(layout_.NullRecordSize()) {}

  void Run() {
    // IsBinaryFbx has already shown that the data holds the whole fixed header, so records start
    // right after it.
    size_t pos = kFbxBinaryHeaderSize;
    // The top-level list must end with its null record: without it the file was cut short,
    // even when it stops exactly between two records.
    bool ended = false;
    while (!ended) {
      if (pos >= d_.size()) {
        Fail(FbxScanError::kCutShort, pos);
        return;
      }
      if (!ReadRecord(pos, d_.size(), file_.top, 0, ended)) return;
    }
  }

 private:
  // Only the first error is kept, so failures passed back up through the recursion keep the
  // innermost offset; the constant false lets callers write return Fail(...).
  bool Fail(FbxScanError error, size_t at) {
    if (file_.error == FbxScanError::kNone) {
      file_.error = error;
      file_.errorOffset = at;
    }
    return false;
  }

  // Header fields are eight bytes or four bytes wide, as the layout says.
  uint64_t Field(size_t pos) const { return layout_.FieldSize() == 8 ? ReadLe64(d_, pos) : ReadLe32(d_, pos); }

  // Reads child records from `pos` up to `end` or a null record.
  bool ReadList(size_t& pos, size_t end, std::vector<FbxRecord>& out, size_t depth) {
    // A child list ends at a null record or when pos reaches the parent's end, whichever comes
    // first.
    bool ended = false;
    while (pos < end && !ended) {
      if (!ReadRecord(pos, end, out, depth, ended)) return false;
    }
    return true;
  }

  bool ReadRecord(size_t& pos, size_t limit, std::vector<FbxRecord>& out, size_t depth, bool& listEnd) {
    // A header past the data means the file was cut short, while a header past the parent's limit
    // means a bad record; pos is below both bounds here, so the subtractions cannot wrap.
    if (headerSize_ > d_.size() - pos) return Fail(FbxScanError::kCutShort, pos);
    if (headerSize_ > limit - pos) return Fail(FbxScanError::kBadRecord, pos);
    const size_t field = layout_.FieldSize();
    const uint64_t endOffset = Field(pos);
    const uint64_t propertyCount = Field(pos + field);
    const uint64_t propertyBytes = Field(pos + 2 * field);
    const size_t nameLength = static_cast<unsigned char>(d_[pos + 3 * field]);
    // A header whose fields are all zero is the null record that closes the current list.
    if (endOffset == 0 && propertyCount == 0 && propertyBytes == 0 && nameLength == 0) {
      pos += headerSize_;
      listEnd = true;
      return true;
    }
    const size_t start = pos + headerSize_;
    if (endOffset > d_.size()) return Fail(FbxScanError::kCutShort, pos);
    // Ordered so each subtraction runs only after it is known not to wrap. For start 100, end 130,
    // name 5 and propertyBytes 20, properties take bytes 105 to 125 and children take 125 to 130.
    if (endOffset > limit || endOffset < start || nameLength > endOffset - start ||
        propertyBytes > endOffset - start - nameLength || propertyCount > propertyBytes) {
      return Fail(FbxScanError::kBadRecord, pos);
    }
    // Depth is checked only for records that are not null records.
    if (depth >= kMaxFbxDepth) return Fail(FbxScanError::kTooDeep, pos);
    const auto end = static_cast<size_t>(endOffset);
    // The record is appended before its contents are read, so on failure it stays partly filled in
    // out while file.error holds the reason.
    out.emplace_back();
    FbxRecord& record = out.back();
    record.name.assign(d_.substr(start, nameLength));
    size_t p = start + nameLength;
    const size_t propertiesEnd = p + static_cast<size_t>(propertyBytes);
    // Every property takes at least one byte, so the count is bounded by the bytes present.
    record.values.reserve(static_cast<size_t>(propertyCount));
    for (uint64_t i = 0; i < propertyCount; ++i) {
      if (!ReadProperty(p, propertiesEnd, record.values)) return false;
    }
    // Properties must use exactly their declared bytes; any bytes left over are reported at the
    // first one.
    if (p != propertiesEnd) return Fail(FbxScanError::kBadRecord, p);
    size_t child = propertiesEnd;
    // Only bytes left between the properties and the record's end are read as children, one level
    // deeper.
    if (child < end && !ReadList(child, end, record.children, depth + 1)) return false;
    pos = end;
    return true;
  }

  template <typename T>
  static std::vector<T> Decode(const char* bytes, size_t count) {
    // On a big-endian host the build stops here, because the bytes are copied without swapping.
    static_assert(std::endian::native == std::endian::little, "arrays are decoded as stored: little-endian");
    std::vector<T> out(count);
    if (count > 0) std::memcpy(out.data(), bytes, count * sizeof(T));
    return out;
  }

  // A 12-byte header holds the element count, the encoding and the stored length. Encoding 0 is
  // raw bytes, encoding 1 is zlib data, and other encodings are refused. A 'd' array of 3 elements
  // needs 24 bytes, so with encoding 0 stored must be exactly 24.
  bool ReadArray(char type, size_t& p, size_t end, std::vector<FbxValue>& values) {
    if (12 > end - p) return Fail(FbxScanError::kBadArray, p);
    const uint64_t count = ReadLe32(d_, p);
    const uint32_t encoding = ReadLe32(d_, p + 4);
    const size_t stored = ReadLe32(d_, p + 8);
    const size_t at = p;
    p += 12;
    if (stored > end - p) return Fail(FbxScanError::kBadArray, at);
    // 'b' and 'c' take 1 byte, 'i' and 'f' take 4, and 'l' and 'd' take 8. The count comes from 32
    // bits, so count * 8 cannot overflow 64 bits.
    const uint64_t size = type == 'b' || type == 'c' ? 1 : type == 'i' || type == 'f' ? 4 : 8;
    const uint64_t bytes = count * size;
    const char* source = d_.data() + p;
    std::string inflated;
    if (encoding == 0) {
      if (bytes != stored) return Fail(FbxScanError::kBadArray, at);
    } else if (encoding == 1) {
      // Deflate expands at most about 1032 to 1: a count beyond that cannot be in the
      // stored bytes, and is refused before anything is allocated for it.
      if (bytes > uint64_t{stored} * 1032 + 64) return Fail(FbxScanError::kBadArray, at);
      inflated.resize(static_cast<size_t>(bytes));
      uLongf length = static_cast<uLongf>(bytes);
      // A buffer of exactly the declared size: a stream that holds more or less is refused.
      Bytef scratch = 0;
      // uncompress gets a real pointer even when no elements are declared, so a zero-length result
      // still has a valid target.
      Bytef* target = bytes > 0 ? reinterpret_cast<Bytef*>(inflated.data()) : &scratch;
      if (bytes == 0) length = 0;
      const int z = ::uncompress(target, &length, reinterpret_cast<const Bytef*>(source), static_cast<uLong>(stored));
      // A status other than Z_OK, such as Z_BUF_ERROR when the stream holds more than the buffer,
      // or a shorter output, fails the array.
      if (z != Z_OK || length != bytes) return Fail(FbxScanError::kBadCompression, at);
      source = inflated.data();
    } else {
      return Fail(FbxScanError::kBadArray, at);
    }
    const auto n = static_cast<size_t>(count);
    switch (type) {
      case 'b':
      case 'c': values.emplace_back(Decode<uint8_t>(source, n)); break;
      case 'i': values.emplace_back(Decode<int32_t>(source, n)); break;
      case 'l': values.emplace_back(Decode<int64_t>(source, n)); break;
      case 'f': values.emplace_back(Decode<float>(source, n)); break;
      default: values.emplace_back(Decode<double>(source, n)); break;
    }
    // p moves past the stored bytes, which for encoding 1 is the compressed size, not the decoded
    // one.
    p += stored;
    return true;
  }

  // Reads one type byte and then its payload. Scalars are widened to int64 or double, and the need
  // check compares the bytes left before end with the bytes required.
  bool ReadProperty(size_t& p, size_t end, std::vector<FbxValue>& values) {
    if (p >= end) return Fail(FbxScanError::kBadRecord, p);
    const char type = d_[p++];
    auto need = [&](size_t n) { return n <= end - p ? true : Fail(FbxScanError::kBadRecord, p); };
    switch (type) {
      case 'C':
        if (!need(1)) return false;
        values.emplace_back(int64_t{static_cast<unsigned char>(d_[p])});
        p += 1;
        return true;
      case 'Y':
        if (!need(2)) return false;
        // Two little-endian bytes read as a signed 16-bit value: 0xFF 0xFF gives -1.
        values.emplace_back(int64_t{static_cast<int16_t>(static_cast<uint16_t>(static_cast<unsigned char>(d_[p]) |
                                                                                (static_cast<unsigned char>(d_[p + 1]) << 8)))});
        p += 2;
        return true;
      case 'I':
        if (!need(4)) return false;
        values.emplace_back(int64_t{static_cast<int32_t>(ReadLe32(d_, p))});
        p += 4;
        return true;
      case 'F':
        if (!need(4)) return false;
        values.emplace_back(double{std::bit_cast<float>(ReadLe32(d_, p))});
        p += 4;
        return true;
      case 'D':
        if (!need(8)) return false;
        values.emplace_back(std::bit_cast<double>(ReadLe64(d_, p)));
        p += 8;
        return true;
      case 'L':
        if (!need(8)) return false;
        values.emplace_back(static_cast<int64_t>(ReadLe64(d_, p)));
        p += 8;
        return true;
      case 'S':
      // 'S' becomes a string and 'R' becomes FbxBytes. Both carry a 32-bit length prefix, and that
      // length is checked against end only after the prefix itself has been read.
      case 'R': {
        if (!need(4)) return false;
        const size_t length = ReadLe32(d_, p);
        p += 4;
        if (!need(length)) return false;
        if (type == 'S') {
          values.emplace_back(std::string(d_.substr(p, length)));
        } else {
          values.emplace_back(FbxBytes{std::string(d_.substr(p, length))});
        }
        p += length;
        return true;
      }
      case 'b':
      case 'c':  // some writers' name for a byte array
      case 'i':
      case 'l':
      case 'f':
      case 'd':
        return ReadArray(type, p, end, values);
      default:
        // The offset reported points back at the unknown type byte.
        return Fail(FbxScanError::kBadRecord, p - 1);
    }
  }

  std::string_view d_;
  FbxFile& file_;
  FbxLayout layout_;
  size_t headerSize_;
};

// ---- ASCII

// "Name: value, value {children}", "*N { a: ... }" arrays, ';' comments, quoted strings,
// numbers and bare words.
class AsciiScanner {
 public:
  AsciiScanner(std::string_view data, FbxFile& file) : d_(data), file_(file) {}

  // The whole text is read as one top-level list that is not inside braces.
  void Run() {
    // A byte order mark some editors put before UTF-8 text.
    if (d_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
    ReadList(file_.top, false, 0);
  }

 private:
  // kKey is a word followed by ':', kWord is any other bare text, and kEnd is also returned for a
  // string that has no closing quote.
  enum class Kind { kEnd, kKey, kString, kWord, kComma, kOpen, kClose };
  struct Token {
    Kind kind;
    std::string_view text;
    size_t at;
  };

  bool Fail(FbxScanError error, size_t at) {
    if (file_.error == FbxScanError::kNone) {
      file_.error = error;
      file_.errorOffset = at;
    }
    return false;
  }

  // End of text is accepted only at top level and only when no string was left open; '}' closes a
  // braced list but is an error at top level. Each key becomes a record, and a '{' after its
  // values holds its children.
  bool ReadList(std::vector<FbxRecord>& out, bool inBraces, size_t depth) {
    for (;;) {
      Token t = Next();
      if (t.kind == Kind::kEnd) return inBraces || cutString_ ? Fail(FbxScanError::kCutShort, t.at) : true;
      if (t.kind == Kind::kClose) return inBraces ? true : Fail(FbxScanError::kBadRecord, t.at);
      if (t.kind != Kind::kKey) return Fail(FbxScanError::kBadRecord, t.at);
      out.emplace_back();
      FbxRecord& record = out.back();
      record.name.assign(t.text);
      if (!ReadValues(record)) return false;
      if (Peek().kind == Kind::kOpen) {
        const Token open = Next();
        // An opening brace whose children would sit at depth kMaxFbxDepth or deeper is refused,
        // even when the block is empty.
        if (depth + 1 >= kMaxFbxDepth) return Fail(FbxScanError::kTooDeep, open.at);
        if (!ReadList(record.children, true, depth + 1)) return false;
      }
    }
  }

  // The values after a name: strings and words, with commas between them (and before the
  // first, as embedded content has them). A word "*N" before a block is an array.
  bool ReadValues(FbxRecord& record) {
    bool afterSeparator = true;  // a name or a comma: the text may not end here
    for (;;) {
      const Token t = Peek();
      // Text that ends right after a name or a comma, or inside an open string, counts as cut
      // short.
      if (t.kind == Kind::kEnd && (afterSeparator || cutString_)) return Fail(FbxScanError::kCutShort, t.at);
      if (t.kind == Kind::kComma) {
        Next();
        afterSeparator = true;
        continue;
      }
      // A key, brace or end after a value finishes the values; that token is left for ReadList to
      // take.
      if (t.kind != Kind::kString && t.kind != Kind::kWord) return true;
      Next();
      afterSeparator = false;
      // A "*N" word that is not followed by '{' falls to ValueOf and is stored as the string "*N".
      if (t.kind == Kind::kWord && t.text.size() > 1 && t.text[0] == '*' && Peek().kind == Kind::kOpen) {
        if (!ReadArray(t, record)) return false;
        continue;
      }
      record.values.push_back(ValueOf(t));
    }
  }

  // N must be plain digits. The block holds numbers separated by commas, optionally after an "a:"
  // key. Numbers are kept as int64 until the first one that is not whole, and then all of them
  // become doubles: "*3 { a: 1,2,3.5 }" gives {1.0, 2.0, 3.5}. The element count must equal N.
  bool ReadArray(const Token& star, FbxRecord& record) {
    uint64_t declared = 0;
    const std::string_view digits = star.text.substr(1);
    if (auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), declared);
        ec != std::errc() || p != digits.data() + digits.size()) {
      return Fail(FbxScanError::kBadArray, star.at);
    }
    Next();  // the block
    std::vector<int64_t> integers;
    std::vector<double> doubles;
    bool whole = true;
    uint64_t count = 0;
    for (;;) {
      const Token t = Next();
      if (t.kind == Kind::kEnd) return Fail(FbxScanError::kCutShort, t.at);
      if (t.kind == Kind::kClose) break;
      // Only the key "a" is skipped; any other key is not a word and fails just below.
      if (t.kind == Kind::kComma || (t.kind == Kind::kKey && t.text == "a")) continue;
      if (t.kind != Kind::kWord) return Fail(FbxScanError::kBadArray, t.at);
      const char* first = t.text.data();
      const char* last = first + t.text.size();
      int64_t i = 0;
      double v = 0;
      if (auto [p, ec] = std::from_chars(first, last, i); whole && ec == std::errc() && p == last) {
        integers.push_back(i);
      } else if (auto [q, ec2] = std::from_chars(first, last, v); ec2 == std::errc() && q == last) {
        if (whole) {
          whole = false;
          // Integers read before this point are converted to double, which loses precision beyond
          // 2^53.
          doubles.assign(integers.begin(), integers.end());
          integers.clear();
        }
        doubles.push_back(v);
      } else {
        return Fail(FbxScanError::kBadArray, t.at);
      }
      ++count;
    }
    if (count != declared) return Fail(FbxScanError::kBadArray, star.at);
    if (whole) {
      record.values.emplace_back(std::move(integers));
    } else {
      record.values.emplace_back(std::move(doubles));
    }
    return true;
  }

  // Quoted text stays a string even when it looks numeric. A bare word tries int64 first and then
  // double: "42" gives 42, "1e3" gives 1000.0, an integer too large for int64 gives a double, and
  // "Y" stays a string.
  static FbxValue ValueOf(const Token& t) {
    if (t.kind == Kind::kString) return std::string(t.text);
    const char* first = t.text.data();
    const char* last = first + t.text.size();
    int64_t i = 0;
    if (auto [p, ec] = std::from_chars(first, last, i); ec == std::errc() && p == last) return i;
    double v = 0;
    if (auto [p, ec] = std::from_chars(first, last, v); ec == std::errc() && p == last) return v;
    return std::string(t.text);
  }

  // Restores the position only; a cutString_ flag set while peeking stays set.
  Token Peek() {
    const size_t saved = pos_;
    const Token t = Next();
    pos_ = saved;
    return t;
  }

  // Skips every byte up to and including space, along with ';' comments to the end of the line. A
  // quoted string runs to the next quote with no escapes, and a word stops at whitespace, a comma,
  // a brace, a quote, ';' or ':'.
  Token Next() {
    for (;;) {
      while (pos_ < d_.size() && static_cast<unsigned char>(d_[pos_]) <= ' ') ++pos_;
      if (pos_ < d_.size() && d_[pos_] == ';') {
        while (pos_ < d_.size() && d_[pos_] != '\n') ++pos_;
        continue;
      }
      break;
    }
    if (pos_ >= d_.size()) return {Kind::kEnd, {}, pos_};
    const size_t at = pos_;
    const char c = d_[pos_];
    if (c == ',' || c == '{' || c == '}') {
      ++pos_;
      return {c == ',' ? Kind::kComma : c == '{' ? Kind::kOpen : Kind::kClose, d_.substr(at, 1), at};
    }
    if (c == '"') {
      const size_t close = d_.find('"', pos_ + 1);
      if (close == std::string_view::npos) {
        // A string without its closing quote: the text was cut short.
        cutString_ = true;
        pos_ = d_.size();
        return {Kind::kEnd, {}, at};
      }
      pos_ = close + 1;
      return {Kind::kString, d_.substr(at + 1, close - at - 1), at};
    }
    while (pos_ < d_.size()) {
      const char k = d_[pos_];
      if (static_cast<unsigned char>(k) <= ' ' || k == ',' || k == '{' || k == '}' || k == '"' || k == ';' || k == ':') break;
      ++pos_;
    }
    const std::string_view text = d_.substr(at, pos_ - at);
    if (pos_ < d_.size() && d_[pos_] == ':') {
      ++pos_;
      // A ':' with no text before it is still consumed and yields an empty word, not a key.
      if (!text.empty()) return {Kind::kKey, text, at};
    }
    return {Kind::kWord, text, at};
  }

  std::string_view d_;
  FbxFile& file_;
  size_t pos_ = 0;
  // Set once a string without a closing quote is found, so that reaching the end afterwards fails
  // as cut short.
  bool cutString_ = false;
};

}  // namespace

// Requires the whole fixed header to be present as well as the magic at the start.
bool IsBinaryFbx(std::string_view data) {
  return data.size() >= kFbxBinaryHeaderSize && data.substr(0, kFbxBinaryMagic.size()) == kFbxBinaryMagic;
}

// For binary data, reads the 32-bit little-endian number right after the magic. For text, finds
// the first "FBXVersion:", skips spaces and tabs and parses an integer: "FBXVersion: 7300" gives
// 7300. Returns 0 when the key is missing or no digits follow.
int64_t SniffFbxVersion(std::string_view head) {
  if (IsBinaryFbx(head)) return ReadLe32(head, kFbxBinaryMagic.size());
  const size_t key = head.find("FBXVersion:");
  if (key == std::string_view::npos) return 0;
  size_t p = key + std::strlen("FBXVersion:");
  while (p < head.size() && (head[p] == ' ' || head[p] == '\t')) ++p;
  int64_t version = 0;
  std::from_chars(head.data() + p, head.data() + head.size(), version);
  return version;
}

void ScanFbxRecords(std::string_view data, FbxFile& file) {
  // Resetting first means no records or error from an earlier scan survive.
  file = FbxFile{};
  file.binary = IsBinaryFbx(data);
  const int64_t version = SniffFbxVersion(data.substr(0, 64 * 1024));
  // The version is read only from the first 64 KiB, and a value outside 1 to UINT32_MAX is stored
  // as 0, before the binary scanner's layout reads it.
  file.version = version > 0 && version <= UINT32_MAX ? static_cast<uint32_t>(version) : 0;
  if (file.binary) {
    BinaryScanner(data, file).Run();
  } else {
    AsciiScanner(data, file).Run();
  }
}

// After each "Content:", checks the quoted strings that follow, which may be separated by
// whitespace and commas. Returns the offset of the opening quote of the first string with a
// non-base64 character, misplaced '=' or no closing quote, or npos when all pass. "AB==" passes,
// while "AB=C" and "A===" fail.
size_t FirstBadEmbeddedContent(std::string_view text) {
  for (size_t pos = text.find("Content:"); pos != std::string_view::npos; pos = text.find("Content:", pos + 1)) {
    size_t q = text.find_first_not_of(" \t\r\n,", pos + 8);
    while (q != std::string_view::npos && text[q] == '"') {
      const size_t close = text.find('"', q + 1);
      if (close == std::string_view::npos) return q;
      const std::string_view body = text.substr(q + 1, close - q - 1);
      const size_t padding = body.find('=');
      if (body.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=") !=
              std::string_view::npos ||
          (padding != std::string_view::npos &&
           (body.size() - padding > 2 || body.find_first_not_of('=', padding) != std::string_view::npos))) {
        return q;  // a stray character, or '=' anywhere but as the last one or two
      }
      q = text.find_first_not_of(" \t\r\n,", close + 1);  // the content may go on in another string
    }
  }
  return std::string_view::npos;
}

// A zero byte followed by 0x01 takes priority, and the text before it is kept. Otherwise the text
// after the first "::" is kept, so "A::B::C" gives "B::C"; a name with neither is returned
// unchanged.
std::string FbxObjectName(std::string_view stored) {
  if (const size_t p = stored.find(std::string_view("\0\x01", 2)); p != std::string_view::npos) {
    return std::string(stored.substr(0, p));
  }
  if (const size_t p = stored.find("::"); p != std::string_view::npos) return std::string(stored.substr(p + 2));
  return std::string(stored);
}

}  // namespace fbx
