/*
 * Checks that the HRESULT constants and the SUCCEEDED and FAILED macros match their Windows
 * values. Also covers GUIDs: MakeGuid builds them from text at compile time, GuidToString formats
 * them in the braced upper-case form, and GuidFromString parses them. A failed parse must leave
 * its output untouched.
 */
#include "platform/com/guid.h"

#include <gtest/gtest.h>

#include "platform/base/hresult.h"

namespace {

// S_FALSE is non-zero but still counts as success, because SUCCEEDED and FAILED look only at the
// sign of the 32-bit value.
TEST(HResult, CodesHaveTheirWindowsValues) {
  EXPECT_EQ(S_OK, 0);
  EXPECT_EQ(S_FALSE, 1);
  EXPECT_EQ(static_cast<uint32_t>(E_FAIL), 0x80004005u);
  EXPECT_EQ(static_cast<uint32_t>(E_INVALIDARG), 0x80070057u);
  EXPECT_EQ(static_cast<uint32_t>(E_NOTIMPL), 0x80004001u);
  EXPECT_EQ(static_cast<uint32_t>(E_POINTER), 0x80004003u);
  EXPECT_EQ(static_cast<uint32_t>(E_OUTOFMEMORY), 0x8007000Eu);
  EXPECT_EQ(static_cast<uint32_t>(E_NOINTERFACE), 0x80004002u);
  static_assert(sizeof(HRESULT) == 4);
  EXPECT_TRUE(SUCCEEDED(S_FALSE));
  EXPECT_FALSE(FAILED(S_FALSE));
  EXPECT_TRUE(FAILED(E_FAIL));
  EXPECT_FALSE(SUCCEEDED(E_OUTOFMEMORY));
}

constexpr GUID kEvent = MakeGuid("{8B4344CC-4096-4926-8DE6-6F409D1105FC}");
// The first three dash-separated groups become Data1, Data2 and Data3. The last two groups give
// the eight bytes of Data4 in order.
static_assert(kEvent.Data1 == 0x8B4344CC && kEvent.Data2 == 0x4096 && kEvent.Data3 == 0x4926);
static_assert(kEvent.Data4[0] == 0x8D && kEvent.Data4[7] == 0xFC);
// MakeGuid accepts text without braces and in lower case.
static_assert(MakeGuid("8b4344cc-4096-4926-8de6-6f409d1105fc") == kEvent);
static_assert(sizeof(GUID) == 16);

TEST(Guid, FormatsInStandardFormZeroPadded) {
  EXPECT_EQ(GuidToString(kEvent), "{8B4344CC-4096-4926-8DE6-6F409D1105FC}");
  // Every field is zero-padded to its full width, so a field of 0xA prints as 0000000A.
  constexpr GUID small = MakeGuid("{0000000A-000B-000C-0D0E-00000000000F}");
  EXPECT_EQ(GuidToString(small), "{0000000A-000B-000C-0D0E-00000000000F}");
  EXPECT_EQ(GuidToString(GUID_NULL), "{00000000-0000-0000-0000-000000000000}");
}

TEST(Guid, ParsesOutsideTextAndRejectsMalformedText) {
  GUID parsed;
  // A formatted GUID parses back to the same value.
  ASSERT_TRUE(GuidFromString(GuidToString(kEvent), parsed));
  EXPECT_EQ(parsed, kEvent);
  EXPECT_NE(parsed, GUID_NULL);
  // These are rejected: empty text, empty braces, a brace missing on either side, a wrong
  // separator, a non-hex digit, a dash moved into the last group, and text after the closing
  // brace.
  for (const char* bad : {"", "{}", "{8B4344CC-4096-4926-8DE6-6F409D1105FC",
                          "8B4344CC-4096-4926-8DE6-6F409D1105FC}", "{8B4344CC_4096-4926-8DE6-6F409D1105FC}",
                          "{8B4344CG-4096-4926-8DE6-6F409D1105FC}", "{8B4344CC-4096-4926-8DE66F409D1105FC0}",
                          "{8B4344CC-4096-4926-8DE6-6F409D1105FC}x"}) {
    // Each try starts from kEvent so a failed parse can be seen to leave `out` unchanged.
    GUID out = kEvent;
    EXPECT_FALSE(GuidFromString(bad, out)) << bad;
    EXPECT_EQ(out, kEvent) << "untouched on failure: " << bad;
  }
}

}  // namespace
