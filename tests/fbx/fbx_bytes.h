// Binary FBX files built byte by byte, in either record layout (32-bit offsets before
// version 7500, 64-bit from it), with arrays stored raw or deflated.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/fbx/fixtures.h"

namespace fbxbytes {

using fixtures::Put;

struct Rec {
  std::string name;
  std::vector<std::string> properties;  // each already encoded, type code first
  std::vector<Rec> children;
};

inline std::string L(int64_t v) { std::string s = "L"; Put(s, v); return s; }
inline std::string I(int32_t v) { std::string s = "I"; Put(s, v); return s; }
inline std::string D(double v) { std::string s = "D"; Put(s, v); return s; }
inline std::string S(const std::string& v) {
  std::string s = "S";
  Put(s, static_cast<uint32_t>(v.size()));
  return s + v;
}
// "name\0\x01class", as binary files name their objects.
inline std::string Name(const std::string& name, const std::string& cls) {
  return S(name + std::string("\0\x01", 2) + cls);
}

// An array property: `type` 'd', 'f', 'i', 'l' or 'b'; deflated when `compressed`.
template <typename T>
std::string Array(char type, const std::vector<T>& values, bool compressed) {
  std::string raw;
  for (const T& v : values) Put(raw, v);
  std::string stored = raw;
  if (compressed) {
    uLongf length = compressBound(static_cast<uLong>(raw.size()));
    stored.resize(length);
    compress(reinterpret_cast<Bytef*>(stored.data()), &length, reinterpret_cast<const Bytef*>(raw.data()),
             static_cast<uLong>(raw.size()));
    stored.resize(length);
  }
  std::string s(1, type);
  Put(s, static_cast<uint32_t>(values.size()));
  Put(s, uint32_t{compressed ? 1u : 0u});
  Put(s, static_cast<uint32_t>(stored.size()));
  return s + stored;
}

// A Properties70 "P" record with number values.
inline Rec P(const std::string& name, const std::string& type, std::vector<double> values) {
  Rec p{"P", {S(name), S(type), S(""), S("A")}, {}};
  for (double v : values) p.properties.push_back(D(v));
  return p;
}
inline Rec PInt(const std::string& name, int32_t value) {
  return Rec{"P", {S(name), S("int"), S("Integer"), S(""), I(value)}, {}};
}

inline void PutField(std::string& out, uint64_t v, bool wide) {
  if (wide) {
    Put(out, v);
  } else {
    Put(out, static_cast<uint32_t>(v));
  }
}

inline std::string Emit(const Rec& r, size_t offset, bool wide) {
  const size_t header = wide ? 25 : 13;
  std::string props;
  for (const std::string& p : r.properties) props += p;
  std::string children;
  const size_t at = offset + header + r.name.size() + props.size();
  for (const Rec& c : r.children) children += Emit(c, at + children.size(), wide);
  if (!r.children.empty()) children += std::string(header, '\0');
  std::string out;
  PutField(out, at + children.size(), wide);
  PutField(out, r.properties.size(), wide);
  PutField(out, props.size(), wide);
  Put(out, static_cast<uint8_t>(r.name.size()));
  return out + r.name + props + children;
}

// A whole file: header, the records, the closing null record (no footer).
inline std::string File(uint32_t version, const std::vector<Rec>& top) {
  const bool wide = version >= 7500;
  std::string out("Kaydara FBX Binary  \0\x1a\0", 23);
  Put(out, version);
  for (const Rec& r : top) out += Emit(r, out.size(), wide);
  return out + std::string(wide ? 25 : 13, '\0');
}

}  // namespace fbxbytes
