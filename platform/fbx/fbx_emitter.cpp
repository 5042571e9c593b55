/*
 * Provides the binary and ASCII back ends of FbxEmitter and the two entry points that drive them.
 * The binary back end runs the document twice: a pass with no file appends one Measured entry per
 * record, in the order records are opened, and the writing pass puts those values in each record
 * header and checks that the record came out the same. The ASCII back end writes once, building
 * text in a buffer that goes to the file once it passes 64 KiB. Each back end keeps only its first
 * failure, and the entry points report it ahead of any error from closing the file.
 */
#include "platform/fbx/fbx_emitter.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <vector>

#include "platform/fbx/writer_support.h"

namespace fbx {

// The reason names the object last given to SetOwner.
bool FbxEmitter::Finite(double v) {
  if (std::isfinite(v)) return true;
  Fail("\"" + owner_ + "\" holds a value that is not a finite number");
  return false;
}

// Stops at the first value that is not finite, so one reason is recorded.
bool FbxEmitter::Finite(std::span<const double> values) {
  for (const double v : values) {
    if (!Finite(v)) return false;
  }
  return true;
}

namespace {

// The opening bytes, as the writer puts them.
constexpr std::array<std::byte, kFbxBinaryMagic.size()> MakeBinaryMagic() {
  // Turns the characters of kFbxBinaryMagic into bytes at compile time.
  std::array<std::byte, kFbxBinaryMagic.size()> out{};
  for (size_t i = 0; i < kFbxBinaryMagic.size(); ++i) out[i] = static_cast<std::byte>(kFbxBinaryMagic[i]);
  return out;
}
constexpr auto kBinaryMagic = MakeBinaryMagic();

// The footer opens with 16 bytes whose high nibbles readers expect as below; the low ones
// vary between files, and are zero here so that the same scene gives the same bytes.
constexpr std::array<std::byte, 16> kFooterId = {std::byte{0xf0}, std::byte{0xb0}, std::byte{0xa0}, std::byte{0x00},
                                                 std::byte{0xd0}, std::byte{0xc0}, std::byte{0xd0}, std::byte{0x60},
                                                 std::byte{0xb0}, std::byte{0x70}, std::byte{0xf0}, std::byte{0x80},
                                                 std::byte{0x10}, std::byte{0xf0}, std::byte{0x20}, std::byte{0x70}};
// And closes with these 16 bytes, the same in every file.
constexpr std::array<std::byte, 16> kFooterEnd = {std::byte{0xf8}, std::byte{0x5a}, std::byte{0x8c}, std::byte{0x6a},
                                                  std::byte{0xde}, std::byte{0xf5}, std::byte{0xd9}, std::byte{0x7e},
                                                  std::byte{0xec}, std::byte{0xe9}, std::byte{0x0c}, std::byte{0xe3},
                                                  std::byte{0x75}, std::byte{0x8f}, std::byte{0x29}, std::byte{0x0b}};
constexpr size_t kFooterZeros = 120;

constexpr std::string_view kInternal = "internal error in the FBX writer: ";

// A record's size as the first pass measured it, for the header the second pass writes.
struct Measured {
  // end is the absolute offset just past the record, its null record included; count is its number
  // of values; bytes is the size of its value list, type codes included.
  uint64_t end = 0;
  uint64_t count = 0;
  uint64_t bytes = 0;
  // The defaulted equality lets Close compare the two passes field by field.
  friend bool operator==(const Measured&, const Measured&) = default;
};

// The binary back end. With no file it only measures, filling `measured`; with a file it
// writes each record's header from what was measured and checks the record came out the same.
class BinaryEmitter final : public FbxEmitter {
 public:
  BinaryEmitter(FbxLayout layout, std::vector<Measured>& measured, OutputFile* out)
      : layout_(layout), measured_(measured), out_(out) {
    // Both passes count the magic and version in position_, so the offsets measured match the
    // offsets written.
    Put(kBinaryMagic);
    PutLe(layout_.version);
  }

  void Open(std::string_view name) override {
    if (Failed()) return;
    // The name's length is stored in a single byte.
    if (name.size() > 255) return Fail(std::string(kInternal) + "a record name is longer than 255 bytes");
    // Marks the parent as having children, so later values in it are refused and its Close adds a
    // null record.
    if (!stack_.empty()) stack_.back().children = true;
    // Indexes follow open order in both passes; if the writing pass opens more records than were
    // measured, it fails here.
    const size_t index = next_++;
    if (!out_) {
      measured_.emplace_back();
    } else if (index >= measured_.size()) {
      return Fail(std::string(kInternal) + "the document changed between its two passes");
    }
    stack_.push_back({index, 0, 0, false});
    // The measuring pass writes zero fields of the same width, so every later position matches the
    // writing pass.
    const Measured m = out_ ? measured_[index] : Measured{};
    PutField(m.end);
    PutField(m.count);
    PutField(m.bytes);
    PutLe(static_cast<uint8_t>(name.size()));
    Put(std::as_bytes(std::span(name)));
  }

  void Close() override {
    if (Failed()) return;
    if (stack_.empty()) return Fail(std::string(kInternal) + "a record was closed that was not open");
    const Frame f = stack_.back();
    stack_.pop_back();
    // A nested list ends with a null record; so does a record with neither values nor
    // children, which readers take for an empty list.
    if (f.children || f.count == 0) PutZeros(layout_.NullRecordSize());
    // Checked at every record end against the largest offset the layout's header fields can hold.
    if (position_ > layout_.MaxOffset()) {
      return Fail("the scene is too large for an FBX " + std::to_string(layout_.version) + " file (over " +
                  std::to_string(layout_.MaxOffset()) + " bytes)");
    }
    const Measured now{position_, f.count, f.bytes};
    if (!out_) {
      measured_[f.index] = now;
    } else if (measured_[f.index] != now) {
      Fail(std::string(kInternal) + "the document changed between its two passes");
    }
  }

  void Value(int32_t v) override {
    if (Begin('I', 4)) PutLe(v);
  }
  void Value(int64_t v) override {
    if (Begin('L', 8)) PutLe(v);
  }
  void Value(double v) override {
    // A double is written as its bit pattern in little-endian order.
    if (Finite(v) && Begin('D', 8)) PutLe(std::bit_cast<uint64_t>(v));
  }
  void Value(bool v) override {
    if (Begin('C', 1)) PutLe(static_cast<uint8_t>(v ? 1 : 0));
  }
  void Value(std::string_view v) override {
    if (!FitsU32(v.size(), "a string")) return;
    // Four bytes of length, then the bytes with no terminator.
    if (Begin('S', 4 + v.size())) {
      PutLe(static_cast<uint32_t>(v.size()));
      Put(std::as_bytes(std::span(v)));
    }
  }
  void ObjectName(std::string_view name, std::string_view objectClass) override {
    std::string joined(name);
    // The separator is appended with an explicit length because a literal stops at the NUL: "Cube"
    // and "Model" give the 11 bytes "Cube\0\x01Model".
    joined.append("\0\x01", 2).append(objectClass);
    Value(std::string_view(joined));
  }
  void Array(std::span<const double> values) override {
    if (Finite(values)) PutArray('d', values);
  }
  void Array(std::span<const int32_t> values) override { PutArray('i', values); }
  void BoolArray(std::span<const uint8_t> values) override { PutArray('b', values); }

  // The null record that closes the top-level list, then the footer.
  void End() {
    if (Failed()) return;
    if (!stack_.empty()) return Fail(std::string(kInternal) + "a record was left open");
    PutZeros(layout_.NullRecordSize());
    Put(kFooterId);
    // (0 - position_) & 15 is the distance to the next multiple of 16: at position 1000 (remainder
    // 8) it writes 8 zeros, at 1008 none.
    PutZeros(static_cast<size_t>((0 - position_) & 15));  // to a 16-byte boundary
    PutZeros(4);
    PutLe(layout_.version);
    PutZeros(kFooterZeros);
    Put(kFooterEnd);
  }

 private:
  struct Frame {
    size_t index;
    uint64_t count;
    uint64_t bytes;
    bool children;
  };

  bool FitsU32(uint64_t n, const char* what) {
    if (n <= UINT32_MAX) return true;
    Fail("\"" + Owner() + "\": " + what + " is too long for an FBX file");
    return false;
  }

  // Counts a value of `size` bytes after its type code into the open record.
  bool Begin(char type, uint64_t size) {
    if (Failed()) return false;
    // Values must come before the record's first child.
    if (stack_.empty() || stack_.back().children) {
      Fail(std::string(kInternal) + "a value outside its record's value list");
      return false;
    }
    stack_.back().count += 1;
    stack_.back().bytes += 1 + size;
    PutLe(static_cast<uint8_t>(type));
    return true;
  }

  template <typename T>
  void PutArray(char type, std::span<const T> values) {
    // Computed in 64 bits, so a large array cannot wrap before FitsU32 checks it.
    const uint64_t bytes = uint64_t{values.size()} * sizeof(T);
    if (!FitsU32(values.size(), "an array") || !FitsU32(bytes, "an array")) return;
    // The 12 bytes are the element count, the encoding and the byte length, each a uint32_t.
    if (!Begin(type, 12 + bytes)) return;
    PutLe(static_cast<uint32_t>(values.size()));
    PutLe(uint32_t{0});  // encoding: stored as is
    PutLe(static_cast<uint32_t>(bytes));
    // On a little-endian host the span's memory already has the file's layout; elsewhere each
    // element goes through PutLe, doubles by their bit pattern.
    if constexpr (std::endian::native == std::endian::little) {
      Put(std::as_bytes(values));
    } else {
      for (const T v : values) {
        if constexpr (std::is_floating_point_v<T>) {
          PutLe(std::bit_cast<uint64_t>(v));
        } else {
          PutLe(v);
        }
      }
    }
  }

  void PutField(uint64_t v) {
    // With 4-byte fields only the low 32 bits of the value are written.
    if (layout_.FieldSize() == 8) {
      PutLe(v);
    } else {
      PutLe(static_cast<uint32_t>(v));
    }
  }

  template <typename T>
  void PutLe(T v) {
    using U = std::make_unsigned_t<T>;
    // Converting to unsigned makes the shifts logical; a uint16_t 0x1234 gives the bytes 0x34 then
    // 0x12.
    auto u = static_cast<U>(v);
    std::array<std::byte, sizeof(T)> bytes;
    for (size_t i = 0; i < sizeof(T); ++i) {
      bytes[i] = static_cast<std::byte>(u & 0xff);
      if constexpr (sizeof(T) > 1) u = static_cast<U>(u >> 8);
    }
    Put(bytes);
  }

  void PutZeros(size_t n) {
    // Zeros go out in pieces of at most 256 bytes from one static array.
    static constexpr std::array<std::byte, 256> kZeros{};
    while (n > 0) {
      const size_t chunk = std::min(n, kZeros.size());
      Put(std::span(kZeros.data(), chunk));
      n -= chunk;
    }
  }

  void Put(std::span<const std::byte> bytes) {
    // The position advances in both passes; bytes reach the file only in the writing pass.
    position_ += bytes.size();
    if (out_) out_->Write(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }

  FbxLayout layout_;
  std::vector<Measured>& measured_;
  OutputFile* out_;  // null: the measuring pass
  std::vector<Frame> stack_;
  size_t next_ = 0;
  uint64_t position_ = 0;
};

// The ASCII back end: "Name: value, value {" with nested records indented by tabs, arrays
// as "*count { a: … }".
class AsciiEmitter final : public FbxEmitter {
 public:
  // The version is split into digits: 7400 gives the line "; FBX 7.4.0 project file".
  AsciiEmitter(uint32_t version, OutputFile& out) : out_(out) {
    text_.append("; FBX ")
        .append(std::to_string(version / 1000))
        .append(".")
        .append(std::to_string(version / 100 % 10))
        .append(".")
        .append(std::to_string(version % 100))
        .append(" project file\n\n");
  }

  void Open(std::string_view name) override {
    if (Failed()) return;
    if (!stack_.empty()) {
      Frame& parent = stack_.back();
      if (parent.array) return Fail(std::string(kInternal) + "a child record after an array");
      // The first child turns the parent's line "Name: v" into "Name: v {" and opens its braces.
      if (!parent.braced) {
        text_.append(" {\n");
        parent.braced = true;
      }
    }
    Indent(stack_.size());
    text_.append(name).push_back(':');
    // The line stays open until a value, a child or Close ends it.
    stack_.push_back({});
  }

  void Close() override {
    if (Failed()) return;
    if (stack_.empty()) return Fail(std::string(kInternal) + "a record was closed that was not open");
    const Frame f = stack_.back();
    stack_.pop_back();
    // A record with children gets "}" on its own line at the parent's depth; one with neither
    // values nor children is written as an empty braced block; one with only values just ends its
    // line.
    if (f.braced) {
      Indent(stack_.size());
      text_.append("}\n");
    } else if (f.values == 0) {
      text_.append(" {\n");
      Indent(stack_.size());
      text_.append("}\n");
    } else {
      text_.push_back('\n');
    }
    // Writes only once the buffer holds at least 64 KiB.
    Flush(false);
  }

  void Value(int32_t v) override {
    if (Separate()) Integer(v);
  }
  void Value(int64_t v) override {
    if (Separate()) Integer(v);
  }
  void Value(double v) override {
    if (Finite(v) && Separate()) AppendNumber(text_, v);
  }
  void Value(bool v) override {
    if (Separate()) text_.push_back(v ? 'T' : 'F');
  }
  void Value(std::string_view v) override {
    if (Separate()) Quoted(v);
  }
  // The ASCII form puts the class first: "Model::Cube".
  void ObjectName(std::string_view name, std::string_view objectClass) override {
    if (!Separate()) return;
    std::string joined(objectClass);
    joined.append("::").append(name);
    Quoted(joined);
  }
  void Array(std::span<const double> values) override {
    if (!Finite(values)) return;
    PutArray(values, [this](double v) { AppendNumber(text_, v); });
  }
  void Array(std::span<const int32_t> values) override {
    PutArray(values, [this](int32_t v) { Integer(v); });
  }
  void BoolArray(std::span<const uint8_t> values) override {
    PutArray(values, [this](uint8_t v) { text_.push_back(v ? '1' : '0'); });
  }

  void End() {
    if (!Failed() && !stack_.empty()) Fail(std::string(kInternal) + "a record was left open");
    Flush(true);
  }

 private:
  struct Frame {
    int values = 0;
    bool braced = false;  // a child record was written, so the record's braces are open
    bool array = false;   // an array value was written, with its own braces
  };

  bool Separate() {
    if (Failed()) return false;
    if (stack_.empty() || stack_.back().braced || stack_.back().array) {
      Fail(std::string(kInternal) + "a value outside its record's value list");
      return false;
    }
    // The first value follows the colon after a space and later ones after ", ", as in "Name: 1,
    // 2".
    text_.append(stack_.back().values++ ? ", " : " ");
    return true;
  }

  template <typename T, typename F>
  void PutArray(std::span<const T> values, F&& put) {
    if (!Separate()) return;
    // After an array the record takes no further value and no child.
    stack_.back().array = true;
    text_.push_back('*');
    Integer(static_cast<int64_t>(values.size()));
    text_.append(" {\n");
    // The "a:" line sits one tab deeper than the record, and the closing brace sits at the
    // record's own depth.
    Indent(stack_.size());
    text_.append("a: ");
    for (size_t i = 0; i < values.size(); ++i) {
      if (i > 0) text_.push_back(',');
      put(values[i]);
      // Flushing after each element keeps a large array from growing the buffer far beyond 64 KiB.
      Flush(false);
    }
    text_.push_back('\n');
    Indent(stack_.size() - 1);
    text_.push_back('}');
  }

  template <typename T>
  void Integer(T v) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, v);
    text_.append(digits, result.ptr);
  }

  // Strings are quoted; a quote inside one is written as "&quot;", as ASCII FBX has no
  // other way to hold it.
  void Quoted(std::string_view v) {
    text_.push_back('"');
    for (const char c : v) {
      if (c == '"') {
        text_.append("&quot;");
      } else {
        text_.push_back(c);
      }
    }
    text_.push_back('"');
  }

  void Indent(size_t depth) { text_.append(depth, '\t'); }

  void Flush(bool all) {
    // End passes true so that whatever remains is written.
    if (all || text_.size() >= (1u << 16)) {
      out_.Write(text_);
      text_.clear();
    }
  }

  OutputFile& out_;
  std::string text_;
  std::vector<Frame> stack_;
};

}  // namespace

// The measuring pass fails before the file is created; the file is closed even when the writing
// pass failed, and the emitter's reason then takes precedence over the closing error.
bool WriteBinaryFbx(const std::string& path, uint32_t version, const FbxDocument& document, std::string& reason) {
  const FbxLayout layout{version};
  std::vector<Measured> measured;
  {
    BinaryEmitter measure(layout, measured, nullptr);
    // The document is called twice and must emit the same records and values both times, or the
    // writing pass fails on the comparison.
    document(measure);
    measure.End();
    if (measure.Failed()) {
      reason = measure.Error();
      return false;
    }
  }
  OutputFile file(path);
  BinaryEmitter write(layout, measured, &file);
  document(write);
  write.End();
  std::string closeReason;
  const bool closed = file.Close(closeReason);
  if (write.Failed()) {
    reason = write.Error();
    return false;
  }
  if (!closed) reason = closeReason;
  return closed;
}

// A single pass: the file is created before the document is checked, so a failure can leave
// partial text behind.
bool WriteAsciiFbx(const std::string& path, uint32_t version, const FbxDocument& document, std::string& reason) {
  OutputFile file(path);
  AsciiEmitter emitter(version, file);
  document(emitter);
  emitter.End();
  std::string closeReason;
  const bool closed = file.Close(closeReason);
  if (emitter.Failed()) {
    reason = emitter.Error();
    return false;
  }
  if (!closed) reason = closeReason;
  return closed;
}

}  // namespace fbx
