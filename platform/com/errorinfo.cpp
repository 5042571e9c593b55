/*
 * Provides the error object and the per-thread slot that holds it. CreateErrorInfo makes an
 * ErrorObject that answers both IErrorInfo and ICreateErrorInfo. Its setters store copies of the
 * text, guarded by one mutex. SetErrorInfo puts a reference into the calling thread's thread_local
 * slot, and GetErrorInfo hands that reference out and empties the slot. ReportError runs these
 * steps in order: clear the slot, create the object, fill it, query IErrorInfo, store it.
 */
#include "platform/com/errorinfo.h"

#include <mutex>
#include <new>
#include <string>
#include <utility>

#include "platform/base/alloc_fault.h"
#include "platform/com/bstr.h"
#include "platform/com/object.h"

namespace {

// The object may be handed to another thread, so its fields are guarded.
class ErrorObject final : public kola::ComObject<IErrorInfo, ICreateErrorInfo> {
 public:
  HRESULT GetGUID(GUID* guid) override {
    if (!guid) return E_INVALIDARG;
    std::lock_guard lock(mutex_);
    *guid = guid_;
    return S_OK;
  }
  HRESULT GetSource(BSTR* out) override { return Copy(source_, out); }
  HRESULT GetDescription(BSTR* out) override { return Copy(description_, out); }
  HRESULT GetHelpFile(BSTR* out) override { return Copy(helpFile_, out); }
  HRESULT GetHelpContext(DWORD* helpContext) override {
    if (!helpContext) return E_INVALIDARG;
    std::lock_guard lock(mutex_);
    *helpContext = helpContext_;
    return S_OK;
  }

  HRESULT SetGUID(REFGUID guid) override {
    std::lock_guard lock(mutex_);
    guid_ = guid;
    return S_OK;
  }
  HRESULT SetSource(LPOLESTR text) override { return Store(source_, text); }
  HRESULT SetDescription(LPOLESTR text) override { return Store(description_, text); }
  HRESULT SetHelpFile(LPOLESTR text) override { return Store(helpFile_, text); }
  HRESULT SetHelpContext(DWORD helpContext) override {
    std::lock_guard lock(mutex_);
    helpContext_ = helpContext;
    return S_OK;
  }

 private:
  ~ErrorObject() override = default;

  // The copy is made while the mutex is held, so a concurrent Store cannot swap the field
  // mid-copy. Length is passed explicitly, so embedded zeros survive the copy.
  HRESULT Copy(const kola::ComBstr& field, BSTR* out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    std::lock_guard lock(mutex_);
    if (field.IsNull()) return S_OK;
    BSTR copy = SysAllocStringLen(field.Get(), field.Length());
    if (!copy) return E_OUTOFMEMORY;
    *out = copy;
    return S_OK;
  }
  // The old text stays when the new one cannot be copied.
  HRESULT Store(kola::ComBstr& field, LPOLESTR text) {
    // The allocation happens before the lock is taken; a null `text` leaves `copy` null, which
    // clears the field.
    BSTR copy = nullptr;
    if (text && !(copy = SysAllocString(text))) return E_OUTOFMEMORY;
    std::lock_guard lock(mutex_);
    field.Attach(copy);
    return S_OK;
  }

  std::mutex mutex_;
  GUID guid_{};
  kola::ComBstr source_;
  kola::ComBstr description_;
  kola::ComBstr helpFile_;
  DWORD helpContext_ = 0;
};

// The thread's error object, released when the thread ends.
struct ThreadSlot {
  IErrorInfo* info = nullptr;
  ThreadSlot() = default;
  ThreadSlot(const ThreadSlot&) = delete;
  ThreadSlot& operator=(const ThreadSlot&) = delete;
  ~ThreadSlot() {
    if (IErrorInfo* p = std::exchange(info, nullptr)) p->Release();
  }
};
thread_local ThreadSlot t_slot;

}  // namespace

HRESULT CreateErrorInfo(ICreateErrorInfo** info) {
  if (!info) return E_INVALIDARG;
  *info = nullptr;
  if (kola::AllocationShouldFail()) return E_OUTOFMEMORY;
  kola::ComPtr<ErrorObject> object = kola::MakeObject<ErrorObject>();
  if (!object) return E_OUTOFMEMORY;
  *info = object.Detach();
  return S_OK;
}

HRESULT SetErrorInfo(DWORD reserved, IErrorInfo* info) {
  if (reserved != 0) return E_INVALIDARG;
  // The AddRef comes before the exchange, so passing the object already in the slot cannot drop
  // its last reference before the new one is taken.
  if (info) info->AddRef();
  // Swapped before the release, so a Release that reaches back into the slot sees the new one.
  if (IErrorInfo* old = std::exchange(t_slot.info, info)) old->Release();
  return S_OK;
}

HRESULT GetErrorInfo(DWORD reserved, IErrorInfo** info) {
  if (!info) return E_INVALIDARG;
  *info = nullptr;
  // `*info` is already null when the reserved check fails.
  if (reserved != 0) return E_INVALIDARG;
  *info = std::exchange(t_slot.info, nullptr);
  return *info ? S_OK : S_FALSE;
}

namespace kola {

HRESULT ReportError(std::u16string_view source, std::u16string_view description, HRESULT hr) {
  Ignore(SetErrorInfo(0, nullptr));
  // A bad_alloc from the string copies leaves the thread without an error object, and `hr` is
  // still returned.
  try {
    ComPtr<ICreateErrorInfo> create;
    if (FAILED(CreateErrorInfo(&create))) return hr;
    // The setters take zero-terminated, non-const text, which a string_view need not supply.
    // Because SysAllocString measures up to the first zero, "ab\0c" is stored as "ab".
    std::u16string sourceText(source), descriptionText(description);
    ComPtr<IErrorInfo> info;
    if (FAILED(create->SetSource(sourceText.data())) || FAILED(create->SetDescription(descriptionText.data())) ||
        FAILED(create->QueryInterface(IID_IErrorInfo, info.AsVoidOut()))) {
      return hr;
    }
    // The slot takes its own reference; `create` and `info` drop theirs when they go out of scope.
    Ignore(SetErrorInfo(0, info.Get()));
  } catch (const std::bad_alloc&) {
  }
  return hr;
}

}  // namespace kola
