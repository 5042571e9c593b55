/*
 * Tests the IDispatch plumbing by driving a small scriptable Calculator. The first test calls it
 * through raw vtable slots and the rest through ComPtr. Calculator resolves names in GetIDsOfNames
 * and checks each Invoke request before it acts. DispatchArguments gathers positional and named
 * ComVariant arguments, and Params() lays them out as the DISPPARAMS that Invoke reads. Other
 * tests check that DispatchArguments owns what it is given, that ClearExcepInfo empties an
 * EXCEPINFO, and that ComVariant::ChangeType reaches IDispatch through QueryInterface.
 */
#include "platform/com/dispatch.h"

#include <gtest/gtest.h>

#include <string_view>

#include "platform/com/object.h"
#include "platform/com/ptr.h"

namespace {

using kola::ComVariant;
using kola::DispatchArguments;

constexpr DISPID kSubtract = 1;  // Subtract(a, b) = a - b
constexpr DISPID kValue = 2;     // a read-write property
constexpr DISPID kFail = 3;      // raises an exception through EXCEPINFO

// One row of the table GetIDsOfNames searches; each name maps to the DISPID that Invoke switches
// on.
struct NameEntry {
  const OLECHAR* name;
  DISPID id;
};
constexpr NameEntry kNames[] = {{u"Subtract", kSubtract}, {u"Value", kValue}, {u"Fail", kFail}};

// A small scriptable object: names looked up ignoring case, arguments read last first.
class Calculator final : public kola::ComObject<IDispatch> {
 public:
  // No type information is offered, so callers can only reach members through GetIDsOfNames and
  // Invoke.
  HRESULT GetTypeInfoCount(UINT* count) override {
    if (!count) return E_INVALIDARG;
    *count = 0;
    return S_OK;
  }
  // With a count of zero every index is out of range. *info is set to null first, so a caller that
  // passed a stale pointer never reads it back (the slot test seeds it with garbage).
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return DISP_E_BADINDEX;
  }
  // Each name is resolved on its own. A name that matches nothing gets DISPID_UNKNOWN and makes
  // the whole call return DISP_E_UNKNOWNNAME, but the other names are still filled in:
  // {"SUBTRACT", "Multiply"} gives {kSubtract, DISPID_UNKNOWN}.
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override {
    // The riid argument must be GUID_NULL; any other value is refused before any name is looked
    // at.
    if (riid != GUID_NULL) return DISP_E_UNKNOWNINTERFACE;
    HRESULT hr = S_OK;
    for (UINT i = 0; i < count; ++i) {
      ids[i] = DISPID_UNKNOWN;
      for (const NameEntry& entry : kNames) {
        // Both lengths are -1, so both strings are read up to their zero. The caller's lcid is
        // passed through, and NORM_IGNORECASE is why "SUBTRACT" finds Subtract.
        if (CompareStringW(lcid, NORM_IGNORECASE, names[i], -1, entry.name, -1) == CSTR_EQUAL) ids[i] = entry.id;
      }
      if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
  }
  // Checks run from the general to the specific: interface, parameters present, member, call kind,
  // named arguments, count, then argument types. A request with several faults reports the first
  // one in that order.
  HRESULT Invoke(DISPID member, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excepInfo, UINT* argErr) override {
    if (riid != GUID_NULL) return DISP_E_UNKNOWNINTERFACE;
    if (!params) return E_INVALIDARG;
    switch (member) {
      case kSubtract:
        // Subtract answers only to a method call; a property get or put on it is reported as not
        // found.
        if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
        if (params->cNamedArgs != 0) return DISP_E_NONAMEDARGS;
        if (params->cArgs != 2) return DISP_E_BADPARAMCOUNT;
        // rgvarg holds the arguments last first. The loop stops at the first argument that is not
        // VT_I4 and reports its rgvarg index through argErr, not its position in the call.
        for (UINT i = 0; i < 2; ++i) {
          if (params->rgvarg[i].vt != VT_I4) {
            if (argErr) *argErr = i;
            return DISP_E_TYPEMISMATCH;
          }
        }
        // The result pointer is optional; without it the call still succeeds.
        if (result) {
          VariantInit(result);
          result->vt = VT_I4;
          // Since rgvarg is reversed, rgvarg[1] is the first argument given. Add(7) then Add(2)
          // puts 2 at index 0 and 7 at index 1, so this yields 7 - 2 = 5.
          result->lVal = params->rgvarg[1].lVal - params->rgvarg[0].lVal;
        }
        return S_OK;
      case kValue:
        // A put must carry exactly one named argument, and it must be DISPID_PROPERTYPUT. A put
        // that brings the value only as a positional argument gets DISP_E_PARAMNOTOPTIONAL.
        if (flags & DISPATCH_PROPERTYPUT) {
          if (params->cNamedArgs != 1 || params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT) {
            return DISP_E_PARAMNOTOPTIONAL;
          }
          if (params->cArgs != 1) return DISP_E_BADPARAMCOUNT;
          // Whatever HRESULT CopyFrom gives is returned to the caller unchanged.
          return value_.CopyFrom(params->rgvarg[0]);
        }
        if (flags & DISPATCH_PROPERTYGET) {
          if (params->cArgs != 0) return DISP_E_BADPARAMCOUNT;
          // A get with no result pointer succeeds without touching value_.
          return result ? VariantCopy(result, &value_.Get()) : S_OK;
        }
        return DISP_E_MEMBERNOTFOUND;
      case kFail:
        // The block is zeroed, then filled with newly allocated BSTRs that the caller must free;
        // the ClearExcepInfo test does this.
        if (excepInfo) {
          *excepInfo = EXCEPINFO{};
          excepInfo->bstrSource = SysAllocString(u"Calculator");
          excepInfo->bstrDescription = SysAllocString(u"always fails");
          excepInfo->scode = E_FAIL;
        }
        // DISP_E_EXCEPTION tells the caller that the details are in excepInfo, whether or not one
        // was passed.
        return DISP_E_EXCEPTION;
      default:
        return DISP_E_MEMBERNOTFOUND;
    }
  }

 private:
  // Storage for the Value property, read by get and written by put. It lives as long as the
  // Calculator.
  ComVariant value_;
};

// Builds a Calculator and hands it back as IDispatch. The raw pointer is moved with Detach and
// Adopt, not copied and released.
kola::ComPtr<IDispatch> MakeCalculator() {
  kola::ComPtr<Calculator> object = kola::MakeObject<Calculator>();
  return kola::ComPtr<IDispatch>::Adopt(object.Detach());
}

// The function in vtable slot `slot` of `object`, called as a caller that knows only slot
// numbers would call it: the object first, then the arguments.
template <typename Fn>
Fn Slot(IDispatch* object, size_t slot) {
  using AnySlot = void (*)();
  // The first pointer-sized word of a COM object points to its vtable. IUnknown's three methods
  // take slots 0 to 2, so IDispatch's own methods start at slot 3.
  const AnySlot* table = *reinterpret_cast<const AnySlot* const*>(object);
  return reinterpret_cast<Fn>(table[slot]);
}

// Calls GetTypeInfoCount, GetTypeInfo, GetIDsOfNames and Invoke by slot numbers 3 to 6, as a
// caller that knows only the Windows layout would.
TEST(Dispatch, MethodsSitAtTheirWindowsSlots) {
  kola::ComPtr<IDispatch> calc = MakeCalculator();
  IDispatch* d = calc.Get();

  // The count is seeded with 99 so the test proves the call wrote 0.
  UINT count = 99;
  EXPECT_EQ((Slot<HRESULT (*)(IDispatch*, UINT*)>(d, 3)(d, &count)), S_OK);
  EXPECT_EQ(count, 0u);

  // Seeded with a non-null value so the test shows GetTypeInfo clears it.
  ITypeInfo* info = reinterpret_cast<ITypeInfo*>(d);
  EXPECT_EQ((Slot<HRESULT (*)(IDispatch*, UINT, LCID, ITypeInfo**)>(d, 4)(d, 0, LOCALE_USER_DEFAULT, &info)),
            DISP_E_BADINDEX);
  EXPECT_EQ(info, nullptr);

  OLECHAR subtract[] = u"SUBTRACT";
  OLECHAR unknown[] = u"Multiply";
  LPOLESTR names[] = {subtract, unknown};
  DISPID ids[2] = {};
  EXPECT_EQ((Slot<HRESULT (*)(IDispatch*, REFIID, LPOLESTR*, UINT, LCID, DISPID*)>(d, 5)(
                d, GUID_NULL, names, 2, LOCALE_USER_DEFAULT, ids)),
            DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], kSubtract);
  EXPECT_EQ(ids[1], DISPID_UNKNOWN);

  // Subtract(7, 2) is expected to give 5, which holds only if the arguments are laid out reversed.
  DispatchArguments args;
  ASSERT_EQ(args.Add(ComVariant(int32_t{7})), S_OK);
  ASSERT_EQ(args.Add(ComVariant(int32_t{2})), S_OK);
  DISPPARAMS params = args.Params();
  ComVariant result;
  using InvokeFn = HRESULT (*)(IDispatch*, DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*);
  EXPECT_EQ(Slot<InvokeFn>(d, 6)(d, kSubtract, GUID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params,
                                 result.Receive(), nullptr, nullptr),
            S_OK);
  EXPECT_EQ(result.Type(), VT_I4);
  EXPECT_EQ(result->lVal, 5);
}

// Given 1, put, 2, named 7 and 3, the named values come first in the order given (put, true), then
// the positional ones last first (3, 2, 1). The named DISPIDs follow the named order.
TEST(Dispatch, ArgumentsAreLaidOutNamedFirstThenPositionalLastFirst) {
  DispatchArguments args;
  ASSERT_EQ(args.Add(ComVariant(int32_t{1})), S_OK);
  ASSERT_EQ(args.AddNamed(DISPID_PROPERTYPUT, ComVariant(u"put")), S_OK);
  ASSERT_EQ(args.Add(ComVariant(int32_t{2})), S_OK);
  ASSERT_EQ(args.AddNamed(7, ComVariant(true)), S_OK);
  ASSERT_EQ(args.Add(ComVariant(int32_t{3})), S_OK);

  const DISPPARAMS p = args.Params();
  ASSERT_EQ(p.cArgs, 5u);
  ASSERT_EQ(p.cNamedArgs, 2u);
  EXPECT_EQ(p.rgdispidNamedArgs[0], DISPID_PROPERTYPUT);
  EXPECT_EQ(p.rgdispidNamedArgs[1], 7);
  ASSERT_EQ(p.rgvarg[0].vt, VT_BSTR);
  EXPECT_EQ(kola::BstrView(p.rgvarg[0].bstrVal), u"put");
  EXPECT_EQ(p.rgvarg[1].vt, VT_BOOL);
  EXPECT_EQ(p.rgvarg[2].lVal, 3);
  EXPECT_EQ(p.rgvarg[3].lVal, 2);
  EXPECT_EQ(p.rgvarg[4].lVal, 1);

  // With nothing added, Params() gives null arrays and zero counts.
  const DISPPARAMS none = DispatchArguments().Params();
  EXPECT_EQ(none.rgvarg, nullptr);
  EXPECT_EQ(none.rgdispidNamedArgs, nullptr);
  EXPECT_EQ(none.cArgs, 0u);
  EXPECT_EQ(none.cNamedArgs, 0u);
}

TEST(Dispatch, ArgumentsOwnWhatTheyAreGivenAndLeaveTheSourceEmpty) {
  kola::ComPtr<IDispatch> calc = MakeCalculator();
  // Refs pattern: AddRef then Release returns the current count without changing it.
  calc->AddRef();
  const ULONG before = calc->Release();
  {
    DispatchArguments args;
    ComVariant object(static_cast<IUnknown*>(calc.Get()));
    ASSERT_EQ(args.Add(std::move(object)), S_OK);
    // The moved-from ComVariant is left VT_EMPTY, so it holds no reference of its own.
    EXPECT_EQ(object.Type(), VT_EMPTY);
    calc->AddRef();
    // While args lives, the object's count is one above before: args holds that reference.
    EXPECT_EQ(calc->Release(), before + 1);
  }
  calc->AddRef();
  // Once args is destroyed the count is back to before, so the reference was released.
  EXPECT_EQ(calc->Release(), before);
}

TEST(Dispatch, PropertyPutAndGetGoThroughTheNamedValueArgument) {
  kola::ComPtr<IDispatch> calc = MakeCalculator();
  {
    DispatchArguments put;
    // The value travels only as the named DISPID_PROPERTYPUT argument, which is what Invoke's put
    // branch demands.
    ASSERT_EQ(put.AddNamed(DISPID_PROPERTYPUT, ComVariant(u"forty-two")), S_OK);
    DISPPARAMS p = put.Params();
    EXPECT_EQ(calc->Invoke(kValue, GUID_NULL, 0, DISPATCH_PROPERTYPUT, &p, nullptr, nullptr, nullptr), S_OK);
  }
  // The get is given an empty DISPPARAMS because Invoke refuses a get that has arguments.
  DISPPARAMS empty = DispatchArguments().Params();
  ComVariant got;
  ASSERT_EQ(calc->Invoke(kValue, GUID_NULL, 0, DISPATCH_PROPERTYGET, &empty, got.Receive(), nullptr, nullptr), S_OK);
  ASSERT_EQ(got.Type(), VT_BSTR);
  EXPECT_EQ(kola::BstrView(got->bstrVal), u"forty-two");
}

TEST(Dispatch, CallerMistakesGetTheirDispatchCodes) {
  kola::ComPtr<IDispatch> calc = MakeCalculator();
  DispatchArguments one;
  ASSERT_EQ(one.Add(ComVariant(int32_t{1})), S_OK);
  DispatchArguments text;
  ASSERT_EQ(text.Add(ComVariant(int32_t{1})), S_OK);
  ASSERT_EQ(text.Add(ComVariant(u"two")), S_OK);
  // Each row names the mistake, the call to make and the code Invoke must give. `one` holds a
  // single int, and `text` holds an int followed by a string.
  struct Case {
    const char* what;
    DISPID member;
    WORD flags;
    DispatchArguments* args;
    HRESULT expected;
  } cases[] = {
      {"too few arguments", kSubtract, DISPATCH_METHOD, &one, DISP_E_BADPARAMCOUNT},
      {"unknown member", 99, DISPATCH_METHOD, &one, DISP_E_MEMBERNOTFOUND},
      {"put without its named value", kValue, DISPATCH_PROPERTYPUT, &one, DISP_E_PARAMNOTOPTIONAL},
      {"wrong argument type", kSubtract, DISPATCH_METHOD, &text, DISP_E_TYPEMISMATCH},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    DISPPARAMS p = c.args->Params();
    EXPECT_EQ(calc->Invoke(c.member, GUID_NULL, 0, c.flags, &p, nullptr, nullptr, nullptr), c.expected);
  }
  // The bad argument is named by its index in rgvarg: the last one given is 0.
  DISPPARAMS p = text.Params();
  UINT argErr = 99;
  // `text` was built as 1 then "two", so rgvarg[0] holds "two", which is the first argument that
  // fails the VT_I4 check.
  calc->Invoke(kSubtract, GUID_NULL, 0, DISPATCH_METHOD, &p, nullptr, nullptr, &argErr);
  EXPECT_EQ(argErr, 0u);
}

TEST(Dispatch, ClearExcepInfoFreesTheStringsAndZeroesTheBlock) {
  kola::ComPtr<IDispatch> calc = MakeCalculator();
  DISPPARAMS p = DispatchArguments().Params();
  EXCEPINFO info{};
  // kFail fills info whatever the arguments, so an empty DISPPARAMS is enough.
  ASSERT_EQ(calc->Invoke(kFail, GUID_NULL, 0, DISPATCH_METHOD, &p, nullptr, &info, nullptr), DISP_E_EXCEPTION);
  EXPECT_EQ(kola::BstrView(info.bstrSource), u"Calculator");
  EXPECT_EQ(kola::BstrView(info.bstrDescription), u"always fails");
  EXPECT_EQ(info.scode, E_FAIL);

  kola::ClearExcepInfo(&info);  // the sanitizer build reports the strings if they leak
  EXPECT_EQ(info.bstrSource, nullptr);
  EXPECT_EQ(info.bstrDescription, nullptr);
  EXPECT_EQ(info.bstrHelpFile, nullptr);
  EXPECT_EQ(info.scode, 0);
  kola::ClearExcepInfo(&info);  // a cleared block, and null, are accepted
  kola::ClearExcepInfo(nullptr);
}

// ChangeType to VT_DISPATCH has to ask the object for IDispatch; the test expects the pointer it
// gets back to equal calc.
TEST(Dispatch, VariantConvertsAnObjectToDispatchThroughQueryInterface) {
  kola::ComPtr<IDispatch> calc = MakeCalculator();
  ComVariant v(static_cast<IUnknown*>(calc.Get()));
  ASSERT_EQ(v.ChangeType(VT_DISPATCH), S_OK);
  EXPECT_EQ(v->pdispVal, calc.Get());
}

}  // namespace
