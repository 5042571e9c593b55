/*
 * Converts a Library to the binary image laid out in typelib_format.h and back. Serialize first
 * totals functions, parameters and pool code units, then places the tables one after another
 * behind the 96-byte header and writes them in order through the little-endian Writer. Deserialize
 * runs one fresh Loader over the image. The Loader checks the header, decodes the strings before
 * anything that names them, and reads the types, which claim their functions and parameters
 * through running cursors. It then checks each coclass's default interface. StandardLibrary builds
 * the built-in IUnknown/IDispatch library once.
 */
#include "platform/com/typelib_format.h"

#include <new>

#include "platform/com/variant.h"

namespace kola::typelib {
namespace {

constexpr std::byte kMagic[4] = {std::byte{'K'}, std::byte{'T'}, std::byte{'L'}, std::byte{'B'}};
constexpr uint16_t kFormatVersion = 1;
constexpr size_t kHeaderSize = 96;
// Record sizes follow the field widths: a type is 2+2+16 (GUID)+5×4 = 40, a function 5×4+2+2 = 24,
// a parameter 4+2+2+2+2 = 12. Writer and Reader must agree with these.
constexpr size_t kTypeSize = 40;
constexpr size_t kFuncSize = 24;
constexpr size_t kParamSize = 12;
constexpr size_t kStringSize = 8;

// The only parameter types a loaded image may carry. The check is made on load alone; Serialize
// writes whatever vt it is given.
constexpr bool IsParamVt(VARTYPE vt) {
  switch (vt) {
    case VT_BSTR:
    case VT_INT:
    case VT_I4:
    case VT_BOOL:
    case VT_R8:
    case VT_R4:
    case VT_UNKNOWN:
    case VT_DISPATCH:
    case VT_VARIANT:
      return true;
    default:
      return false;
  }
}

// A loaded parameter must carry at least one of these flags and no others.
constexpr uint16_t kKnownParamFlags = PARAMFLAG_FIN | PARAMFLAG_FOUT | PARAMFLAG_FRETVAL;

// Appends little-endian fields.
class Writer {
 public:
  void Byte(std::byte b) { bytes_.push_back(b); }
  void U16(uint16_t v) {
    // Low byte first, e.g. 0x1234 is written as 34 12.
    Byte(static_cast<std::byte>(v & 0xFF));
    Byte(static_cast<std::byte>(v >> 8));
  }
  void U32(uint32_t v) {
    U16(static_cast<uint16_t>(v & 0xFFFF));
    U16(static_cast<uint16_t>(v >> 16));
  }
  // Sizes and offsets; Serialize has checked that the image, and so each of them, fits.
  void Size(size_t v) { U32(static_cast<uint32_t>(v)); }
  // Data1, Data2 and Data3 are little-endian and Data4 is copied byte for byte, the same split
  // that Reader::Guid reads back.
  void Guid(const GUID& g) {
    U32(g.Data1);
    U16(g.Data2);
    U16(g.Data3);
    for (uint8_t b : g.Data4) Byte(static_cast<std::byte>(b));
  }
  std::vector<std::byte> Take() { return std::move(bytes_); }

 private:
  std::vector<std::byte> bytes_;
};

// Reads fields at absolute offsets. Callers check ranges first; each read is bounded all
// the same, so a mistake there reads zeros rather than past the image.
class Reader {
 public:
  explicit Reader(std::span<const std::byte> image) : image_(image) {}
  bool Has(uint64_t offset, uint64_t size) const {
    // Written so that nothing is added: with a 100-byte image, offset 96 and size 8, the test is 8
    // <= 4, which is false, and no sum can wrap.
    return offset <= image_.size() && size <= image_.size() - offset;
  }
  std::byte Byte(size_t at) const { return at < image_.size() ? image_[at] : std::byte{0}; }
  uint16_t U16(size_t at) const {
    return static_cast<uint16_t>(std::to_integer<uint16_t>(Byte(at)) | (std::to_integer<uint16_t>(Byte(at + 1)) << 8));
  }
  uint32_t U32(size_t at) const { return uint32_t{U16(at)} | (uint32_t{U16(at + 2)} << 16); }
  GUID Guid(size_t at) const {
    GUID g;
    g.Data1 = U32(at);
    g.Data2 = U16(at + 4);
    g.Data3 = U16(at + 6);
    for (size_t i = 0; i < 8; ++i) g.Data4[i] = std::to_integer<uint8_t>(Byte(at + 8 + i));
    return g;
  }

 private:
  std::span<const std::byte> image_;
};

struct Table {
  uint32_t count;
  uint32_t offset;
};

// One load: reads the header's tables, then every record, checking each count, offset and
// index against what the image holds.
class Loader {
 public:
  explicit Loader(std::span<const std::byte> image) : r_(image), size_(image.size()) {}

  HRESULT Load(Library& out) {
    // Magic, minimum length, version and size cap decide "not our format". Everything checked
    // after that reports damage instead.
    if (!HasMagic() || size_ < kHeaderSize || r_.U16(4) != kFormatVersion) return TYPE_E_UNSUPFORMAT;
    if (size_ > kMaxImageSize) return TYPE_E_UNSUPFORMAT;
    // The recorded file size must equal the real length, and the reserved fields at 6, 38 and 92
    // must be zero.
    if (r_.U32(8) != size_ || r_.U16(6) != 0 || r_.U16(38) != 0 || r_.U32(92) != 0) return TYPE_E_INVALIDSTATE;
    types_ = TableAt(52);
    funcs_ = TableAt(60);
    params_ = TableAt(68);
    const Table strings = TableAt(76);
    // The header stores the pool offset at 84 and its length at 88, so the two are swapped into
    // Table's {count, offset}. Each unit is a 2-byte UTF-16 code unit.
    const Table pool{r_.U32(88), r_.U32(84)};
    if (!Fits(types_, kTypeSize) || !Fits(funcs_, kFuncSize) || !Fits(params_, kParamSize) ||
        !Fits(strings, kStringSize) || !Fits(pool, 2) || types_.count > kMaxTypes) {
      return TYPE_E_INVALIDSTATE;
    }

    Library lib;
    // Strings come first because every name and help check below indexes lib.strings.
    if (!ReadStrings(strings, pool, lib.strings)) return TYPE_E_INVALIDSTATE;
    lib.guid = r_.Guid(12);
    lib.lcid = r_.U32(28);
    lib.major = r_.U16(32);
    lib.minor = r_.U16(34);
    lib.flags = r_.U16(36);
    lib.name = r_.U32(40);
    lib.help = r_.U32(44);
    lib.importLib = r_.U32(48);
    if (!Name(lib, lib.name) || !Optional(lib, lib.help) || !Optional(lib, lib.importLib)) return TYPE_E_INVALIDSTATE;

    lib.types.resize(types_.count);
    for (uint32_t i = 0; i < types_.count; ++i) {
      if (!ReadType(lib, types_.offset + size_t{i} * kTypeSize, lib.types[i])) return TYPE_E_INVALIDSTATE;
    }
    // Every function and parameter record must belong to exactly one owner. Records left over
    // after the last type make the image damaged.
    if (nextFunc_ != funcs_.count || nextParam_ != params_.count) return TYPE_E_INVALIDSTATE;
    // A coclass's default interface, once every type is known.
    for (const Type& t : lib.types) {
      // This runs after the loop because a coclass may name an interface at a later index.
      // ReadType has already kept non-standard refs below types_.count.
      if (t.kind == TKIND_COCLASS && !(t.ref & kStdRefBit) && lib.types[t.ref].kind != TKIND_INTERFACE) {
        return TYPE_E_INVALIDSTATE;
      }
    }
    // `lib` is moved out only here, so `out` stays as it was on every failure.
    out = std::move(lib);
    return S_OK;
  }

 private:
  bool HasMagic() const {
    if (size_ < sizeof kMagic) return false;
    for (size_t i = 0; i < sizeof kMagic; ++i) {
      if (r_.Byte(i) != kMagic[i]) return false;
    }
    return true;
  }
  Table TableAt(size_t at) const { return {r_.U32(at), r_.U32(at + 4)}; }
  // Inside the image and after the header.
  bool Fits(Table t, size_t recordSize) const {
    // The product is taken in 64 bits: 0xFFFFFFFF records of 40 bytes would wrap in 32. A table
    // may not start inside the header.
    return t.offset >= kHeaderSize && r_.Has(t.offset, uint64_t{t.count} * recordSize);
  }

  // The strings cover the pool one after another, so decoding them costs the pool's size.
  bool ReadStrings(Table table, Table pool, std::vector<std::u16string>& out) const {
    out.resize(table.count);
    uint32_t next = 0;
    for (uint32_t i = 0; i < table.count; ++i) {
      const size_t at = table.offset + size_t{i} * kStringSize;
      const uint32_t offset = r_.U32(at);
      const uint32_t length = r_.U32(at + 4);
      // Each string must start where the previous one ended. next <= pool.count holds at every
      // step, so the subtraction cannot wrap. In a 10-unit pool, (0,4),(4,6) is accepted and
      // (0,4),(5,5) is refused.
      if (offset != next || length > pool.count - next) return false;
      next += length;
      std::u16string& text = out[i];
      text.resize(length);
      for (uint32_t c = 0; c < length; ++c) {
        // Byte position of code unit c: the pool start plus two bytes per unit before it.
        text[c] = static_cast<char16_t>(r_.U16(pool.offset + 2 * (size_t{offset} + c)));
      }
    }
    // Unused code units at the pool's end are refused as well.
    return next == pool.count;
  }
  // A name must exist and be non-empty; an optional string may also be kNoString.
  static bool Name(const Library& lib, StringId id) { return id < lib.strings.size() && !lib.strings[id].empty(); }
  static bool Optional(const Library& lib, StringId id) { return id == kNoString || id < lib.strings.size(); }

  bool ReadType(const Library& lib, size_t at, Type& t) {
    const uint16_t kind = r_.U16(at);
    if (kind != TKIND_INTERFACE && kind != TKIND_COCLASS) return false;
    t.kind = static_cast<TYPEKIND>(kind);
    t.flags = r_.U16(at + 2);
    t.guid = r_.Guid(at + 4);
    t.name = r_.U32(at + 20);
    t.help = r_.U32(at + 24);
    t.ref = r_.U32(at + 28);
    const uint32_t first = r_.U32(at + 32);
    const uint32_t count = r_.U32(at + 36);
    if (!Name(lib, t.name) || !Optional(lib, t.help)) return false;
    // A type's functions must start at the cursor, so the ranges tile the function table in order.
    if (first != nextFunc_ || count > funcs_.count - nextFunc_) return false;
    nextFunc_ += count;
    const bool standardRef = t.ref == kStdUnknown || t.ref == kStdDispatch;
    if (t.kind == TKIND_INTERFACE) {
      // Only the built-in interfaces are bases, so there is no chain to follow.
      if (!standardRef || count > kMaxFuncsPerType) return false;
      t.vftSlots = static_cast<uint16_t>(InheritedSlots(t.ref) + count);
    } else if (count != 0 || (!standardRef && t.ref >= types_.count)) {
      return false;
    }
    t.funcs.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
      if (!ReadFunc(lib, funcs_.offset + size_t{first + i} * kFuncSize, t.funcs[i])) return false;
    }
    return true;
  }

  bool ReadFunc(const Library& lib, size_t at, Func& f) {
    f.memid = static_cast<MEMBERID>(r_.U32(at));
    f.name = r_.U32(at + 4);
    f.help = r_.U32(at + 8);
    const uint32_t first = r_.U32(at + 12);
    const uint32_t count = r_.U32(at + 16);
    f.returnVt = r_.U16(at + 20);
    if (!Name(lib, f.name) || !Optional(lib, f.help)) return false;
    // The only return type is VT_HRESULT, and the function-flags field must be zero.
    if (f.returnVt != VT_HRESULT || r_.U16(at + 22) != 0) return false;
    // Parameters are claimed in table order, like functions, and are capped at kMaxParamsPerFunc.
    if (first != nextParam_ || count > params_.count - nextParam_ || count > kMaxParamsPerFunc) return false;
    nextParam_ += count;
    f.params.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
      const size_t p = params_.offset + size_t{first + i} * kParamSize;
      Param& param = f.params[i];
      param.name = r_.U32(p);
      param.vt = r_.U16(p + 4);
      param.pointerLevels = r_.U16(p + 6);
      param.flags = r_.U16(p + 8);
      // At most one level of pointer is allowed; the reserved field must be zero.
      if (!Name(lib, param.name) || !IsParamVt(param.vt) || param.pointerLevels > 1 || r_.U16(p + 10) != 0) {
        return false;
      }
      if (param.flags == 0 || (param.flags & ~kKnownParamFlags) != 0) return false;
    }
    return true;
  }

  Reader r_;
  size_t size_;
  // Kept as members so ReadType and ReadFunc can check indices against the header's counts.
  Table types_{}, funcs_{}, params_{};
  // Cursors to the next unclaimed record. Because they only advance, a Loader serves a single
  // Load.
  uint32_t nextFunc_ = 0;
  uint32_t nextParam_ = 0;
};

}  // namespace

uint16_t InheritedSlots(uint32_t baseRef) {
  if (baseRef == kStdUnknown) return 3;
  if (baseRef == kStdDispatch) return 7;
  return 0;
}

std::vector<std::byte> Serialize(const Library& lib) {
  size_t funcCount = 0;
  size_t paramCount = 0;
  for (const Type& t : lib.types) {
    funcCount += t.funcs.size();
    for (const Func& f : t.funcs) paramCount += f.params.size();
  }
  size_t poolUnits = 0;
  for (const std::u16string& s : lib.strings) poolUnits += s.size();

  const size_t typeOffset = kHeaderSize;
  // Example: 2 types, 3 functions, 1 parameter and 4 strings of 20 units in all place types at 96,
  // functions at 176, parameters at 248, entries at 260 and the pool at 292, for a file size of
  // 332.
  const size_t funcOffset = typeOffset + lib.types.size() * kTypeSize;
  const size_t paramOffset = funcOffset + funcCount * kFuncSize;
  const size_t stringOffset = paramOffset + paramCount * kParamSize;
  const size_t poolOffset = stringOffset + lib.strings.size() * kStringSize;
  const size_t fileSize = poolOffset + poolUnits * 2;
  if (fileSize > kMaxImageSize) return {};

  Writer w;
  for (std::byte b : kMagic) w.Byte(b);
  w.U16(kFormatVersion);
  w.U16(0);
  w.Size(fileSize);
  w.Guid(lib.guid);
  w.U32(lib.lcid);
  w.U16(lib.major);
  w.U16(lib.minor);
  w.U16(lib.flags);
  w.U16(0);
  w.U32(lib.name);
  w.U32(lib.help);
  w.U32(lib.importLib);
  w.Size(lib.types.size());
  w.Size(typeOffset);
  w.Size(funcCount);
  w.Size(funcOffset);
  w.Size(paramCount);
  w.Size(paramOffset);
  w.Size(lib.strings.size());
  w.Size(stringOffset);
  // Offset before length, as the header stores them at 84 and 88.
  w.Size(poolOffset);
  w.Size(poolUnits);
  w.U32(0);

  size_t firstFunc = 0;
  for (const Type& t : lib.types) {
    w.U16(static_cast<uint16_t>(t.kind));
    w.U16(t.flags);
    w.Guid(t.guid);
    w.U32(t.name);
    w.U32(t.help);
    w.U32(t.ref);
    // The running sum is the "first" value that the Loader's nextFunc_ expects.
    w.Size(firstFunc);
    w.Size(t.funcs.size());
    firstFunc += t.funcs.size();
  }
  size_t firstParam = 0;
  for (const Type& t : lib.types) {
    for (const Func& f : t.funcs) {
      w.U32(static_cast<uint32_t>(f.memid));
      w.U32(f.name);
      w.U32(f.help);
      w.Size(firstParam);
      w.Size(f.params.size());
      w.U16(f.returnVt);
      w.U16(0);
      firstParam += f.params.size();
    }
  }
  for (const Type& t : lib.types) {
    for (const Func& f : t.funcs) {
      for (const Param& p : f.params) {
        w.U32(p.name);
        w.U16(p.vt);
        w.U16(p.pointerLevels);
        w.U16(p.flags);
        w.U16(0);
      }
    }
  }
  size_t unit = 0;
  for (const std::u16string& s : lib.strings) {
    // Pool offsets in code units, each one the sum of the earlier lengths, as ReadStrings
    // requires.
    w.Size(unit);
    w.Size(s.size());
    unit += s.size();
  }
  for (const std::u16string& s : lib.strings) {
    for (char16_t c : s) w.U16(static_cast<uint16_t>(c));
  }
  return w.Take();
}

HRESULT Deserialize(std::span<const std::byte> image, Library& lib) {
  try {
    // A new Loader each call, since its cursors start at zero. The resizes inside Load are the
    // allocations that can throw.
    return Loader(image).Load(lib);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

const Library& StandardLibrary() {
  // A function-local static, so the lambda runs once, on first use.
  static const Library standard = [] {
    Library lib;
    lib.guid = MakeGuid("{00020430-0000-0000-C000-000000000046}");
    lib.major = 2;
    lib.strings = {u"stdole", u"OLE Automation", u"IUnknown", u"IDispatch"};
    lib.name = 0;
    lib.help = 1;
    Type unknown;
    unknown.guid = IID_IUnknown;
    unknown.name = 2;
    unknown.vftSlots = 3;
    Type dispatch;
    dispatch.guid = IID_IDispatch;
    dispatch.name = 3;
    // IDispatch derives from IUnknown; IUnknown's ref stays kNoRef.
    dispatch.ref = kStdUnknown;
    dispatch.vftSlots = 7;
    lib.types = {unknown, dispatch};
    return lib;
  }();
  return standard;
}

}  // namespace kola::typelib
