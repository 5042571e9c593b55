#include "platform/com/variant.h"

#include <algorithm>
#include <charconv>
#include <cfloat>
#include <cmath>
#include <iterator>
#include <new>
#include <string>
#include <system_error>

#include "platform/base/case_fold.h"

namespace {

// IDispatch is only declared here; it derives from IUnknown alone, so the pointers coincide.
IUnknown* AsUnknown(IDispatch* p) { return reinterpret_cast<IUnknown*>(p); }

// A type code a VARIANT may carry: a base type with at most VT_BYREF and VT_ARRAY on it;
// VT_VARIANT only behind one of them, VT_EMPTY and VT_NULL never.
bool IsVariantType(VARTYPE vt) {
  const VARTYPE base = vt & VT_TYPEMASK;
  const VARTYPE extra = vt & static_cast<VARTYPE>(~VT_TYPEMASK);
  if ((extra & static_cast<VARTYPE>(~(VT_BYREF | VT_ARRAY))) != 0) return false;
  if (base > VT_UINT || base == 15) return false;
  if (extra == 0) return base != VT_VARIANT;
  return base != VT_EMPTY && base != VT_NULL;
}

// A type this library can free and copy: arrays are only held by reference.
bool IsHeldType(VARTYPE vt) { return IsVariantType(vt) && (vt & (VT_ARRAY | VT_BYREF)) != VT_ARRAY; }

// Makes `out` an owning copy of `src` (a held type); VT_EMPTY on failure.
HRESULT CopyInto(VARIANT& out, const VARIANT& src) {
  out = src;
  switch (src.vt) {
    case VT_BSTR:
      if (src.bstrVal) {
        out.bstrVal = SysAllocStringLen(src.bstrVal, SysStringLen(src.bstrVal));
        if (!out.bstrVal) {
          VariantInit(&out);
          return E_OUTOFMEMORY;
        }
      }
      break;
    case VT_UNKNOWN:
      if (src.punkVal) src.punkVal->AddRef();
      break;
    case VT_DISPATCH:
      if (src.pdispVal) AsUnknown(src.pdispVal)->AddRef();
      break;
    default:
      break;
  }
  return S_OK;
}

// A non-owning copy of the value `src` holds, read through VT_BYREF pointers: one
// VT_VARIANT level, then one of the scalar types. Other by-reference types stay as they are
// and convert to nothing.
HRESULT ReadThrough(const VARIANT& src, VARIANT& view) {
  const VARIANT* at = &src;
  if (at->vt == (VT_BYREF | VT_VARIANT)) {
    at = at->pvarVal;
    if (!at) return E_INVALIDARG;
    if (at->vt == (VT_BYREF | VT_VARIANT)) return E_INVALIDARG;
    if (!IsVariantType(at->vt)) return DISP_E_BADVARTYPE;
  }
  view = *at;
  if ((view.vt & VT_BYREF) == 0) return S_OK;
  if (!view.byref) return E_INVALIDARG;
  const VARTYPE base = view.vt & static_cast<VARTYPE>(~VT_BYREF);
  switch (base) {
    case VT_I1: view.cVal = *static_cast<const int8_t*>(view.byref); break;
    case VT_I2: view.iVal = *view.piVal; break;
    case VT_I4: view.lVal = *view.plVal; break;
    case VT_INT: view.intVal = *view.pintVal; break;
    case VT_UI1: view.bVal = *view.pbVal; break;
    case VT_UI2: view.uiVal = *static_cast<const uint16_t*>(view.byref); break;
    case VT_UI4: view.ulVal = *view.pulVal; break;
    case VT_UINT: view.uintVal = *static_cast<const UINT*>(view.byref); break;
    case VT_R4: view.fltVal = *view.pfltVal; break;
    case VT_R8: view.dblVal = *view.pdblVal; break;
    case VT_BOOL: view.boolVal = *view.pboolVal; break;
    case VT_ERROR: view.scode = *view.pscode; break;
    case VT_BSTR: view.bstrVal = *view.pbstrVal; break;
    case VT_UNKNOWN: view.punkVal = *view.ppunkVal; break;
    case VT_DISPATCH: view.pdispVal = *view.ppdispVal; break;
    default: return S_OK;
  }
  view.vt = base;
  return S_OK;
}

// A source value as a number: integers and BOOL exactly, reals as double.
struct Number {
  enum class Kind { Integer, Bool, Real };
  Kind kind = Kind::Integer;
  int64_t integer = 0;
  double real = 0;
  bool single = false;  // an R4: its text shows the digits a float holds
};

bool ReadNumber(const VARIANT& v, Number& n) {
  switch (v.vt) {
    case VT_EMPTY: n.integer = 0; return true;
    case VT_I1: n.integer = v.cVal; return true;
    case VT_I2: n.integer = v.iVal; return true;
    case VT_I4: n.integer = v.lVal; return true;
    case VT_INT: n.integer = v.intVal; return true;
    case VT_UI1: n.integer = v.bVal; return true;
    case VT_UI2: n.integer = v.uiVal; return true;
    case VT_UI4: n.integer = v.ulVal; return true;
    case VT_UINT: n.integer = v.uintVal; return true;
    case VT_BOOL:
      n.kind = Number::Kind::Bool;
      n.integer = v.boolVal ? -1 : 0;
      return true;
    case VT_R4:
      n.kind = Number::Kind::Real;
      n.real = v.fltVal;
      n.single = true;
      return true;
    case VT_R8:
      n.kind = Number::Kind::Real;
      n.real = v.dblVal;
      return true;
    default:
      return false;
  }
}

struct IntegerType {
  VARTYPE vt;
  int64_t min;
  int64_t max;
};

constexpr IntegerType kIntegerTypes[] = {
    {VT_I1, INT8_MIN, INT8_MAX},   {VT_I2, INT16_MIN, INT16_MAX},   {VT_I4, INT32_MIN, INT32_MAX},
    {VT_INT, INT32_MIN, INT32_MAX}, {VT_UI1, 0, UINT8_MAX},          {VT_UI2, 0, UINT16_MAX},
    {VT_UI4, 0, UINT32_MAX},        {VT_UINT, 0, UINT32_MAX},
};

const IntegerType* FindIntegerType(VARTYPE vt) {
  for (const IntegerType& type : kIntegerTypes) {
    if (type.vt == vt) return &type;
  }
  return nullptr;
}

bool IsNumberTarget(VARTYPE vt) { return FindIntegerType(vt) || vt == VT_R4 || vt == VT_R8 || vt == VT_BOOL; }

// Halves go to the even neighbour, as OLE rounds reals to integers.
double RoundHalfEven(double x) {
  const double down = std::floor(x);
  const double fraction = x - down;
  if (fraction > 0.5) return down + 1;
  if (fraction < 0.5) return down;
  return std::fmod(down, 2.0) == 0 ? down : down + 1;
}

HRESULT ToInteger(const Number& n, const IntegerType& type, int64_t& out) {
  switch (n.kind) {
    case Number::Kind::Integer:
      if (n.integer < type.min || n.integer > type.max) return DISP_E_OVERFLOW;
      out = n.integer;
      return S_OK;
    case Number::Kind::Bool:
      // True keeps its bits in an unsigned type: all ones.
      out = type.min == 0 && n.integer != 0 ? type.max : n.integer;
      return S_OK;
    case Number::Kind::Real: {
      if (!std::isfinite(n.real)) return DISP_E_OVERFLOW;
      const double rounded = RoundHalfEven(n.real);
      if (rounded < static_cast<double>(type.min) || rounded > static_cast<double>(type.max)) return DISP_E_OVERFLOW;
      out = static_cast<int64_t>(rounded);
      return S_OK;
    }
  }
  return DISP_E_TYPEMISMATCH;
}

void StoreInteger(VARIANT& out, VARTYPE vt, int64_t value) {
  switch (vt) {
    case VT_I1: out.cVal = static_cast<int8_t>(value); break;
    case VT_I2: out.iVal = static_cast<int16_t>(value); break;
    case VT_I4: out.lVal = static_cast<LONG>(value); break;
    case VT_INT: out.intVal = static_cast<int32_t>(value); break;
    case VT_UI1: out.bVal = static_cast<BYTE>(value); break;
    case VT_UI2: out.uiVal = static_cast<uint16_t>(value); break;
    case VT_UI4: out.ulVal = static_cast<ULONG>(value); break;
    case VT_UINT: out.uintVal = static_cast<UINT>(value); break;
    default: return;
  }
  out.vt = vt;
}

HRESULT StoreText(VARIANT& out, std::u16string_view text) {
  BSTR s = kola::AllocBstr(text);
  if (!s) return E_OUTOFMEMORY;
  out.vt = VT_BSTR;
  out.bstrVal = s;
  return S_OK;
}

HRESULT StoreAscii(VARIANT& out, std::string_view text) {
  char16_t wide[64];
  if (text.size() > std::size(wide)) return E_UNEXPECTED;
  for (size_t i = 0; i < text.size(); ++i) wide[i] = static_cast<char16_t>(text[i]);
  return StoreText(out, {wide, text.size()});
}

// The shortest text that reads back as the same value, never the locale's. Like printf's
// %G, exponent form (upper-case E, two digits at least) is kept for values below 1E-04 or
// at and above 1E+15 (1E+07 for a float).
template <typename Real>
std::string_view FormatReal(Real value, int fixedBelow, char (&buf)[64]) {
  auto scientific = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  const std::string_view text(buf, static_cast<size_t>(scientific.ptr - buf));
  const size_t e = text.find('e');
  if (e == std::string_view::npos) return text;  // inf or nan
  int exponent = 0;
  const char* digits = buf + e + 1;
  const bool negative = *digits == '-';
  if (*digits == '+' || *digits == '-') ++digits;
  std::from_chars(digits, scientific.ptr, exponent);
  if (negative) exponent = -exponent;
  if (exponent < -4 || exponent >= fixedBelow) {
    buf[e] = 'E';
    return text;
  }
  auto fixed = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  return {buf, static_cast<size_t>(fixed.ptr - buf)};
}

HRESULT ToText(const Number& n, USHORT flags, VARIANT& out) {
  char buf[64];
  switch (n.kind) {
    case Number::Kind::Bool:
      if (flags & VARIANT_ALPHABOOL) return StoreText(out, n.integer ? u"True" : u"False");
      [[fallthrough]];
    case Number::Kind::Integer: {
      auto end = std::to_chars(buf, buf + sizeof buf, n.integer).ptr;
      return StoreAscii(out, {buf, static_cast<size_t>(end - buf)});
    }
    case Number::Kind::Real:
      return StoreAscii(out, n.single ? FormatReal(static_cast<float>(n.real), 7, buf) : FormatReal(n.real, 15, buf));
  }
  return DISP_E_TYPEMISMATCH;
}

HRESULT FromNumber(const Number& n, USHORT flags, VARTYPE vt, VARIANT& out) {
  if (const IntegerType* type = FindIntegerType(vt)) {
    int64_t value = 0;
    const HRESULT hr = ToInteger(n, *type, value);
    if (SUCCEEDED(hr)) StoreInteger(out, vt, value);
    return hr;
  }
  const double real = n.kind == Number::Kind::Real ? n.real : static_cast<double>(n.integer);
  switch (vt) {
    case VT_R8:
      out.vt = VT_R8;
      out.dblVal = real;
      return S_OK;
    case VT_R4:
      if (std::fabs(real) > FLT_MAX) return DISP_E_OVERFLOW;
      out.vt = VT_R4;
      out.fltVal = static_cast<float>(real);
      return S_OK;
    case VT_BOOL:
      out.vt = VT_BOOL;
      out.boolVal = real != 0 ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    case VT_BSTR:
      return ToText(n, flags, out);
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

bool IsSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

std::u16string_view Digits(std::u16string_view text, size_t& i) {
  const size_t start = i;
  while (i < text.size() && IsDigit(text[i])) ++i;
  return text.substr(start, i - start);
}

// A number in the invariant locale's form: spaces around it, a sign, digits with an optional
// decimal point, an optional exponent. The text is read to its first zero, as OLE reads it.
HRESULT ParseNumber(std::u16string_view text, double& out) {
  text = text.substr(0, text.find(u'\0'));
  size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  const std::u16string_view whole = Digits(text, i);
  std::u16string_view fraction;
  if (i < text.size() && text[i] == u'.') fraction = Digits(text, ++i);
  if (whole.empty() && fraction.empty()) return DISP_E_TYPEMISMATCH;
  std::u16string_view exponentDigits;
  bool negativeExponent = false;
  if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
    ++i;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negativeExponent = text[i++] == u'-';
    exponentDigits = Digits(text, i);
    if (exponentDigits.empty()) return DISP_E_TYPEMISMATCH;
  }
  while (i < text.size() && IsSpace(text[i])) ++i;
  if (i != text.size()) return DISP_E_TYPEMISMATCH;

  std::string body;
  const auto append = [&body](std::u16string_view digits) {
    for (char16_t c : digits) body.push_back(static_cast<char>(c));
  };
  append(whole.empty() ? u"0" : whole);
  if (!fraction.empty()) {
    body.push_back('.');
    append(fraction);
  }
  if (!exponentDigits.empty()) {
    body.push_back('e');
    body.push_back(negativeExponent ? '-' : '+');
    append(exponentDigits);
  }
  double value = 0;
  const auto parsed = std::from_chars(body.data(), body.data() + body.size(), value);
  if (parsed.ec == std::errc::result_out_of_range) {
    // Too large or too small for a double: the place of the first significant digit says
    // which. Too small reads as zero.
    int64_t exponent = 0;
    for (char16_t c : exponentDigits) exponent = std::min<int64_t>(exponent * 10 + (c - u'0'), 1'000'000'000);
    if (negativeExponent) exponent = -exponent;
    const size_t lead = whole.find_first_not_of(u'0');
    const int64_t magnitude = lead != std::u16string_view::npos
                                  ? static_cast<int64_t>(whole.size() - lead - 1) + exponent
                                  : exponent - static_cast<int64_t>(fraction.find_first_not_of(u'0') + 1);
    if (magnitude > 0) return DISP_E_OVERFLOW;
    value = 0;
  } else if (parsed.ec != std::errc() || parsed.ptr != body.data() + body.size()) {
    return DISP_E_TYPEMISMATCH;
  }
  out = negative ? -value : value;
  return S_OK;
}

HRESULT FromText(BSTR text, USHORT flags, VARTYPE vt, VARIANT& out) {
  if (!IsNumberTarget(vt)) return DISP_E_TYPEMISMATCH;
  std::u16string_view view = kola::BstrView(text);
  if (vt == VT_BOOL) {
    const std::u16string_view word = view.substr(0, view.find(u'\0'));
    if (kola::SameAscii(word, u"true") || kola::SameAscii(word, u"false")) {
      out.vt = VT_BOOL;
      out.boolVal = word.size() == 4 ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    }
  }
  Number n;
  n.kind = Number::Kind::Real;
  const HRESULT hr = ParseNumber(view, n.real);
  if (FAILED(hr)) return hr;
  return FromNumber(n, flags, vt, out);
}

HRESULT ToInterface(const VARIANT& view, VARTYPE vt, VARIANT& out) {
  IUnknown* object = nullptr;
  if (view.vt == VT_UNKNOWN) {
    object = view.punkVal;
  } else if (view.vt == VT_DISPATCH) {
    object = AsUnknown(view.pdispVal);
  } else {
    return DISP_E_TYPEMISMATCH;
  }
  void* asked = nullptr;
  if (object) {
    const HRESULT hr = object->QueryInterface(vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown, &asked);
    if (FAILED(hr)) return hr;
  }
  out.vt = vt;
  if (vt == VT_DISPATCH) {
    out.pdispVal = static_cast<IDispatch*>(asked);
  } else {
    out.punkVal = static_cast<IUnknown*>(asked);
  }
  return S_OK;
}

// Converts into `out`, which is VT_EMPTY and owns nothing unless this succeeds.
HRESULT Convert(const VARIANT& src, USHORT flags, VARTYPE vt, VARIANT& out) {
  VARIANT view;
  const HRESULT hr = ReadThrough(src, view);
  if (FAILED(hr)) return hr;
  if (vt == VT_EMPTY) return S_OK;
  if (vt & VT_ARRAY) return DISP_E_TYPEMISMATCH;
  if (view.vt == vt) return CopyInto(out, view);
  if (vt == VT_NULL) {
    if (view.vt != VT_EMPTY) return DISP_E_TYPEMISMATCH;
    out.vt = VT_NULL;
    return S_OK;
  }
  if (vt == VT_UNKNOWN || vt == VT_DISPATCH) return ToInterface(view, vt, out);
  if (view.vt == VT_BSTR) return FromText(view.bstrVal, flags, vt, out);
  if (view.vt == VT_EMPTY && vt == VT_BSTR) return StoreText(out, u"");
  Number n;
  if (!ReadNumber(view, n)) return DISP_E_TYPEMISMATCH;
  return FromNumber(n, flags, vt, out);
}

}  // namespace

void VariantInit(VARIANT* value) {
  if (value) value->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* value) {
  if (!value) return E_INVALIDARG;
  if (!IsHeldType(value->vt)) return DISP_E_BADVARTYPE;
  // Emptied before anything is released, so a Release that reaches back here finds nothing.
  const VARIANT old = *value;
  value->vt = VT_EMPTY;
  switch (old.vt) {
    case VT_BSTR:
      SysFreeString(old.bstrVal);
      break;
    case VT_UNKNOWN:
      if (old.punkVal) old.punkVal->Release();
      break;
    case VT_DISPATCH:
      if (old.pdispVal) AsUnknown(old.pdispVal)->Release();
      break;
    default:
      break;
  }
  return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
  if (!dest || !src) return E_INVALIDARG;
  if (!IsHeldType(src->vt)) return DISP_E_BADVARTYPE;
  if (dest == src) return S_OK;
  if (!IsHeldType(dest->vt)) return DISP_E_BADVARTYPE;
  // Copied before dest is cleared: releasing dest's object may free what src points into.
  VARIANT copy;
  const HRESULT hr = CopyInto(copy, *src);
  Ignore(VariantClear(dest));
  if (SUCCEEDED(hr)) *dest = copy;
  return hr;
}

HRESULT VariantChangeTypeEx(VARIANT* dest, const VARIANT* src, LCID, USHORT flags, VARTYPE vt) {
  if (!dest || !src) return E_INVALIDARG;
  if (!IsHeldType(src->vt) || !IsVariantType(vt) || (vt & VT_BYREF)) return DISP_E_BADVARTYPE;
  if (dest != src && !IsHeldType(dest->vt)) return DISP_E_BADVARTYPE;
  VARIANT result{};
  HRESULT hr;
  try {
    hr = Convert(*src, flags, vt, result);
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
  }
  if (FAILED(hr) && dest == src) return hr;
  Ignore(VariantClear(dest));
  if (SUCCEEDED(hr)) *dest = result;
  return hr;
}

HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt) {
  return VariantChangeTypeEx(dest, src, GetThreadLocale(), flags, vt);
}

HRESULT VarBstrCmp(BSTR left, BSTR right, LCID locale, ULONG flags) {
  // Checked here so that a refused flag leaves the thread's last error alone.
  if ((flags & ~NORM_IGNORECASE) != 0) return E_INVALIDARG;
  // A BSTR's length fits an INT (its byte length fits the 32-bit prefix). CSTR_* less one
  // is the matching VARCMP_*.
  return CompareStringW(locale, flags, left, static_cast<INT>(SysStringLen(left)), right,
                        static_cast<INT>(SysStringLen(right))) -
         1;
}

namespace kola {

ComVariant::ComVariant(std::u16string_view text) noexcept {
  v_.bstrVal = AllocBstr(text);
  if (v_.bstrVal) {
    v_.vt = VT_BSTR;
  } else {
    v_.vt = VT_ERROR;
    v_.scode = E_OUTOFMEMORY;
  }
}

ComVariant::ComVariant(IUnknown* object) noexcept {
  v_.vt = VT_UNKNOWN;
  v_.punkVal = object;
  if (object) object->AddRef();
}

}  // namespace kola
