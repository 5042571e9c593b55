/*
 * Checks the BSTR functions: the byte length kept in the four bytes before the characters, the
 * terminating zero, embedded zeros counted by that length, null kept apart from empty, and
 * oversized lengths returning null. Allocation failures are injected by ScopedAllocationFailure,
 * which makes one numbered allocation fail.
 */
#include "platform/com/bstr.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/base/alloc_fault.h"

namespace {

// Copies the four bytes in front of the first character with memcpy; for "Cube" they hold 4 × 2 =
// 8 bytes, without the terminator.
uint32_t PrefixOf(BSTR s) {
  uint32_t bytes;
  std::memcpy(&bytes, reinterpret_cast<const char*>(s) - 4, 4);
  return bytes;
}

TEST(Bstr, IsLaidOutWithByteLengthPrefixAndTerminatingZero) {
  BSTR s = SysAllocString(u"Cube");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(PrefixOf(s), 8u);
  EXPECT_EQ(SysStringLen(s), 4u);
  EXPECT_EQ(SysStringByteLen(s), 8u);
  EXPECT_EQ(s[4], u'\0');
  EXPECT_EQ(std::u16string_view(s), u"Cube");
  SysFreeString(s);
}

TEST(Bstr, LengthComesFromThePrefixSoEmbeddedZerosCount) {
  const char16_t text[] = {u'a', 0, u'b'};
  BSTR s = SysAllocStringLen(text, 3);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(SysStringLen(s), 3u);
  EXPECT_EQ(s[2], u'b');
  EXPECT_EQ(s[3], 0);
  SysFreeString(s);

  BSTR zeros = SysAllocStringLen(nullptr, 2);
  ASSERT_NE(zeros, nullptr);
  EXPECT_EQ(SysStringLen(zeros), 2u);
  EXPECT_EQ(zeros[0], 0);
  EXPECT_EQ(zeros[1], 0);
  SysFreeString(zeros);
}

TEST(Bstr, EmptyAndNullAreDistinct) {
  BSTR empty = SysAllocString(u"");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(SysStringLen(empty), 0u);
  SysFreeString(empty);

  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysStringByteLen(nullptr), 0u);
  SysFreeString(nullptr);  // accepted
}

TEST(Bstr, RefusesLengthsThePrefixCannotHold) {
  EXPECT_EQ(SysAllocStringLen(nullptr, 0x7FFFFFFFu), nullptr);
  EXPECT_EQ(SysAllocStringLen(nullptr, 0xFFFFFFFFu), nullptr);
}

TEST(Bstr, NthAllocationFailsWhenArmed) {
  // Only the second allocation made while this is alive fails; the third succeeds again.
  kola::ScopedAllocationFailure failSecond(2);
  BSTR first = SysAllocString(u"one");
  BSTR second = SysAllocString(u"two");
  BSTR third = SysAllocString(u"three");
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(second, nullptr);
  EXPECT_NE(third, nullptr);
  SysFreeString(first);
  SysFreeString(third);
}

TEST(Bstr, FailureIsDisarmedWhenTheScopeEnds) {
  { kola::ScopedAllocationFailure failLater(5); }
  for (int i = 0; i < 10; ++i) {
    BSTR s = kola::AllocBstr(u"x");
    ASSERT_NE(s, nullptr) << i;
    SysFreeString(s);
  }
}

}  // namespace
