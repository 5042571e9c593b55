// The file commands' name handling and their creation, on the host side linked in.
#include <gtest/gtest.h>

#include "host/commands.h"
#include "platform/base/alloc_fault.h"
#include "platform/zephra/scene.h"
#include "tests/host/host_fixture.h"

namespace {

struct FileCommand : ConnectedHost {
  void SetUp() override { ASSERT_EQ(kola::CreateComObject(command), S_OK); }
  kola::ComPtr<ZcKOLAExport> command;
};

TEST_F(FileCommand, SetFileNameKeepsItsOwnCopy) {
  EXPECT_EQ(command->FileName(), nullptr) << "no name until one is set";

  // A name with an embedded zero is copied up to that zero; the caller's string may go.
  BSTR first = SysAllocStringLen(u"a.obj\0tail", 10);
  EXPECT_EQ(command->SetFileName(first), S_OK);
  BSTR kept = command->FileName();
  EXPECT_NE(kept, first);
  SysFreeString(first);
  EXPECT_EQ(kola::BstrView(command->FileName()), u"a.obj");

  // The very string the command holds changes nothing.
  EXPECT_EQ(command->SetFileName(kept), S_OK);
  EXPECT_EQ(command->FileName(), kept);

  // A second name replaces the first; the sanitizers see the first one freed.
  kola::ComBstr second(u"b.fbx");
  EXPECT_EQ(command->SetFileName(second.Get()), S_OK);
  EXPECT_EQ(kola::BstrView(command->FileName()), u"b.fbx");

  EXPECT_EQ(command->SetFileName(nullptr), S_OK);
  EXPECT_EQ(command->FileName(), nullptr);
}

TEST_F(FileCommand, SetFileNameOutOfMemoryLeavesNoName) {
  kola::ComBstr name(u"c.dae");
  ASSERT_EQ(command->SetFileName(name.Get()), S_OK);
  kola::ComBstr other(u"d.dae");
  {
    kola::ScopedAllocationFailure fail(1);
    EXPECT_EQ(command->SetFileName(other.Get()), E_OUTOFMEMORY);
  }
  EXPECT_EQ(command->FileName(), nullptr);
}

TEST_F(FileCommand, NameGetterOutOfMemory) {
  BSTR name = reinterpret_cast<BSTR>(1);
  {
    kola::ScopedAllocationFailure fail(1);
    EXPECT_EQ(command->GetName(&name), E_OUTOFMEMORY);
  }
  EXPECT_EQ(name, nullptr);
}

// The stand-in host takes and drops a reference on the outer object while it makes the
// inner one; the command must come out of that whole, holding one reference.
TEST_F(FileCommand, CreationSurvivesTheHostTouchingTheOuterObject) {
  kola::ComPtr<ZcKOLAImport> import;
  ASSERT_EQ(kola::CreateComObject(import), S_OK);
  kola::ComPtr<IZsNode> node;
  EXPECT_EQ(import->QueryInterface(IID_IZsNode, node.AsVoidOut()), S_OK);
  node.Reset();
  EXPECT_EQ(import->AddRef(), 2u);
  EXPECT_EQ(import->Release(), 1u);
}

TEST_F(FileCommand, WithoutAHostConnectionTheCommandStillWorks) {
  g_objectService.Reset();
  g_host.Reset();
  kola::ComPtr<ZcKOLAImport> import;
  ASSERT_EQ(kola::CreateComObject(import), S_OK);
  void* node = nullptr;
  EXPECT_EQ(import->QueryInterface(IID_IZsNode, &node), E_NOINTERFACE);
  kola::ComBstr name(u"e.3ds");
  EXPECT_EQ(import->SetFileName(name.Get()), S_OK);
}

}  // namespace
