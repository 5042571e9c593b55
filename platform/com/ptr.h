// Owning smart pointers: ComPtr holds one reference to an interface, ComBstr owns a BSTR.
// Both release what they hold on every path, including when an exception passes.
#pragma once

#include <cassert>
#include <memory>
#include <string_view>
#include <utility>

#include "platform/com/bstr.h"
#include "platform/com/unknown.h"

namespace kola {

template <typename T>
class ComPtr {
 public:
  ComPtr() noexcept = default;
  ComPtr(std::nullptr_t) noexcept {}
  // Takes a new reference of its own.
  explicit ComPtr(T* p) noexcept : p_(p) {
    if (p_) p_->AddRef();
  }
  ComPtr(const ComPtr& other) noexcept : ComPtr(other.p_) {}
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ~ComPtr() { Reset(); }

  ComPtr& operator=(const ComPtr& other) noexcept {
    ComPtr(other).Swap(*this);
    return *this;
  }
  ComPtr& operator=(ComPtr&& other) noexcept {
    ComPtr(std::move(other)).Swap(*this);
    return *this;
  }

  // Adopts a reference the caller already holds.
  static ComPtr Adopt(T* p) noexcept {
    ComPtr result;
    result.p_ = p;
    return result;
  }
  // Hands the held pointer out with a reference of its own; a null `out` is skipped.
  void CopyTo(T** out) const noexcept {
    if (!out) return;
    *out = p_;
    if (p_) p_->AddRef();
  }
  // Gives up the reference without releasing it.
  T* Detach() noexcept { return std::exchange(p_, nullptr); }
  void Reset() noexcept {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  void Swap(ComPtr& other) noexcept { std::swap(p_, other.p_); }

  T* Get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  // For out parameters: the pointer must be empty, so nothing is leaked by overwriting it.
  T** operator&() noexcept {
    assert(!p_);
    return &p_;
  }
  // For `void**` out parameters of QueryInterface-like calls.
  void** AsVoidOut() noexcept {
    assert(!p_);
    return reinterpret_cast<void**>(&p_);
  }

  // Asks the held object for interface U.
  template <typename U>
  HRESULT As(ComPtr<U>& out) const {
    out.Reset();
    if (!p_) return E_POINTER;
    return p_->QueryInterface(InterfaceId<U>::value, out.AsVoidOut());
  }

 private:
  T* p_ = nullptr;
};

class ComBstr {
 public:
  ComBstr() noexcept = default;
  // Copies `text`; check IsNull() afterwards for an allocation failure.
  explicit ComBstr(std::u16string_view text) noexcept : s_(AllocBstr(text)) {}
  ComBstr(const ComBstr&) = delete;
  ComBstr& operator=(const ComBstr&) = delete;
  ComBstr(ComBstr&& other) noexcept : s_(std::exchange(other.s_, nullptr)) {}
  ComBstr& operator=(ComBstr&& other) noexcept {
    if (this != std::addressof(other)) Attach(other.Detach());
    return *this;
  }
  ~ComBstr() { SysFreeString(s_); }

  // Takes ownership of `s`, freeing what was held.
  void Attach(BSTR s) noexcept {
    SysFreeString(std::exchange(s_, s));
  }
  BSTR Detach() noexcept { return std::exchange(s_, nullptr); }
  void Reset() noexcept { Attach(nullptr); }

  BSTR Get() const noexcept { return s_; }
  bool IsNull() const noexcept { return s_ == nullptr; }
  UINT Length() const noexcept { return SysStringLen(s_); }
  std::u16string_view View() const noexcept { return BstrView(s_); }
  // For out parameters: the string must be empty, so nothing is leaked by overwriting it.
  BSTR* operator&() noexcept {
    assert(!s_);
    return &s_;
  }

 private:
  BSTR s_ = nullptr;
};

}  // namespace kola
