// The base of our COM objects: reference counting, QueryInterface over the interfaces the
// object lists, and creation that reports a failed allocation instead of throwing.
#pragma once

#include <atomic>
#include <new>
#include <tuple>
#include <utility>

#include "platform/com/ptr.h"

namespace kola {

// An object implementing interfaces `Is...` (each derived from IUnknown, each with an
// InterfaceId). QueryInterface answers IUnknown, each listed interface, and whatever a
// derived class adds through QueryExtra. Created with one reference, held by MakeObject's
// result.
template <typename... Is>
class ComObject : public Is... {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid == IID_IUnknown) {
      *out = static_cast<IUnknown*>(static_cast<First*>(this));
    } else {
      (void)((iid == InterfaceId<Is>::value ? (*out = static_cast<Is*>(this), true) : false) || ...);
      if (!*out) *out = QueryExtra(iid);
    }
    if (!*out) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) {
      // A count held while FinalRelease runs, so that a callee that takes and drops a
      // reference on the dying object does not destroy it twice.
      refs_ = 1;
      FinalRelease();
      delete this;
    }
    return left;
  }

  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

 protected:
  ComObject() = default;
  virtual ~ComObject() = default;
  // Work done on the last Release before the destructor runs.
  virtual void FinalRelease() {}
  // Further interfaces (a base interface of a listed one, say); null when not answered.
  virtual void* QueryExtra(REFIID) { return nullptr; }

 private:
  using First = std::tuple_element_t<0, std::tuple<Is...>>;
  std::atomic<ULONG> refs_{1};
};

// Makes a T with one reference, owned by the result; empty when out of memory.
template <typename T, typename... Args>
ComPtr<T> MakeObject(Args&&... args) {
  T* object = nullptr;
  try {
    object = new T(std::forward<Args>(args)...);
  } catch (const std::bad_alloc&) {
    return ComPtr<T>();
  }
  return ComPtr<T>::Adopt(object);
}

}  // namespace kola
