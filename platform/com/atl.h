// The pieces of an in-process COM server's runtime that a library's objects share: the
// module object with its lock count, the per-object module lock, creation with a guarded
// FinalConstruct, and enumerators over interface pointers.
#pragma once

#include <atomic>
#include <utility>
#include <vector>

#include "platform/com/object.h"
#include "platform/win/sync.h"

namespace kola {

// A library's module object. The lock count says whether the library may be unloaded: every
// COM object of the library holds one lock while it lives. Making the critical section can
// fail; the library's entry function refuses to load when it did.
class AtlModule {
 public:
  AtlModule() noexcept { initFailed_ = !InitializeCriticalSectionEx(&section_, 0, 0); }
  ~AtlModule() { DeleteCriticalSection(&section_); }
  AtlModule(const AtlModule&) = delete;
  AtlModule& operator=(const AtlModule&) = delete;

  LONG Lock() noexcept { return InterlockedIncrement(&locks_); }
  LONG Unlock() noexcept { return InterlockedDecrement(&locks_); }
  LONG LockCount() const noexcept { return __atomic_load_n(&locks_, __ATOMIC_SEQ_CST); }
  bool InitFailed() const noexcept { return initFailed_; }
  const CRITICAL_SECTION* Section() const noexcept { return &section_; }

 private:
  CRITICAL_SECTION section_;
  LONG locks_ = 0;
  bool initFailed_ = false;
};

// A COM object of the library whose module object `Module()` returns: one module lock for
// as long as it lives.
template <AtlModule& (*Module)(), typename... Is>
class LibraryObject : public ComObject<Is...> {
 protected:
  LibraryObject() { Module().Lock(); }
  ~LibraryObject() override { Module().Unlock(); }
};

// Whether T has a FinalConstruct step.
template <typename T>
concept HasFinalConstruct = requires(T& t) {
  { t.FinalConstruct() } -> std::same_as<HRESULT>;
};

// Makes a T and runs its FinalConstruct while the creation reference guards it, so a callee
// that takes and drops a reference on the new object cannot destroy it halfway. A failing
// FinalConstruct destroys the object and its result is returned; `out` is set only on
// success.
template <typename T, typename... Args>
HRESULT CreateComObject(ComPtr<T>& out, Args&&... args) {
  out.Reset();
  ComPtr<T> object = MakeObject<T>(std::forward<Args>(args)...);
  if (!object) return E_OUTOFMEMORY;
  if constexpr (HasFinalConstruct<T>) {
    const HRESULT hr = object->FinalConstruct();
    if (FAILED(hr)) return hr;
  }
  out = std::move(object);
  return S_OK;
}

// A standard enumerator (Next, Skip, Reset, Clone) over its own copies of interface
// pointers. `Base` is the object base to build on (it lists `EnumI` as its interface).
template <typename Base, typename EnumI, typename Element>
class ComEnum : public Base {
 public:
  explicit ComEnum(std::vector<ComPtr<Element>> items) : items_(std::move(items)) {}

  HRESULT Next(ULONG count, Element** items, ULONG* fetched) override {
    if (fetched) *fetched = 0;
    if (!items || (!fetched && count != 1)) return E_POINTER;
    ULONG n = 0;
    for (; n < count && position_ < items_.size(); ++n, ++position_) {
      items[n] = items_[position_].Get();
      if (items[n]) items[n]->AddRef();
    }
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    const size_t left = items_.size() - position_;
    if (count > left) {
      position_ = items_.size();
      return S_FALSE;
    }
    position_ += count;
    return S_OK;
  }
  HRESULT Reset() override {
    position_ = 0;
    return S_OK;
  }
  HRESULT Clone(EnumI** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    ComPtr<ComEnum> copy;
    const HRESULT hr = CreateComObject(copy, items_);
    if (FAILED(hr)) return hr;
    copy->position_ = position_;
    *out = copy.Detach();
    return S_OK;
  }

 private:
  std::vector<ComPtr<Element>> items_;
  size_t position_ = 0;
};

}  // namespace kola
