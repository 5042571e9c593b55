// VARIANT, laid out as on 64-bit Windows, and the OLE Automation calls that initialise,
// clear, copy and convert it.
//
// Ownership: a VARIANT owns its BSTR (VT_BSTR) and one reference to its interface
// (VT_UNKNOWN, VT_DISPATCH); VariantClear frees them. A VT_BYREF variant owns nothing.
// Arrays (VT_ARRAY without VT_BYREF) are not held here: calls given one fail with
// DISP_E_BADVARTYPE rather than guess how to free it.
//
// Conversions follow OLE Automation in the invariant locale whatever LCID is passed:
// numbers between the integer types, R4, R8 and BOOL with range checks (DISP_E_OVERFLOW) and
// round-half-to-even from reals to integers; BSTR to and from all of them; VT_EMPTY to a
// zero or an empty string; VT_UNKNOWN and VT_DISPATCH to each other through QueryInterface.
// A VT_BYREF source is read through its pointer. Anything else is DISP_E_TYPEMISMATCH, and
// a type code that is not a variant type is DISP_E_BADVARTYPE.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>

#include "platform/com/automation_types.h"
#include "platform/com/bstr.h"
#include "platform/com/unknown.h"
#include "platform/com/variant_fwd.h"
#include "platform/win/locale.h"

using SCODE = int32_t;
using USHORT = uint16_t;

// Only declared here: VT_DISPATCH holds an IDispatch, an interface derived from IUnknown
// alone, so its pointer is also the object's IUnknown pointer.
struct IDispatch;

inline constexpr IID IID_IDispatch = MakeGuid("{00020400-0000-0000-C000-000000000046}");

// Flags of VariantChangeType.
inline constexpr USHORT VARIANT_NOVALUEPROP = 0x1;
// BOOL to BSTR gives "True"/"False" instead of "-1"/"0".
inline constexpr USHORT VARIANT_ALPHABOOL = 0x2;

struct tagVARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    int64_t llVal;              // VT_I8
    uint64_t ullVal;            // VT_UI8
    LONG lVal;                  // VT_I4
    int32_t intVal;             // VT_INT
    int16_t iVal;               // VT_I2
    int8_t cVal;                // VT_I1
    BYTE bVal;                  // VT_UI1
    uint16_t uiVal;             // VT_UI2
    ULONG ulVal;                // VT_UI4
    UINT uintVal;               // VT_UINT
    float fltVal;               // VT_R4
    double dblVal;              // VT_R8
    double date;                // VT_DATE
    VARIANT_BOOL boolVal;       // VT_BOOL
    SCODE scode;                // VT_ERROR
    BSTR bstrVal;               // VT_BSTR
    IUnknown* punkVal;          // VT_UNKNOWN
    IDispatch* pdispVal;        // VT_DISPATCH
    BYTE* pbVal;                // VT_BYREF | VT_UI1
    int16_t* piVal;             // VT_BYREF | VT_I2
    LONG* plVal;                // VT_BYREF | VT_I4
    int32_t* pintVal;           // VT_BYREF | VT_INT
    ULONG* pulVal;              // VT_BYREF | VT_UI4
    float* pfltVal;             // VT_BYREF | VT_R4
    double* pdblVal;            // VT_BYREF | VT_R8
    VARIANT_BOOL* pboolVal;     // VT_BYREF | VT_BOOL
    SCODE* pscode;              // VT_BYREF | VT_ERROR
    BSTR* pbstrVal;             // VT_BYREF | VT_BSTR
    IUnknown** ppunkVal;        // VT_BYREF | VT_UNKNOWN
    IDispatch** ppdispVal;      // VT_BYREF | VT_DISPATCH
    tagVARIANT* pvarVal;        // VT_BYREF | VT_VARIANT
    void* byref;                // any VT_BYREF
    // The widest member on Windows is a record: its data and its type information.
    void* record[2];
  };
};

static_assert(sizeof(VARIANT) == 24);
static_assert(offsetof(VARIANT, llVal) == 8);
static_assert(alignof(VARIANT) == 8);

// Sets vt to VT_EMPTY without looking at what was there; null is ignored.
void VariantInit(VARIANT* value);
// Frees what the variant owns and leaves it VT_EMPTY. E_INVALIDARG for null,
// DISP_E_BADVARTYPE (variant untouched) for a type it cannot free.
HRESULT VariantClear(VARIANT* value);
// Clears `dest` and makes it a copy of `src`: a new BSTR of the same length, one more
// reference to an interface; a VT_BYREF pointer is copied as it is. Copying onto itself
// does nothing. E_INVALIDARG for null, DISP_E_BADVARTYPE for a type that cannot be copied
// (nothing changed), E_OUTOFMEMORY with `dest` left VT_EMPTY.
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);
// Converts `src` to type `vt` into `dest` (which may be `src`). On success `dest`'s old
// value is cleared; on failure `dest` is left VT_EMPTY, or untouched when it is `src`.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt);
HRESULT VariantChangeTypeEx(VARIANT* dest, const VARIANT* src, LCID lcid, USHORT flags, VARTYPE vt);

inline constexpr HRESULT VARCMP_LT = 0;
inline constexpr HRESULT VARCMP_EQ = 1;
inline constexpr HRESULT VARCMP_GT = 2;

// Compares two BSTRs by their stored lengths as CompareStringW does; a null BSTR is the
// empty string. E_INVALIDARG for flags CompareStringW refuses.
HRESULT VarBstrCmp(BSTR left, BSTR right, LCID locale, ULONG flags);

namespace kola {

// Owns a VARIANT and clears it on every path.
class ComVariant {
 public:
  ComVariant() noexcept = default;
  explicit ComVariant(int32_t value) noexcept : ComVariant() {
    v_.vt = VT_I4;
    v_.lVal = value;
  }
  explicit ComVariant(double value) noexcept : ComVariant() {
    v_.vt = VT_R8;
    v_.dblVal = value;
  }
  explicit ComVariant(float value) noexcept : ComVariant() {
    v_.vt = VT_R4;
    v_.fltVal = value;
  }
  explicit ComVariant(bool value) noexcept : ComVariant() {
    v_.vt = VT_BOOL;
    v_.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  }
  // A copy of `text`; when it cannot be allocated the variant is VT_ERROR holding
  // E_OUTOFMEMORY, so the failure is not mistaken for an empty value.
  explicit ComVariant(std::u16string_view text) noexcept;
  // Without this a string literal would pick the bool constructor.
  explicit ComVariant(const OLECHAR* text) noexcept : ComVariant(std::u16string_view(text ? text : u"")) {}
  // Takes a reference of its own; null gives a VT_UNKNOWN holding null.
  explicit ComVariant(IUnknown* object) noexcept;

  ComVariant(const ComVariant&) = delete;
  ComVariant& operator=(const ComVariant&) = delete;
  ComVariant(ComVariant&& other) noexcept : v_(other.v_) { VariantInit(&other.v_); }
  ComVariant& operator=(ComVariant&& other) noexcept {
    if (this != &other) Attach(other.Detach());
    return *this;
  }
  ~ComVariant() { Ignore(VariantClear(&v_)); }

  // Takes over what `value` owns, clearing what was held.
  void Attach(const VARIANT& value) noexcept {
    Ignore(VariantClear(&v_));
    v_ = value;
  }
  // Hands over what is held, leaving this VT_EMPTY.
  VARIANT Detach() noexcept {
    VARIANT out = v_;
    VariantInit(&v_);
    return out;
  }
  void Clear() noexcept { Ignore(VariantClear(&v_)); }
  HRESULT CopyFrom(const VARIANT& src) noexcept { return VariantCopy(&v_, &src); }
  HRESULT ChangeType(VARTYPE vt, USHORT flags = 0) noexcept { return VariantChangeType(&v_, &v_, flags, vt); }

  VARTYPE Type() const noexcept { return v_.vt; }
  const VARIANT& Get() const noexcept { return v_; }
  // For in-out parameters: the variant as it is.
  VARIANT* Ptr() noexcept { return &v_; }
  VARIANT* operator->() noexcept { return &v_; }
  const VARIANT* operator->() const noexcept { return &v_; }
  // For out parameters: clears what was held and hands out the variant to fill.
  VARIANT* Receive() noexcept {
    Ignore(VariantClear(&v_));
    return &v_;
  }

 private:
  VARIANT v_{};
};

}  // namespace kola
