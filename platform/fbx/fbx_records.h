// The FBX record scanner: a binary or ASCII FBX file read into its tree of records, each
// with its values (numbers, text, raw bytes, typed arrays) and child records. Every count
// and offset is checked against the bytes present before anything is allocated for it, and
// compressed arrays must inflate to exactly their declared size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/fbx/fbx_layout.h"

namespace fbx {

// Raw bytes ('R' in binary files), apart from text.
struct FbxBytes {
  std::string bytes;
};

// One value of a record. Binary C, Y, I and L values are integers; F and D doubles; the
// arrays keep their stored element type ('b' as bytes of 0 or 1). ASCII arrays are integers
// when every element is a whole number, doubles otherwise.
using FbxValue = std::variant<std::monostate, int64_t, double, std::string, FbxBytes, std::vector<uint8_t>,
                              std::vector<int32_t>, std::vector<int64_t>, std::vector<float>, std::vector<double>>;

struct FbxRecord {
  std::string name;
  std::vector<FbxValue> values;
  std::vector<FbxRecord> children;

  // The first child of that name; null when there is none.
  const FbxRecord* Child(std::string_view childName) const;
  // Value `i` as a number (an integer or a double); empty for anything else.
  std::optional<double> Number(size_t i) const;
  std::optional<int64_t> Integer(size_t i) const;
  // Value `i` as text; empty when it is no text.
  std::string Text(size_t i) const;
  // The record's numbers: its one array value, or else every number among its values (an
  // old-style ASCII list). False when it holds neither.
  bool Numbers(std::vector<double>& out) const;
  // The same as integers; false also when a number is not a whole int32.
  bool Integers(std::vector<int32_t>& out) const;
};

// Why a scan stopped.
enum class FbxScanError {
  kNone,
  kCutShort,        // the file ends inside a record, a block or a string
  kBadArray,        // an array declares more (or other) values than it holds
  kBadCompression,  // a compressed array does not inflate to its declared size
  kTooDeep,         // records nest deeper than kMaxFbxDepth
  kBadRecord,       // anything else that cannot be read as a record
};

inline constexpr size_t kMaxFbxDepth = 64;

struct FbxFile {
  bool binary = false;
  uint32_t version = 0;  // the binary header's, or the ASCII header's FBXVersion; 0 when unknown
  std::vector<FbxRecord> top;
  FbxScanError error = FbxScanError::kNone;
  size_t errorOffset = 0;  // where the scan stopped, in bytes from the start

  // The first top-level record of that name; null when there is none.
  const FbxRecord* Section(std::string_view name) const;
};

// Whether the bytes open as a binary FBX file does.
bool IsBinaryFbx(std::string_view data);

// The version from the binary header or the ASCII header's "FBXVersion:"; 0 when neither
// is found.
int64_t SniffFbxVersion(std::string_view head);

// Reads the whole file. On damage, `file.error` says why and `file.top` keeps the records
// read before it (the one being read when it happened included, as far as it got).
void ScanFbxRecords(std::string_view data, FbxFile& file);

// ASCII FBX keeps embedded media as base64 text after "Content:". The offset of the first
// such string that is not base64 text, or npos.
size_t FirstBadEmbeddedContent(std::string_view text);

// "Red\0\x01Material" (binary) or "Material::Red" (ASCII) → "Red".
std::string FbxObjectName(std::string_view stored);

}  // namespace fbx
