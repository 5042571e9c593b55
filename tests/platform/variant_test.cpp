/*
 * Checks the variant routines and the ComVariant wrapper against a table of conversions and a set
 * of focused cases. Make builds a variant from a Value row, and Holds reads a variant back through
 * NumberOf and compares it with an expected row. Each Case in kConversions runs twice: once
 * converting into a second variant that already holds a string, and once converting in place
 * through ChangeType. The other tests cover null and bad type arguments, allocation failures
 * injected with ScopedAllocationFailure, and by-reference sources. They also cover interface
 * conversions whose reference counts are read through Counted, and VariantCopy, VariantClear and
 * ComVariant ownership.
 */
#include "platform/com/variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>

#include "platform/base/alloc_fault.h"
#include "platform/com/ptr.h"

namespace {

using kola::ComVariant;

// An object that counts its references and answers IDispatch only when told to.
struct IFakeDispatch : IUnknown {};

// The count starts at 1 for the test's own hold, so each test can read exactly how many references
// a conversion or copy added or dropped. Release only decrements and never deletes.
class Counted final : public IFakeDispatch {
 public:
  explicit Counted(bool dispatch) : dispatch_(dispatch) {}
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    // IUnknown is always answered, but IDispatch only when the object was built with dispatch
    // true. This lets one class stand for objects that do and do not support IDispatch.
    if (riid != IID_IUnknown && !(dispatch_ && riid == IID_IDispatch)) return E_NOINTERFACE;
    *object = static_cast<IFakeDispatch*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override { return --refs_; }  // lives on the test's stack
  ULONG refs() const { return refs_; }
  // Gives the same pointer QueryInterface returns for IID_IDispatch, so a test can compare it with
  // a pdispVal.
  IDispatch* AsDispatch() { return reinterpret_cast<IDispatch*>(static_cast<IFakeDispatch*>(this)); }

 private:
  bool dispatch_;
  ULONG refs_ = 1;
};

// A value in a table row: a type and its number or text.
struct Value {
  // number carries every numeric kind as a double, while text is read only when vt is VT_BSTR.
  VARTYPE vt = VT_EMPTY;
  double number = 0;
  std::u16string_view text;
};

Value Empty() { return {VT_EMPTY, 0, {}}; }
Value I2(int16_t v) { return {VT_I2, static_cast<double>(v), {}}; }
Value I4(int32_t v) { return {VT_I4, static_cast<double>(v), {}}; }
Value Int(int32_t v) { return {VT_INT, static_cast<double>(v), {}}; }
Value UI1(uint8_t v) { return {VT_UI1, static_cast<double>(v), {}}; }
Value UI4(uint32_t v) { return {VT_UI4, static_cast<double>(v), {}}; }
Value R4(float v) { return {VT_R4, static_cast<double>(v), {}}; }
Value R8(double v) { return {VT_R8, v, {}}; }
// VARIANT_TRUE has all bits set, so true is carried as -1 and NumberOf reads it back the same way.
Value Bool(bool v) { return {VT_BOOL, v ? -1.0 : 0.0, {}}; }
Value Str(std::u16string_view v) { return {VT_BSTR, 0, v}; }

// Writes only the union member that matches the row's type. VT_EMPTY and unlisted types leave the
// union as the default ComVariant made it, and vt is set after the member is filled.
ComVariant Make(const Value& value) {
  ComVariant v;
  switch (value.vt) {
    case VT_I2: v->iVal = static_cast<int16_t>(value.number); break;
    case VT_I4: v->lVal = static_cast<LONG>(value.number); break;
    case VT_INT: v->intVal = static_cast<int32_t>(value.number); break;
    case VT_UI1: v->bVal = static_cast<BYTE>(value.number); break;
    case VT_UI4: v->ulVal = static_cast<ULONG>(value.number); break;
    case VT_R4: v->fltVal = static_cast<float>(value.number); break;
    case VT_R8: v->dblVal = value.number; break;
    case VT_BOOL: v->boolVal = value.number != 0 ? VARIANT_TRUE : VARIANT_FALSE; break;
    // The text is copied into a new BSTR from the view, so rows with embedded zeros keep their
    // full length.
    case VT_BSTR: v->bstrVal = kola::AllocBstr(value.text); break;
    default: break;
  }
  v->vt = value.vt;
  return v;
}

// Widens the member that matches vt to double. Any other type, VT_EMPTY included, reads as 0, so
// an empty variant matches a row whose number is 0.
double NumberOf(const VARIANT& v) {
  switch (v.vt) {
    case VT_I2: return v.iVal;
    case VT_I4: return v.lVal;
    case VT_INT: return v.intVal;
    case VT_UI1: return v.bVal;
    case VT_UI4: return v.ulVal;
    case VT_R4: return v.fltVal;
    case VT_R8: return v.dblVal;
    case VT_BOOL: return v.boolVal;
    default: return 0;
  }
}

// Holds `expected`: the same type and the same number (NaN equal to NaN) or text.
::testing::AssertionResult Holds(const VARIANT& v, const Value& expected) {
  // The types must match before values are compared, and a mismatch reports both type codes.
  if (v.vt != expected.vt) return ::testing::AssertionFailure() << "vt " << v.vt << ", expected " << expected.vt;
  if (v.vt == VT_BSTR) {
    if (kola::BstrView(v.bstrVal) == expected.text) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "text \"" << std::string(kola::BstrView(v.bstrVal).begin(), kola::BstrView(v.bstrVal).end())
                                         << "\"";
  }
  const double got = NumberOf(v);
  // NaN never equals itself, so two NaNs count as equal; this is what lets the NaN source row
  // confirm its source is unchanged after the call.
  if (got == expected.number || (std::isnan(got) && std::isnan(expected.number))) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "value " << got << ", expected " << expected.number;
}

// One table row: source value, target type, expected HRESULT and, on success, the expected result.
// flags goes straight to the conversion, for example VARIANT_ALPHABOOL.
struct Case {
  Case(Value from_, VARTYPE to_, HRESULT hr_, Value expected_ = {}, USHORT flags_ = 0)
      : from(from_), to(to_), hr(hr_), expected(expected_), flags(flags_) {}
  Value from;
  VARTYPE to;
  HRESULT hr;
  Value expected;
  USHORT flags;
};

// Names a row in the output of the parameterized test: the source type, its number or quoted text,
// and the target type.
std::ostream& operator<<(std::ostream& out, const Case& c) {
  out << "vt " << c.from.vt << " ";
  if (c.from.vt == VT_BSTR) {
    out << '"' << std::string(c.from.text.begin(), c.from.text.end()) << '"';
  } else {
    out << c.from.number;
  }
  return out << " to vt " << c.to;
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Each row runs through both IntoAnotherVariant and InPlace. For example, R8(2.5) to VT_I4 rounds
// half to even and gives 2. R8(2147483647.5) rounds up to 2147483648, which is past the I4
// maximum, so it fails with DISP_E_OVERFLOW even though the unrounded value is below it.
const Case kConversions[] = {
    // Text to numbers: spaces, sign, decimal point and exponent, nothing else.
    {Str(u"7"), VT_I4, S_OK, I4(7)},
    {Str(u" 7 "), VT_I4, S_OK, I4(7)},
    {Str(u"\t-7\r\n"), VT_I4, S_OK, I4(-7)},
    {Str(u"+1.5E+2"), VT_R8, S_OK, R8(150)},
    {Str(u".5"), VT_R8, S_OK, R8(0.5)},
    {Str(u"5."), VT_R8, S_OK, R8(5)},
    {Str(u"1e3"), VT_I4, S_OK, I4(1000)},
    {Str(u"x"), VT_I4, DISP_E_TYPEMISMATCH},
    {Str(u""), VT_I4, DISP_E_TYPEMISMATCH},
    {Str(u"   "), VT_R8, DISP_E_TYPEMISMATCH},
    {Str(u"7x"), VT_I4, DISP_E_TYPEMISMATCH},
    {Str(u"7 7"), VT_I4, DISP_E_TYPEMISMATCH},
    {Str(u"."), VT_R8, DISP_E_TYPEMISMATCH},
    {Str(u"-"), VT_R8, DISP_E_TYPEMISMATCH},
    {Str(u"1e"), VT_R8, DISP_E_TYPEMISMATCH},
    {Str(u"--1"), VT_R8, DISP_E_TYPEMISMATCH},
    {Str(u"1,5"), VT_R8, DISP_E_TYPEMISMATCH},
    {Str(u"\uFF17"), VT_I4, DISP_E_TYPEMISMATCH},  // a full-width digit is not a digit here
    {Str(std::u16string_view(u"7\0x", 3)), VT_I4, S_OK, I4(7)},  // read to the first zero
    {Str(u"99999999999"), VT_I4, DISP_E_OVERFLOW},
    {Str(u"1e400"), VT_R8, DISP_E_OVERFLOW},
    {Str(u"-1e400"), VT_R8, DISP_E_OVERFLOW},
    {Str(u"1e-400"), VT_R8, S_OK, R8(0)},
    {Str(u"1e39"), VT_R4, DISP_E_OVERFLOW},
    {Str(u"256"), VT_UI1, DISP_E_OVERFLOW},
    {Str(u"-1"), VT_UI4, DISP_E_OVERFLOW},
    {Str(u"4294967295"), VT_UI4, S_OK, UI4(4294967295u)},
    // Reals to integers round halves to even, and range checks come after rounding.
    {Str(u"2.5"), VT_I4, S_OK, I4(2)},
    {Str(u"3.5"), VT_I4, S_OK, I4(4)},
    {R8(2.5), VT_I4, S_OK, I4(2)},
    {R8(3.5), VT_I4, S_OK, I4(4)},
    {R8(-2.5), VT_I4, S_OK, I4(-2)},
    {R8(-3.5), VT_I4, S_OK, I4(-4)},
    {R8(2.51), VT_I2, S_OK, I2(3)},
    {R8(-0.4), VT_UI1, S_OK, UI1(0)},
    {R8(-0.6), VT_UI1, DISP_E_OVERFLOW},
    {R8(254.5), VT_UI1, S_OK, UI1(254)},
    {R8(255.5), VT_UI1, DISP_E_OVERFLOW},
    {R8(2147483647.4), VT_I4, S_OK, I4(2147483647)},
    {R8(2147483647.5), VT_I4, DISP_E_OVERFLOW},
    {R8(-2147483648.5), VT_INT, S_OK, Int(-2147483647 - 1)},
    {R8(kNaN), VT_I4, DISP_E_OVERFLOW},
    {R4(1.5f), VT_I2, S_OK, I2(2)},
    // Integers between widths.
    {I4(32767), VT_I2, S_OK, I2(32767)},
    {I4(32768), VT_I2, DISP_E_OVERFLOW},
    {I4(-32769), VT_I2, DISP_E_OVERFLOW},
    {I4(-1), VT_UI1, DISP_E_OVERFLOW},
    {I4(-1), VT_UI4, DISP_E_OVERFLOW},
    {UI4(4294967295u), VT_I4, DISP_E_OVERFLOW},
    {UI4(2147483647u), VT_INT, S_OK, Int(2147483647)},
    {UI1(200), VT_I2, S_OK, I2(200)},
    // Reals between widths.
    {R8(1e39), VT_R4, DISP_E_OVERFLOW},
    {R8(-1e39), VT_R4, DISP_E_OVERFLOW},
    {R8(0.1), VT_R4, S_OK, R4(0.1f)},
    {R4(0.1f), VT_R8, S_OK, R8(static_cast<double>(0.1f))},
    {I4(16777217), VT_R4, S_OK, R4(16777216.0f)},
    // BOOL is -1 or 0; any non-zero number is true.
    {Bool(true), VT_R8, S_OK, R8(-1)},
    {Bool(true), VT_I2, S_OK, I2(-1)},
    {Bool(false), VT_I4, S_OK, I4(0)},
    {Bool(true), VT_UI1, S_OK, UI1(255)},  // all bits, as the unsigned types keep it
    {I4(0), VT_BOOL, S_OK, Bool(false)},
    {I4(5), VT_BOOL, S_OK, Bool(true)},
    {R8(-0.25), VT_BOOL, S_OK, Bool(true)},
    {Str(u"TRUE"), VT_BOOL, S_OK, Bool(true)},
    {Str(u"false"), VT_BOOL, S_OK, Bool(false)},
    {Str(u"True"), VT_I4, DISP_E_TYPEMISMATCH},
    {Str(u" 2 "), VT_BOOL, S_OK, Bool(true)},
    {Str(u"0.0"), VT_BOOL, S_OK, Bool(false)},
    {Str(u"yes"), VT_BOOL, DISP_E_TYPEMISMATCH},
    {Str(u" true"), VT_BOOL, DISP_E_TYPEMISMATCH},
    // Numbers to text: integers in decimal, reals shortest, never the locale's form.
    {I4(-42), VT_BSTR, S_OK, Str(u"-42")},
    {UI4(4294967295u), VT_BSTR, S_OK, Str(u"4294967295")},
    {R8(0.1), VT_BSTR, S_OK, Str(u"0.1")},
    {R8(-2.5), VT_BSTR, S_OK, Str(u"-2.5")},
    {R8(0.1 + 0.2), VT_BSTR, S_OK, Str(u"0.30000000000000004")},
    {R8(0.0001), VT_BSTR, S_OK, Str(u"0.0001")},
    {R8(0.00001), VT_BSTR, S_OK, Str(u"1E-05")},
    {R8(123456789012345.0), VT_BSTR, S_OK, Str(u"123456789012345")},
    {R8(1e15), VT_BSTR, S_OK, Str(u"1E+15")},
    {R8(1.5e300), VT_BSTR, S_OK, Str(u"1.5E+300")},
    {R4(0.1f), VT_BSTR, S_OK, Str(u"0.1")},
    {R4(1234567.0f), VT_BSTR, S_OK, Str(u"1234567")},
    {R4(12345678.0f), VT_BSTR, S_OK, Str(u"1.2345678E+07")},
    {Bool(true), VT_BSTR, S_OK, Str(u"-1")},
    {Bool(false), VT_BSTR, S_OK, Str(u"0")},
    {Bool(true), VT_BSTR, S_OK, Str(u"True"), VARIANT_ALPHABOOL},
    {Bool(false), VT_BSTR, S_OK, Str(u"False"), VARIANT_ALPHABOOL},
    {Str(std::u16string_view(u"a\0b", 3)), VT_BSTR, S_OK, Str(std::u16string_view(u"a\0b", 3))},
    // Empty is zero, false or an empty string; anything becomes empty.
    {Empty(), VT_I4, S_OK, I4(0)},
    {Empty(), VT_R8, S_OK, R8(0)},
    {Empty(), VT_BOOL, S_OK, Bool(false)},
    {Empty(), VT_BSTR, S_OK, Str(u"")},
    {Str(u"7"), VT_EMPTY, S_OK, Empty()},
    // Types that do not convert, and codes that are not types.
    {I4(1), VT_ERROR, DISP_E_TYPEMISMATCH},
    {I4(1), VT_UNKNOWN, DISP_E_TYPEMISMATCH},
    {Empty(), VT_DISPATCH, DISP_E_TYPEMISMATCH},
    {I4(1), VT_DATE, DISP_E_TYPEMISMATCH},
    {Str(u"1"), VT_CY, DISP_E_TYPEMISMATCH},
    {I4(1), VT_ARRAY | VT_I4, DISP_E_TYPEMISMATCH},
    {I4(1), 15, DISP_E_BADVARTYPE},
    {I4(1), 0x0FFF, DISP_E_BADVARTYPE},
    {I4(1), VT_VARIANT, DISP_E_BADVARTYPE},
    {I4(1), VT_BYREF | VT_I4, DISP_E_BADVARTYPE},
};

// Parameterized over kConversions, so each Case becomes one instance of every TEST_P below.
class VariantConversion : public ::testing::TestWithParam<Case> {};

// Into a separate variant, which holds a string beforehand so that clearing it is seen.
TEST_P(VariantConversion, IntoAnotherVariant) {
  const Case& c = GetParam();
  ComVariant src = Make(c.from);
  ComVariant dest(u"old");
  // The source is passed as const, so whatever the result, it must still hold its original row
  // afterward.
  EXPECT_EQ(VariantChangeType(dest.Ptr(), &src.Get(), c.flags, c.to), c.hr);
  EXPECT_TRUE(Holds(src.Get(), c.from));
  if (SUCCEEDED(c.hr)) {
    EXPECT_TRUE(Holds(dest.Get(), c.expected));
  } else if (c.hr == DISP_E_BADVARTYPE) {
    EXPECT_TRUE(Holds(dest.Get(), Str(u"old")));  // refused before anything was touched
  } else {
    EXPECT_EQ(dest.Type(), VT_EMPTY);
  }
}

TEST_P(VariantConversion, InPlace) {
  const Case& c = GetParam();
  ComVariant v = Make(c.from);
  // In place, a failed conversion leaves the original value, unlike the separate-destination test,
  // where the target ends empty.
  EXPECT_EQ(v.ChangeType(c.to, c.flags), c.hr);
  EXPECT_TRUE(Holds(v.Get(), SUCCEEDED(c.hr) ? c.expected : c.from));
}

// Runs every row of kConversions through both tests of the VariantConversion fixture.
INSTANTIATE_TEST_SUITE_P(VariantTable, VariantConversion, ::testing::ValuesIn(kConversions));

// The German locale id is passed to both conversions, yet "2.5" still parses to 2.5 and formats
// back to "2.5" with a period.
TEST(VariantChangeType, IgnoresTheLocaleForTextAndNumbers) {
  constexpr LCID kGerman = 0x0407;  // whose decimal separator is a comma
  ComVariant text(u"2.5");
  ComVariant number;
  ASSERT_EQ(VariantChangeTypeEx(number.Receive(), &text.Get(), kGerman, 0, VT_R8), S_OK);
  EXPECT_EQ(number->dblVal, 2.5);
  ASSERT_EQ(VariantChangeTypeEx(text.Receive(), &number.Get(), kGerman, 0, VT_BSTR), S_OK);
  EXPECT_EQ(kola::BstrView(text->bstrVal), u"2.5");
}

TEST(VariantChangeType, RefusesNullArguments) {
  ComVariant v(7);
  // A null destination or source gives E_INVALIDARG, and the other argument keeps its value.
  EXPECT_EQ(VariantChangeType(nullptr, &v.Get(), 0, VT_R8), E_INVALIDARG);
  EXPECT_EQ(VariantChangeType(v.Ptr(), nullptr, 0, VT_R8), E_INVALIDARG);
  EXPECT_TRUE(Holds(v.Get(), I4(7)));
}

// The type code 15 is refused on either side. As a source, it leaves the destination's string in
// place; as a destination, bad is not cleared, so its vt stays 15.
TEST(VariantChangeType, RefusesSourcesAndTargetsOfUnknownType) {
  VARIANT bad{};
  bad.vt = 15;
  ComVariant dest(u"kept");
  EXPECT_EQ(VariantChangeType(dest.Ptr(), &bad, 0, VT_I4), DISP_E_BADVARTYPE);
  EXPECT_TRUE(Holds(dest.Get(), Str(u"kept")));

  ComVariant src(7);
  EXPECT_EQ(VariantChangeType(&bad, &src.Get(), 0, VT_I4), DISP_E_BADVARTYPE);
  EXPECT_EQ(bad.vt, 15);
}

// Three allocation failures: a separate target is emptied, an in-place conversion keeps the 42,
// and a failed BSTR copy also empties the target.
TEST(VariantChangeType, OutOfMemoryLeavesTheTargetEmpty) {
  ComVariant src(42);
  ComVariant dest(u"old");
  {
    kola::ScopedAllocationFailure fail(1);
    EXPECT_EQ(VariantChangeType(dest.Ptr(), &src.Get(), 0, VT_BSTR), E_OUTOFMEMORY);
  }
  EXPECT_EQ(dest.Type(), VT_EMPTY);
  {
    kola::ScopedAllocationFailure fail(1);
    EXPECT_EQ(src.ChangeType(VT_BSTR), E_OUTOFMEMORY);
  }
  EXPECT_TRUE(Holds(src.Get(), I4(42)));
  {
    ComVariant text(u"copied");
    kola::ScopedAllocationFailure fail(1);
    // Here the source is already text, so the allocation that fails is the copy of the string, and
    // the old target still ends empty.
    EXPECT_EQ(VariantChangeType(dest.Ptr(), &text.Get(), 0, VT_BSTR), E_OUTOFMEMORY);
    EXPECT_EQ(dest.Type(), VT_EMPTY);
  }
}

// By-reference sources are read through their pointers and never freed by the conversion.
TEST(VariantChangeType, ReadsThroughReferences) {
  LONG number = 12;
  VARIANT ref{};
  ref.vt = VT_BYREF | VT_I4;
  ref.plVal = &number;
  ComVariant text;
  // The I4 is read through plVal, so 12 becomes "12".
  ASSERT_EQ(VariantChangeType(text.Receive(), &ref, 0, VT_BSTR), S_OK);
  EXPECT_EQ(kola::BstrView(text->bstrVal), u"12");

  kola::ComBstr owned(u"34");
  BSTR held = owned.Get();
  ref.vt = VT_BYREF | VT_BSTR;
  ref.pbstrVal = &held;
  // Source and destination are the same VARIANT. The result overwrites the reference without
  // freeing the BSTR it pointed to, which owned still holds.
  ASSERT_EQ(VariantChangeType(&ref, &ref, 0, VT_I4), S_OK);  // in place: drops only the reference
  EXPECT_TRUE(Holds(ref, I4(34)));
  EXPECT_EQ(owned.View(), u"34");

  ComVariant inner(2.5);
  VARIANT outer{};
  outer.vt = VT_BYREF | VT_VARIANT;
  // The nested variant is followed to inner, which holds 2.5. Converting to I4 rounds half to even
  // and gives 2, and inner stays 2.5.
  outer.pvarVal = inner.Ptr();
  ComVariant rounded;
  ASSERT_EQ(VariantChangeType(rounded.Receive(), &outer, 0, VT_I4), S_OK);
  EXPECT_TRUE(Holds(rounded.Get(), I4(2)));
  EXPECT_TRUE(Holds(inner.Get(), R8(2.5)));

  VARIANT dangling{};
  dangling.vt = VT_BYREF | VT_I4;
  dangling.plVal = nullptr;
  // A by-reference source with a null pointer is refused with E_INVALIDARG, both for a plain type
  // and for a nested variant, and rounded ends empty.
  EXPECT_EQ(VariantChangeType(rounded.Receive(), &dangling, 0, VT_R8), E_INVALIDARG);
  dangling.vt = VT_BYREF | VT_VARIANT;
  EXPECT_EQ(VariantChangeType(rounded.Receive(), &dangling, 0, VT_R8), E_INVALIDARG);
  EXPECT_EQ(rounded.Type(), VT_EMPTY);
}

TEST(VariantChangeType, InterfacesConvertThroughQueryInterface) {
  Counted plain(false);
  Counted dispatch(true);
  {
    // Holding the interface takes one reference, so plain's count becomes 2.
    ComVariant unknown(static_cast<IUnknown*>(&plain));
    ComVariant dest(u"old");
    // plain refuses IDispatch, so the conversion fails with E_NOINTERFACE, dest ends empty and no
    // reference is added.
    EXPECT_EQ(VariantChangeType(dest.Ptr(), &unknown.Get(), 0, VT_DISPATCH), E_NOINTERFACE);
    EXPECT_EQ(dest.Type(), VT_EMPTY);
    EXPECT_EQ(plain.refs(), 2u);
    EXPECT_EQ(unknown.ChangeType(VT_DISPATCH), E_NOINTERFACE);
    EXPECT_EQ(unknown->punkVal, &plain);
    // Interfaces do not convert to numbers or text.
    EXPECT_EQ(unknown.ChangeType(VT_I4), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(unknown.ChangeType(VT_BSTR), DISP_E_TYPEMISMATCH);

    // Converting to the same interface type copies the pointer and adds a reference, bringing the
    // count to 3.
    ASSERT_EQ(VariantChangeType(dest.Ptr(), &unknown.Get(), 0, VT_UNKNOWN), S_OK);
    EXPECT_EQ(dest->punkVal, &plain);
    EXPECT_EQ(plain.refs(), 3u);
  }
  // Both variants have released on leaving the scope, so only the test's own reference remains.
  EXPECT_EQ(plain.refs(), 1u);

  {
    ComVariant v(static_cast<IUnknown*>(&dispatch));
    ComVariant asDispatch;
    // The IDispatch query adds a reference on top of v's, bringing the count to 3.
    ASSERT_EQ(VariantChangeType(asDispatch.Receive(), &v.Get(), 0, VT_DISPATCH), S_OK);
    EXPECT_EQ(asDispatch->pdispVal, dispatch.AsDispatch());
    EXPECT_EQ(dispatch.refs(), 3u);
    ASSERT_EQ(asDispatch.ChangeType(VT_UNKNOWN), S_OK);  // in place: one reference for another
    EXPECT_EQ(asDispatch->punkVal, &dispatch);
    // The count stays at 3 because the IDispatch reference is swapped for an IUnknown one.
    EXPECT_EQ(dispatch.refs(), 3u);
  }
  EXPECT_EQ(dispatch.refs(), 1u);

  // A null interface converts to a null IDispatch with S_OK, since there is nothing to query.
  ComVariant none(static_cast<IUnknown*>(nullptr));
  ASSERT_EQ(none.ChangeType(VT_DISPATCH), S_OK);
  EXPECT_EQ(none->pdispVal, nullptr);
}

TEST(VariantCopy, CopiesTextWithEmbeddedZerosToItsFullLength) {
  ComVariant src(std::u16string_view(u"a\0b\0", 4));
  ComVariant dest(3.0);
  ASSERT_EQ(VariantCopy(dest.Ptr(), &src.Get()), S_OK);
  ASSERT_EQ(dest.Type(), VT_BSTR);
  EXPECT_NE(dest->bstrVal, src->bstrVal);
  // The copy is a new BSTR of all four characters, trailing zero included, and it replaces the 3.0
  // that dest held.
  EXPECT_EQ(kola::BstrView(dest->bstrVal), std::u16string_view(u"a\0b\0", 4));

  ComVariant nullText;
  nullText->vt = VT_BSTR;
  nullText->bstrVal = nullptr;
  // A null BSTR is copied as null, and the target's type is still VT_BSTR.
  ASSERT_EQ(VariantCopy(dest.Ptr(), &nullText.Get()), S_OK);
  EXPECT_EQ(dest.Type(), VT_BSTR);
  EXPECT_EQ(dest->bstrVal, nullptr);
}

TEST(VariantCopy, OntoItselfChangesNothing) {
  ComVariant v(u"same");
  const BSTR before = v->bstrVal;
  // Copying a variant onto itself keeps the very same BSTR pointer.
  ASSERT_EQ(VariantCopy(v.Ptr(), &v.Get()), S_OK);
  EXPECT_EQ(v->bstrVal, before);
  EXPECT_EQ(kola::BstrView(v->bstrVal), u"same");
}

TEST(VariantCopy, FailedAllocationLeavesTheTargetEmpty) {
  ComVariant src(u"text");
  ComVariant dest(u"old");
  {
    kola::ScopedAllocationFailure fail(1);
    // The failed copy leaves dest empty and src unchanged.
    EXPECT_EQ(VariantCopy(dest.Ptr(), &src.Get()), E_OUTOFMEMORY);
  }
  EXPECT_EQ(dest.Type(), VT_EMPTY);
  EXPECT_TRUE(Holds(src.Get(), Str(u"text")));
}

TEST(VariantCopy, CountsInterfaceReferences) {
  Counted object(true);
  {
    ComVariant unknown(static_cast<IUnknown*>(&object));
    ComVariant dispatch;
    dispatch->vt = VT_DISPATCH;
    dispatch->pdispVal = object.AsDispatch();
    // The manual AddRef stands for the pointer dispatch holds. The count runs 2 for unknown, 3
    // here, and 4 after the first copy. Copying dispatch over copy releases one and adds one, so
    // it stays at 4, and all three variants release when the scope ends.
    object.AddRef();
    EXPECT_EQ(object.refs(), 3u);
    ComVariant copy;
    ASSERT_EQ(VariantCopy(copy.Ptr(), &unknown.Get()), S_OK);
    EXPECT_EQ(object.refs(), 4u);
    ASSERT_EQ(VariantCopy(copy.Ptr(), &dispatch.Get()), S_OK);  // releases the first copy
    EXPECT_EQ(object.refs(), 4u);
    EXPECT_EQ(copy->pdispVal, object.AsDispatch());
  }
  EXPECT_EQ(object.refs(), 1u);
}

TEST(VariantCopy, CopiesReferencesAsPointersAndRefusesBadArguments) {
  LONG number = 5;
  VARIANT ref{};
  ref.vt = VT_BYREF | VT_I4;
  ref.plVal = &number;
  ComVariant copy;
  // A by-reference value is copied as the pointer itself, so the copy points at the same LONG.
  ASSERT_EQ(VariantCopy(copy.Ptr(), &ref), S_OK);
  EXPECT_EQ(copy.Type(), VT_BYREF | VT_I4);
  EXPECT_EQ(copy->plVal, &number);

  VARIANT bad{};
  bad.vt = 0x1000 | VT_I4;  // a vector, which a VARIANT never holds
  ComVariant dest(u"kept");
  EXPECT_EQ(VariantCopy(dest.Ptr(), &bad), DISP_E_BADVARTYPE);
  EXPECT_TRUE(Holds(dest.Get(), Str(u"kept")));
  EXPECT_EQ(VariantCopy(nullptr, &dest.Get()), E_INVALIDARG);
  EXPECT_EQ(VariantCopy(dest.Ptr(), nullptr), E_INVALIDARG);
}

TEST(VariantClear, FreesWhatItOwnsAndRefusesUnknownTypes) {
  Counted object(false);
  VARIANT v{};
  v.vt = VT_UNKNOWN;
  v.punkVal = &object;
  object.AddRef();
  // Clearing releases the interface, bringing the count back to 1, and sets vt to VT_EMPTY.
  ASSERT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(v.vt, VT_EMPTY);
  EXPECT_EQ(object.refs(), 1u);

  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(u"freed");  // the leak checker sees it if it is not
  ASSERT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(v.vt, VT_EMPTY);

  kola::ComBstr owned(u"not ours");
  BSTR held = owned.Get();
  v.vt = VT_BYREF | VT_BSTR;
  v.pbstrVal = &held;
  // A by-reference BSTR is not owned by the variant, so clearing leaves owned's string intact.
  ASSERT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(owned.View(), u"not ours");

  // Each type here is refused with DISP_E_BADVARTYPE and left untouched, vt included. They are an
  // undefined code, VT_VARIANT alone, BYREF on EMPTY, an array, and the 0x1000 and 0x8000 bits set
  // on VT_I4.
  for (const VARTYPE vt : {VARTYPE{15}, VARTYPE{0x0FFF}, VARTYPE{VT_VARIANT}, VARTYPE{VT_BYREF | VT_EMPTY},
                           VARTYPE{VT_ARRAY | VT_I4}, VARTYPE{0x1000 | VT_I4}, VARTYPE{0x8000 | VT_I4}}) {
    v.vt = vt;
    v.lVal = 9;
    EXPECT_EQ(VariantClear(&v), DISP_E_BADVARTYPE) << vt;
    EXPECT_EQ(v.vt, vt);
  }
  // A null variant gives E_INVALIDARG.
  EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);
}

TEST(VariantComVariant, OwnsItsValueOnEveryPath) {
  Counted object(false);
  {
    ComVariant held(static_cast<IUnknown*>(&object));
    EXPECT_EQ(object.refs(), 2u);
    // The move leaves held empty without changing the count. Detach then hands out the raw VARIANT
    // and empties moved, and Attach adopts it without adding a reference, so the count stays at 2.
    // Assigning a new value releases the interface, bringing the count back to 1.
    ComVariant moved(std::move(held));
    EXPECT_EQ(held.Type(), VT_EMPTY);
    EXPECT_EQ(object.refs(), 2u);
    VARIANT raw = moved.Detach();
    EXPECT_EQ(moved.Type(), VT_EMPTY);
    ComVariant adopted;
    adopted.Attach(raw);
    EXPECT_EQ(object.refs(), 2u);
    adopted = ComVariant(1.5);
    EXPECT_EQ(object.refs(), 1u);
    EXPECT_TRUE(Holds(adopted.Get(), R8(1.5)));
  }
  EXPECT_EQ(object.refs(), 1u);
}

TEST(VariantComVariant, MakesTheTypeItsArgumentNames) {
  // A char16_t literal must make a VT_BSTR rather than decay to a pointer and become a bool.
  EXPECT_TRUE(Holds(ComVariant(u"text").Get(), Str(u"text")));  // not a bool
  EXPECT_TRUE(Holds(ComVariant(true).Get(), Bool(true)));
  EXPECT_TRUE(Holds(ComVariant(-3).Get(), I4(-3)));
  EXPECT_TRUE(Holds(ComVariant(0.5f).Get(), R4(0.5f)));
  EXPECT_TRUE(Holds(ComVariant(0.5).Get(), R8(0.5)));

  kola::ScopedAllocationFailure fail(1);
  // When the string allocation fails, the constructor yields VT_ERROR with scode E_OUTOFMEMORY
  // rather than an empty variant.
  ComVariant failed(u"text");
  EXPECT_EQ(failed.Type(), VT_ERROR);
  EXPECT_EQ(failed->scode, E_OUTOFMEMORY);
}

}  // namespace
