/*
 * Tests the error-information object and the per-thread error slot. CreateErrorInfo makes one
 * object that is written through ICreateErrorInfo and read back through IErrorInfo. SetErrorInfo
 * stores a reference in the calling thread's slot, and GetErrorInfo hands that reference to the
 * caller and empties the slot. Reference counts are read with Refs. Allocation failures are forced
 * with ScopedAllocationFailure to check what a failing call reports and keeps. The fixture clears
 * the slot after each test so nothing carries over.
 */
#include "platform/com/errorinfo.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/base/alloc_fault.h"
#include "platform/com/ptr.h"

namespace {

using kola::ComBstr;
using kola::ComPtr;

// Any value other than GUID_NULL would do here; it only has to survive a SetGUID and GetGUID round
// trip.
constexpr GUID kSomeInterface = MakeGuid("{6B1F0C55-2A7E-4C3D-9E10-44A1B2C3D4E5}");

// AddRef then Release returns the count as it stood before the call: a count of 1 goes to 2 and
// the Release returns 1. The count is read without being changed.
ULONG Refs(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

// Returns an empty ComPtr if creation fails. The failure is already recorded by EXPECT, so callers
// only ASSERT that the result is non-null.
ComPtr<IErrorInfo> MakeError(const OLECHAR* description) {
  ComPtr<ICreateErrorInfo> create;
  EXPECT_EQ(CreateErrorInfo(&create), S_OK);
  ComPtr<IErrorInfo> info;
  if (!create) return info;
  EXPECT_EQ(create->SetDescription(const_cast<LPOLESTR>(description)), S_OK);
  // As asks the same object for IErrorInfo, so `info` reads what `create` wrote.
  EXPECT_EQ(create.As(info), S_OK);
  return info;
}

// Whatever a test leaves in the thread's slot would otherwise reach the next test.
class ErrorInfoTest : public testing::Test {
 protected:
  void TearDown() override { SetErrorInfo(0, nullptr); }
};

TEST_F(ErrorInfoTest, FieldsSetThroughOneInterfaceReadBackThroughTheOther) {
  ComPtr<ICreateErrorInfo> create;
  ASSERT_EQ(CreateErrorInfo(&create), S_OK);
  ComPtr<IErrorInfo> info;
  ASSERT_EQ(create.As(info), S_OK);

  // Never set: null strings, zero context, GUID_NULL.
  ComBstr unset;
  EXPECT_EQ(info->GetSource(&unset), S_OK);
  EXPECT_TRUE(unset.IsNull());
  // Seeded with non-zero values so the test shows that the getters write GUID_NULL and 0.
  GUID guid = kSomeInterface;
  DWORD context = 7;
  EXPECT_EQ(info->GetGUID(&guid), S_OK);
  EXPECT_EQ(guid, GUID_NULL);
  EXPECT_EQ(info->GetHelpContext(&context), S_OK);
  EXPECT_EQ(context, 0u);

  OLECHAR source[] = u"kolaBridge.Exporter";
  OLECHAR description[] = u"The file could not be written.";
  OLECHAR helpFile[] = u"/usr/share/help.txt";
  ASSERT_EQ(create->SetGUID(kSomeInterface), S_OK);
  ASSERT_EQ(create->SetSource(source), S_OK);
  ASSERT_EQ(create->SetDescription(description), S_OK);
  ASSERT_EQ(create->SetHelpFile(helpFile), S_OK);
  ASSERT_EQ(create->SetHelpContext(42), S_OK);
  source[0] = u'X';  // the object keeps copies

  ComBstr gotSource, gotDescription, gotHelpFile;
  EXPECT_EQ(info->GetSource(&gotSource), S_OK);
  EXPECT_EQ(info->GetDescription(&gotDescription), S_OK);
  EXPECT_EQ(info->GetHelpFile(&gotHelpFile), S_OK);
  EXPECT_EQ(info->GetGUID(&guid), S_OK);
  EXPECT_EQ(info->GetHelpContext(&context), S_OK);
  EXPECT_EQ(gotSource.View(), u"kolaBridge.Exporter");
  EXPECT_EQ(gotDescription.View(), u"The file could not be written.");
  EXPECT_EQ(gotHelpFile.View(), u"/usr/share/help.txt");
  EXPECT_EQ(guid, kSomeInterface);
  EXPECT_EQ(context, 42u);

  // Null clears a field.
  ASSERT_EQ(create->SetSource(nullptr), S_OK);
  ComBstr cleared;
  EXPECT_EQ(info->GetSource(&cleared), S_OK);
  EXPECT_TRUE(cleared.IsNull());

  // Null out-pointers are refused with E_INVALIDARG, and so is a null argument to CreateErrorInfo.
  EXPECT_EQ(info->GetDescription(nullptr), E_INVALIDARG);
  EXPECT_EQ(info->GetGUID(nullptr), E_INVALIDARG);
  EXPECT_EQ(CreateErrorInfo(nullptr), E_INVALIDARG);
}

TEST_F(ErrorInfoTest, GetHandsTheObjectOverAndEmptiesTheSlot) {
  ComPtr<IErrorInfo> info = MakeError(u"first");
  ASSERT_TRUE(info);
  // The count with only the test's own references, used as the baseline for the slot's reference.
  const ULONG alone = Refs(info.Get());

  ASSERT_EQ(SetErrorInfo(0, info.Get()), S_OK);
  EXPECT_EQ(Refs(info.Get()), alone + 1);  // the slot holds its own reference

  ComPtr<IErrorInfo> got;
  ASSERT_EQ(GetErrorInfo(0, &got), S_OK);
  EXPECT_EQ(got.Get(), info.Get());
  EXPECT_EQ(Refs(info.Get()), alone + 1);  // the slot's reference moved to `got`

  ComPtr<IErrorInfo> again;
  // The slot was emptied by the first Get, so the second one reports S_FALSE and leaves the
  // pointer null.
  EXPECT_EQ(GetErrorInfo(0, &again), S_FALSE);
  EXPECT_FALSE(again);
}

TEST_F(ErrorInfoTest, SettingReplacesOrClearsAndReleasesTheOldObject) {
  ComPtr<IErrorInfo> first = MakeError(u"first");
  ComPtr<IErrorInfo> second = MakeError(u"second");
  ASSERT_TRUE(first && second);
  const ULONG alone = Refs(first.Get());

  ASSERT_EQ(SetErrorInfo(0, first.Get()), S_OK);
  ASSERT_EQ(SetErrorInfo(0, first.Get()), S_OK);  // setting the same object again keeps it alive
  EXPECT_EQ(Refs(first.Get()), alone + 1);
  ASSERT_EQ(SetErrorInfo(0, second.Get()), S_OK);
  // Replacing the object in the slot releases the old one.
  EXPECT_EQ(Refs(first.Get()), alone);
  ASSERT_EQ(SetErrorInfo(0, nullptr), S_OK);
  // Clearing the slot releases `second`. It was made the same way as `first`, so its count alone
  // is the same baseline.
  EXPECT_EQ(Refs(second.Get()), alone);

  ComPtr<IErrorInfo> got;
  EXPECT_EQ(GetErrorInfo(0, &got), S_FALSE);

  // The first argument must be 0; any other value is refused without touching the slot or the
  // count.
  EXPECT_EQ(SetErrorInfo(1, first.Get()), E_INVALIDARG);
  EXPECT_EQ(GetErrorInfo(1, &got), E_INVALIDARG);
  EXPECT_EQ(GetErrorInfo(0, nullptr), E_INVALIDARG);
  EXPECT_EQ(Refs(first.Get()), alone);
}

TEST_F(ErrorInfoTest, EachThreadHasItsOwnSlotReleasedWhenTheThreadEnds) {
  ComPtr<IErrorInfo> mine = MakeError(u"main");
  ComPtr<IErrorInfo> theirs = MakeError(u"worker");
  ASSERT_TRUE(mine && theirs);
  const ULONG alone = Refs(theirs.Get());
  ASSERT_EQ(SetErrorInfo(0, mine.Get()), S_OK);

  HRESULT seenByWorker = E_FAIL;
  bool workerSlotWasEmpty = false;
  std::thread worker([&] {
    ComPtr<IErrorInfo> got;
    seenByWorker = GetErrorInfo(0, &got);
    workerSlotWasEmpty = !got;
    SetErrorInfo(0, theirs.Get());  // left there on purpose
  });
  worker.join();

  // A new thread starts with an empty slot, whatever the main thread has stored.
  EXPECT_EQ(seenByWorker, S_FALSE);
  EXPECT_TRUE(workerSlotWasEmpty);
  EXPECT_EQ(Refs(theirs.Get()), alone);  // released when the worker ended

  ComPtr<IErrorInfo> got;
  ASSERT_EQ(GetErrorInfo(0, &got), S_OK);
  // The worker's Set did not reach the main thread, which still finds its own object.
  EXPECT_EQ(got.Get(), mine.Get());
}

TEST_F(ErrorInfoTest, AllocationFailuresAreReportedAndKeepWhatWasThere) {
  {
    kola::ScopedAllocationFailure fail(1);
    // Seeded with a non-null value so the test shows that a failed CreateErrorInfo sets the
    // pointer to null.
    ICreateErrorInfo* create = reinterpret_cast<ICreateErrorInfo*>(this);
    EXPECT_EQ(CreateErrorInfo(&create), E_OUTOFMEMORY);
    EXPECT_EQ(create, nullptr);
  }

  ComPtr<ICreateErrorInfo> create;
  ASSERT_EQ(CreateErrorInfo(&create), S_OK);
  ComPtr<IErrorInfo> info;
  ASSERT_EQ(create.As(info), S_OK);
  OLECHAR kept[] = u"kept";
  OLECHAR lost[] = u"lost";
  ASSERT_EQ(create->SetDescription(kept), S_OK);
  {
    kola::ScopedAllocationFailure fail(1);
    // The failed set must leave the earlier "kept" description in place, as checked at the end.
    EXPECT_EQ(create->SetDescription(lost), E_OUTOFMEMORY);
  }
  {
    kola::ScopedAllocationFailure fail(1);
    // Seeded with a non-null value; a failed GetDescription must null the out BSTR, not leave it
    // as it was.
    BSTR out = reinterpret_cast<BSTR>(this);
    EXPECT_EQ(info->GetDescription(&out), E_OUTOFMEMORY);
    EXPECT_EQ(out, nullptr);
  }
  ComBstr description;
  ASSERT_EQ(info->GetDescription(&description), S_OK);
  EXPECT_EQ(description.View(), u"kept");
}

}  // namespace
