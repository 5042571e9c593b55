// The binary FBX layout that the writer and the record scanner share: the file's opening
// bytes and the sizes of record headers, which depend on the file version.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace fbx {

// "Kaydara FBX Binary  ", its terminating zero, then 0x1a and 0x00.
inline constexpr std::string_view kFbxBinaryMagic{"Kaydara FBX Binary  \0\x1a\0", 23};
// The magic and the file version (uint32, little-endian).
inline constexpr size_t kFbxBinaryHeaderSize = kFbxBinaryMagic.size() + 4;
// The first version whose record headers hold 64-bit fields.
inline constexpr uint32_t kFbxWideVersion = 7500;

// Sizes in the binary encoding that depend on the file version, kept in one place. From
// version 7500 on, a record's end offset, property count and property length are 64-bit.
struct FbxLayout {
  uint32_t version;

  constexpr size_t FieldSize() const { return version >= kFbxWideVersion ? 8 : 4; }
  // A record header: the three fields and the name's length byte. A header of zeros alone
  // is the null record that closes a nested list and the file.
  constexpr size_t NullRecordSize() const { return 3 * FieldSize() + 1; }
  constexpr size_t HeaderSize(size_t nameLength) const { return NullRecordSize() + nameLength; }
  constexpr uint64_t MaxOffset() const { return version >= kFbxWideVersion ? UINT64_MAX : UINT32_MAX; }
};

}  // namespace fbx
