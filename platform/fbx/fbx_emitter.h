// The FBX document emitter: a writer opens a record, gives it values and closes it (open,
// value, close); a binary or an ASCII back end turns that into bytes. The emitter owns the
// nesting, the record offsets, string escaping and number formatting, so a writer says only
// what the document holds, once, for both encodings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "platform/fbx/fbx_layout.h"

namespace fbx {

class FbxEmitter {
 public:
  virtual ~FbxEmitter() = default;

  // Starts a record inside the one open now (or at the top of the document). Its values
  // come before its first child record.
  virtual void Open(std::string_view name) = 0;
  virtual void Close() = 0;

  virtual void Value(int32_t v) = 0;           // I
  virtual void Value(int64_t v) = 0;           // L
  virtual void Value(double v) = 0;            // D
  virtual void Value(bool v) = 0;              // C
  virtual void Value(std::string_view v) = 0;  // S
  // Without this, a string literal would pick the bool overload.
  void Value(const char* v) { Value(std::string_view(v)); }
  // An object's name with its class: "name\0\x01class" in binary, "class::name" in ASCII.
  virtual void ObjectName(std::string_view name, std::string_view objectClass) = 0;
  virtual void Array(std::span<const double> values) = 0;       // d
  virtual void Array(std::span<const int32_t> values) = 0;      // i
  virtual void BoolArray(std::span<const uint8_t> values) = 0;  // b, each 0 or 1

  // A record with values and no children.
  template <typename... T>
  void Record(std::string_view name, const T&... values) {
    Open(name);
    (Value(values), ...);
    Close();
  }

  // Names the object being written in the reason given for a value that is not a finite
  // number.
  void SetOwner(std::string_view owner) { owner_.assign(owner); }
  bool Failed() const { return !error_.empty(); }
  const std::string& Error() const { return error_; }

 protected:
  // Keeps the first failure; the back ends write nothing after it.
  void Fail(std::string reason) {
    if (error_.empty()) error_ = std::move(reason);
  }
  // False (and a failure) for infinities and NaNs: no reader takes them back.
  bool Finite(double v);
  bool Finite(std::span<const double> values);
  const std::string& Owner() const { return owner_; }

 private:
  std::string owner_;
  std::string error_;
};

// What a writer emits: the whole document, the same way every time it is called.
using FbxDocument = std::function<void(FbxEmitter&)>;

// Writes `document` as a binary FBX file of `version` at `path`. The document is emitted
// twice: first to measure every record, then to write it with its end offset already known,
// so nothing is sought back or held whole in memory. False with `reason` on failure.
bool WriteBinaryFbx(const std::string& path, uint32_t version, const FbxDocument& document, std::string& reason);
// Writes `document` as an ASCII FBX file of `version` at `path`.
bool WriteAsciiFbx(const std::string& path, uint32_t version, const FbxDocument& document, std::string& reason);

}  // namespace fbx
