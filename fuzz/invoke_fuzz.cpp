// The scriptable object's Invoke: how it turns an argument block (DISPPARAMS: positional and
// named arguments of any variant type) into the arguments of its methods. There is no host,
// so a call that gets through its arguments fails at the host, and no file is touched.
//
// Input: member, argument count, named count, flags (bit 0: no rgvarg, bit 1: no named ids),
// then a byte per named id, then each argument as a kind byte and its payload.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "host/script_object.h"
#include "platform/com/atl.h"
#include "platform/com/bstr.h"
#include "platform/win/dialogs.h"

namespace {

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  void Bytes(void* out, size_t n) {
    auto* bytes = static_cast<uint8_t*>(out);
    for (size_t i = 0; i < n; ++i) bytes[i] = Byte();
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// Storage that VT_BYREF arguments point into; it outlives the call.
struct ByRef {
  alignas(8) uint8_t scalar[16] = {};
  BSTR text = nullptr;
  VARIANT inner{};
};

BSTR ReadBstr(Reader& in) {
  const size_t length = in.Byte() % 48;
  std::vector<OLECHAR> text(length);
  for (OLECHAR& c : text) c = static_cast<OLECHAR>(in.Byte() | (in.Byte() << 8));
  return SysAllocStringLen(text.data(), static_cast<UINT>(length));
}

bool IsPointerType(VARTYPE base) {
  return base == VT_BSTR || base == VT_DISPATCH || base == VT_VARIANT || base == VT_UNKNOWN || base == VT_DECIMAL ||
         (base >= 24 && base <= 0xFF);
}

// A variant with an owned value where it holds one; pointers are only ever null or into `ref`.
void ReadVariant(Reader& in, VARIANT& v, ByRef& ref, bool allowByRef) {
  VariantInit(&v);
  static constexpr VARTYPE kPlain[] = {VT_EMPTY, VT_NULL, VT_I2, VT_I4, VT_R4, VT_R8, VT_CY, VT_DATE, VT_ERROR,
                                       VT_BOOL, VT_I1, VT_UI1, VT_UI2, VT_UI4, VT_I8, VT_UI8, VT_INT, VT_UINT};
  const uint8_t kind = in.Byte();
  const size_t plainCount = sizeof kPlain / sizeof kPlain[0];
  if (kind < 0x80) {
    v.vt = kPlain[kind % plainCount];
    in.Bytes(&v.llVal, 8);
  } else if (kind < 0xA0) {
    v.vt = VT_BSTR;
    v.bstrVal = ReadBstr(in);
  } else if (kind < 0xA8) {
    v.vt = (kind & 1) ? VT_DISPATCH : VT_UNKNOWN;  // a null object
  } else if (kind < 0xE0 && allowByRef) {
    const uint8_t what = in.Byte() % 3;
    if (what == 0) {
      v.vt = static_cast<VARTYPE>(VT_BYREF | kPlain[in.Byte() % plainCount]);
      in.Bytes(ref.scalar, 8);
      v.byref = ref.scalar;
    } else if (what == 1) {
      v.vt = VT_BYREF | VT_BSTR;
      ref.text = ReadBstr(in);
      v.pbstrVal = &ref.text;
    } else {
      v.vt = VT_BYREF | VT_VARIANT;
      ByRef unused;
      ReadVariant(in, ref.inner, unused, false);
      v.pvarVal = &ref.inner;
    }
  } else {
    // Any other type number (the unknown ones included) that carries no pointer.
    VARTYPE vt = 0;
    in.Bytes(&vt, 2);
    if ((vt & (VT_BYREF | VT_ARRAY)) || IsPointerType(vt & VT_TYPEMASK)) vt = VT_EMPTY;
    v.vt = vt;
    in.Bytes(&v.llVal, 8);
  }
}

void Release(VARIANT& v, ByRef& ref) {
  if (!(v.vt & VT_BYREF)) VariantClear(&v);
  SysFreeString(ref.text);
  VariantClear(&ref.inner);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kola::SetFileDialogHook([](const kola::FileDialogRequest&, std::u16string&) { return false; });
  kola::SetMessageBoxHook([](HWND, std::u16string_view, std::u16string_view, UINT) { return 1; });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in(data, size);
  const DISPID member = static_cast<DISPID>(in.Byte() % 6);
  const UINT count = in.Byte() % 5;
  const UINT named = in.Byte() % (count + 2);
  const uint8_t flags = in.Byte();
  std::vector<DISPID> ids(named);
  for (DISPID& id : ids) {
    const auto b = static_cast<int8_t>(in.Byte());
    id = b == -128 ? DISPID_PROPERTYPUT : b;
  }
  std::vector<VARIANT> args(count);
  std::vector<ByRef> refs(count);
  for (UINT i = 0; i < count; ++i) ReadVariant(in, args[i], refs[i], true);

  DISPPARAMS params{};
  params.cArgs = count;
  params.cNamedArgs = named;
  params.rgvarg = (flags & 1) || count == 0 ? nullptr : args.data();
  params.rgdispidNamedArgs = (flags & 2) || named == 0 ? nullptr : ids.data();

  kola::ComPtr<ZiKOLAPlugin> object;
  if (FAILED(kola::CreateComObject(object))) kola::fuzz::Fail();
  VARIANT result;
  VariantInit(&result);
  EXCEPINFO excepInfo{};
  UINT argErr = 0xFFFFFFFF;
  const HRESULT hr =
      object->Invoke(member, GUID_NULL, 0, DISPATCH_METHOD, &params, &result, &excepInfo, &argErr);
  // A refused argument is named by an index inside the block.
  if ((hr == DISP_E_TYPEMISMATCH || hr == DISP_E_PARAMNOTFOUND) && argErr >= count) kola::fuzz::Fail();
  VariantClear(&result);
  kola::ClearExcepInfo(&excepInfo);
  for (UINT i = 0; i < count; ++i) Release(args[i], refs[i]);
  return 0;
}
