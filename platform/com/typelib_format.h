// A type library in memory, and our binary form of it (the .tlb files kola_midl writes and
// the TYPELIB resources of our modules). The compiler builds a Library and serializes it;
// the loader deserializes it, checking every count, offset and reference, and the COM
// objects in typelib.cpp answer from it.
//
// Binary layout, little-endian throughout, no alignment assumed:
//
//   header, 96 bytes
//     0  "KTLB"                 4 bytes
//     4  u16 format version     1
//     6  u16 reserved           0
//     8  u32 file size          the whole image; a longer or shorter image is damaged
//     12 GUID library id        u32, u16, u16, 8 bytes
//     28 u32 lcid
//     32 u16 major, u16 minor
//     36 u16 library flags, u16 reserved 0
//     40 u32 name, help string, imported library   string indices
//     52 u32 type count,  u32 offset               type records, 40 bytes each
//     60 u32 func count,  u32 offset               function records, 24 bytes each
//     68 u32 param count, u32 offset               parameter records, 12 bytes each
//     76 u32 string count, u32 offset              string entries, 8 bytes each
//     84 u32 pool offset,  u32 pool length         UTF-16 code units
//     92 u32 reserved 0
//   type: u16 typekind (interface 3, coclass 5), u16 type flags, GUID, u32 name, u32 help,
//         u32 ref (interface: its base; coclass: its default interface), u32 first func,
//         u32 func count
//   func: i32 member id, u32 name, u32 help, u32 first param, u32 param count,
//         u16 return type (VT_HRESULT), u16 function flags (0)
//   param: u32 name, u16 vt, u16 pointer levels (0 or 1), u16 param flags, u16 reserved 0
//   string: u32 offset and u32 length in the pool, in code units
//
// A string index of kNoString means none (help strings and the imported library only).
// The strings lie one after another in the pool, in order, covering it.
// The types' functions and the functions' parameters follow one another in the tables in
// order, so each first index is the sum of the counts before it. A ref is kStdUnknown or
// kStdDispatch (the built-in standard interfaces), or for a coclass the index of an
// interface of the same library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/typelib.h"

namespace kola::typelib {

inline constexpr uint32_t kNoString = 0xFFFFFFFFu;
// Refs with this bit name a type of the built-in standard library, by index.
inline constexpr uint32_t kStdRefBit = 0x80000000u;
inline constexpr uint32_t kStdUnknown = kStdRefBit | 0;
inline constexpr uint32_t kStdDispatch = kStdRefBit | 1;
inline constexpr uint32_t kNoRef = 0xFFFFFFFFu;

// Limits that keep the descriptions' 16-bit fields (cFuncs, cParams, oVft) exact.
inline constexpr size_t kMaxTypes = 0xFFFF;
inline constexpr size_t kMaxFuncsPerType = 1024;
inline constexpr size_t kMaxParamsPerFunc = 64;
// Larger images are refused by both sides, so a stray huge file is never read whole.
inline constexpr size_t kMaxImageSize = size_t{16} << 20;

// An index into Library::strings; kNoString for none.
using StringId = uint32_t;

struct Param {
  StringId name = kNoString;
  VARTYPE vt = VT_EMPTY;
  uint16_t pointerLevels = 0;  // 1: a pointer to `vt` (an out parameter)
  uint16_t flags = PARAMFLAG_NONE;
};

struct Func {
  MEMBERID memid = MEMBERID_NIL;
  StringId name = kNoString;
  StringId help = kNoString;
  VARTYPE returnVt = VT_HRESULT;
  std::vector<Param> params;
};

struct Type {
  TYPEKIND kind = TKIND_INTERFACE;
  uint16_t flags = 0;
  GUID guid;
  StringId name = kNoString;
  StringId help = kNoString;
  uint32_t ref = kNoRef;
  std::vector<Func> funcs;
  // Vtable slots of the type with its bases; derived on load (and given for the built-ins,
  // whose methods are not listed). Not stored.
  uint16_t vftSlots = 0;
};

// Texts are kept once, in `strings`, and named by index, as in the image: memory stays in
// proportion to the image however often a damaged one names its longest text.
struct Library {
  GUID guid;
  LCID lcid = 0;
  uint16_t major = 0;
  uint16_t minor = 0;
  uint16_t flags = 0;
  StringId name = kNoString;
  StringId help = kNoString;
  StringId importLib = kNoString;  // recorded only
  std::vector<Type> types;
  std::vector<std::u16string> strings;

  // The text of `id`; empty for kNoString.
  std::u16string_view Text(StringId id) const {
    return id < strings.size() ? std::u16string_view(strings[id]) : std::u16string_view();
  }
};

// Vtable slots that a base contributes (IUnknown 3, IDispatch 7); 0 for anything else.
uint16_t InheritedSlots(uint32_t baseRef);

// The binary image of `lib`; empty when it would exceed kMaxImageSize. `lib` must keep the
// limits above and name only strings it holds. Throws std::bad_alloc only.
std::vector<std::byte> Serialize(const Library& lib);

// Reads an image. S_OK and `lib` filled, or TYPE_E_UNSUPFORMAT (not our format or version)
// or TYPE_E_INVALIDSTATE (damaged) with `lib` untouched, or E_OUTOFMEMORY.
HRESULT Deserialize(std::span<const std::byte> image, Library& lib);

// The built-in standard library: IUnknown (index 0) and IDispatch (index 1).
const Library& StandardLibrary();

}  // namespace kola::typelib
