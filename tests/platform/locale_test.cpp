/*
 * Tests CompareStringW and VarBstrCmp. Both order strings by UTF-16 code units, after folding case
 * when NORM_IGNORECASE is given. Folding covers ASCII and Latin-1 letters, but not the multiply
 * and divide signs or sharp s. Explicit lengths count embedded zeros and -1 reads to the zero.
 * Null text is accepted only with length 0. Unknown flags and malformed arguments are refused
 * through the last error or an HRESULT.
 */
#include "platform/win/locale.h"

#include <gtest/gtest.h>

#include "platform/com/bstr.h"
#include "platform/com/ptr.h"
#include "platform/com/variant.h"
#include "platform/win/module.h"
#include "platform/win/registry.h"

namespace {

// A length of -1 means the text is read up to its zero. Any other value is the exact number of
// code units, embedded zeros included.
struct CompareCase {
  const char* what;
  const OLECHAR* a;
  INT lengthA;
  const OLECHAR* b;
  INT lengthB;
  DWORD flags;
  INT expected;
};

// Folding maps to lower case, and that decides some orders. "_" (0x5F) against "A" becomes "_"
// against "a" (0x61), so it is less. Without folding, 'A' (0x41) would sort first.
TEST(CompareString, OrdersByCodeUnitsAfterOptionalCaseFolding) {
  const CompareCase cases[] = {
      {"equal", u"Cube", -1, u"Cube", -1, 0, CSTR_EQUAL},
      {"by first difference", u"Cube", -1, u"Cubf", -1, 0, CSTR_LESS_THAN},
      {"greater", u"b", -1, u"abc", -1, 0, CSTR_GREATER_THAN},
      {"a prefix sorts first", u"Cub", -1, u"Cube", -1, 0, CSTR_LESS_THAN},
      {"case matters by default", u"a", -1, u"B", -1, 0, CSTR_GREATER_THAN},
      {"ASCII case ignored", u"LIGHT_01", -1, u"light_01", -1, NORM_IGNORECASE, CSTR_EQUAL},
      {"folded to lower case", u"_", -1, u"A", -1, NORM_IGNORECASE, CSTR_LESS_THAN},
      {"Latin-1 case ignored", u"\u00C9T\u00C9", -1, u"\u00E9t\u00E9", -1, NORM_IGNORECASE, CSTR_EQUAL},
      {"Latin-1 case kept", u"\u00C9", -1, u"\u00E9", -1, 0, CSTR_LESS_THAN},
      {"y diaeresis folds", u"\u0178", -1, u"\u00FF", -1, NORM_IGNORECASE, CSTR_EQUAL},
      {"times is no capital of divide", u"\u00D7", -1, u"\u00F7", -1, NORM_IGNORECASE, CSTR_LESS_THAN},
      {"sharp s has no capital here", u"\u00DF", -1, u"\u00DE", -1, NORM_IGNORECASE, CSTR_LESS_THAN},
      {"explicit lengths", u"Camera01", 6, u"Camera", -1, 0, CSTR_EQUAL},
      {"zeros inside a length count", u"a\0b", 3, u"a\0c", 3, 0, CSTR_LESS_THAN},
      {"zero length", u"x", 0, u"", -1, 0, CSTR_EQUAL},
      {"null with zero length", nullptr, 0, u"a", -1, 0, CSTR_LESS_THAN},
      {"both null", nullptr, 0, nullptr, 0, NORM_IGNORECASE, CSTR_EQUAL},
  };
  for (const CompareCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, c.flags, c.a, c.lengthA, c.b, c.lengthB), c.expected);
    // Swapped operands give the opposite answer.
    EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, c.flags, c.b, c.lengthB, c.a, c.lengthA), 4 - c.expected);
  }
}

// Null text is refused unless its length is 0. The flag 0x2 is outside the accepted set, so that
// call fails with ERROR_INVALID_FLAGS and no comparison is made.
TEST(CompareString, RefusesNullTextWithALengthAndUnknownFlags) {
  const struct {
    const char* what;
    const OLECHAR* a;
    INT lengthA;
    DWORD flags;
    DWORD error;
  } cases[] = {
      {"null, zero-terminated", nullptr, -1, 0, static_cast<DWORD>(ERROR_INVALID_PARAMETER)},
      {"null with a length", nullptr, 2, 0, static_cast<DWORD>(ERROR_INVALID_PARAMETER)},
      {"unknown flag", u"a", -1, 0x2, ERROR_INVALID_FLAGS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The last error is cleared first, so the check sees only what this call set.
    SetLastError(0);
    EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, c.flags, c.a, c.lengthA, u"a", -1), 0);
    EXPECT_EQ(GetLastError(), c.error);
  }
}

// VarBstrCmp uses each BSTR's stored length, so code units after an embedded zero still count, and
// it treats a null BSTR as an empty one.
TEST(VarBstrCmp, ComparesStoredLengthsAndTakesNullAsEmpty) {
  kola::ComBstr empty(u"");
  kola::ComBstr a(u"a");
  kola::ComBstr upperA(u"A");
  kola::ComBstr b(u"b");
  // Built with an explicit length of 3 so the zero and the 'b' are part of the string. "a\0b" is
  // therefore greater than "a", being the longer string with the same start.
  kola::ComBstr withZero(std::u16string_view(u"a\0b", 3));
  const struct {
    const char* what;
    BSTR left;
    BSTR right;
    ULONG flags;
    HRESULT expected;
  } cases[] = {
      {"null and empty", nullptr, empty.Get(), 0, VARCMP_EQ},
      {"both null", nullptr, nullptr, 0, VARCMP_EQ},
      {"null before text", nullptr, a.Get(), 0, VARCMP_LT},
      {"greater", b.Get(), a.Get(), 0, VARCMP_GT},
      {"case kept", upperA.Get(), a.Get(), 0, VARCMP_LT},
      {"case ignored", upperA.Get(), a.Get(), NORM_IGNORECASE, VARCMP_EQ},
      {"past an embedded zero", withZero.Get(), a.Get(), 0, VARCMP_GT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(VarBstrCmp(c.left, c.right, LOCALE_USER_DEFAULT, c.flags), c.expected);
  }
  // The same unknown flag makes VarBstrCmp return E_INVALIDARG instead of a comparison result.
  EXPECT_EQ(VarBstrCmp(a.Get(), b.Get(), LOCALE_USER_DEFAULT, 0x2), E_INVALIDARG);
}

}  // namespace
