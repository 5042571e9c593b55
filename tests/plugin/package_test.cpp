// The package of the loaded library, as the host and the installer use it.
#include <gtest/gtest.h>

#include "host/interfaces.h"
#include "modelora/commands.h"
#include "tests/plugin/plugin_fixture.h"

namespace {

// log is declared before plugin, so it outlives the library's unload in the fixture's destructor.
struct Package : ::testing::Test {
  // plugin is already loaded when the member is constructed; SetUp only stops the test if that
  // failed.
  void SetUp() override { ASSERT_TRUE(plugin.Loaded()); }
  // The package comes uninitialised; EXPECT rather than ASSERT lets this return an empty pointer
  // for the caller to check.
  kola::ComPtr<IZsUnknownPackage> Make() {
    kola::ComPtr<IZsUnknownPackage> package;
    EXPECT_EQ(plugin.Exports().GetZephraPackage(&package), S_OK);
    return package;
  }
  CallLog log;
  LoadedPlugin plugin;
};

TEST_F(Package, InstallerReadsItWithoutInitialize) {
  auto package = Make();
  ASSERT_TRUE(package);
  kola::ComPtr<IZsPackageDesc> desc;
  ASSERT_EQ(package.As(desc), S_OK);
  kola::ComBstr description, name;
  EXPECT_EQ(desc->GetDescription(&description), S_OK);
  EXPECT_EQ(description.View(), u"kolaBridge");
  INT version = 0;
  EXPECT_EQ(desc->GetVersion(&version), S_OK);
  EXPECT_EQ(version, 1638401);
  EXPECT_EQ(package->GetName(&name), S_OK);
  EXPECT_EQ(name.View(), u"KOLABridge");
  GUID id{};
  EXPECT_EQ(package->GetGuid(&id), S_OK);
  EXPECT_EQ(id, CLSID_ZpKOLAPlugin);
  // Unlike the other getters, a null name pointer gives kNullNameResult rather than E_POINTER.
  EXPECT_EQ(package->GetName(nullptr), kNullNameResult);
  EXPECT_EQ(package->GetGuid(nullptr), E_POINTER);
  EXPECT_EQ(desc->GetVersion(nullptr), E_POINTER);
  kola::ComPtr<IZsCmdFactory> factory;
  EXPECT_EQ(package->GetCmdFactory(&factory), E_FAIL) << "no factory before Initialize";
  EXPECT_FALSE(factory);
  // OnEvent accepts an arbitrary event id with S_OK even before Initialize.
  EXPECT_EQ(package->OnEvent(MakeGuid("{00000000-0000-0000-0000-000000000001}"), 0), S_OK);
}

TEST_F(Package, OneReferenceForTheCallerAndNoneWithoutAnOutPointer) {
  // A null out pointer is refused before any package is made, so the lock count stays at zero.
  EXPECT_EQ(plugin.Exports().GetZephraPackage(nullptr), E_POINTER);
  EXPECT_EQ(plugin.Exports().DllCanUnloadNow(), S_OK) << "no package left behind";
  IZsUnknownPackage* raw = nullptr;
  ASSERT_EQ(plugin.Exports().GetZephraPackage(&raw), S_OK);
  // Release returning 0 shows that the caller held the only reference and no other object kept
  // one.
  EXPECT_EQ(raw->Release(), 0u);
  EXPECT_EQ(plugin.Exports().DllCanUnloadNow(), S_OK);
}

TEST_F(Package, InterfaceIdentities) {
  auto package = Make();
  void* unknown = nullptr;
  void* own = nullptr;
  void* object = nullptr;
  ASSERT_EQ(package->QueryInterface(IID_IUnknown, &unknown), S_OK);
  ASSERT_EQ(package->QueryInterface(IID_IZpKOLAPlugin, &own), S_OK);
  ASSERT_EQ(package->QueryInterface(IID_IZsObject, &object), S_OK);
  // IUnknown and IID_IZpKOLAPlugin share one pointer, while IID_IZsObject gives back the
  // IZsUnknownPackage pointer itself.
  EXPECT_EQ(unknown, own);
  EXPECT_EQ(object, static_cast<void*>(package.Get())) << "the package interface";
  // Each successful QueryInterface added a reference, which is released here.
  for (void* p : {unknown, own, object}) static_cast<IUnknown*>(p)->Release();
  // The non-null start value proves that E_NOINTERFACE also clears the out pointer.
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(package->QueryInterface(IID_IZsCommand, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
}

TEST_F(Package, InitializeOnceAndTheFactoriesItMade) {
  auto host = MakeRecordingHost(log);
  auto package = Make();
  // The null host is rejected without marking the package initialised, so the next call still
  // succeeds.
  EXPECT_EQ(package->Initialize(nullptr), E_POINTER);
  ASSERT_EQ(package->Initialize(AsUnknown(*host.Get())), S_OK);
  kola::ComPtr<IZsCmdFactory> first;
  ASSERT_EQ(package->GetCmdFactory(&first), S_OK);
  // A second call is refused with E_UNEXPECTED even with the same host.
  EXPECT_EQ(package->Initialize(AsUnknown(*host.Get())), E_UNEXPECTED);
  kola::ComPtr<IZsCmdFactory> second;
  ASSERT_EQ(package->GetCmdFactory(&second), S_OK);
  EXPECT_EQ(first.Get(), second.Get()) << "the first factories are kept";
  // Each getter call adds exactly one reference.
  EXPECT_EQ(first->AddRef(), 4u) << "the package's, two callers', this one";
  first->Release();
}

// The host's descriptors are made and filled row by row, the closing all-zero row included,
// and the enumerator gives the three commands in table order.
TEST_F(Package, EnumCommandsDescribesTheThreeCommands) {
  auto host = MakeRecordingHost(log);
  auto package = StartPackage(plugin, AsUnknown(*host.Get()));
  ASSERT_TRUE(package);
  kola::ComPtr<IZsCmdFactory> factory;
  ASSERT_EQ(package->GetCmdFactory(&factory), S_OK);
  kola::ComPtr<IZsEnumCmdDesc> commands;
  ASSERT_EQ(factory->EnumCommands(&commands), S_OK);
  IZsCmdDesc* items[4] = {};
  ULONG fetched = 0;
  // Four slots are asked for but three descriptors come back, so Next gives S_FALSE; the closing
  // all-zero row is filled but not handed out.
  EXPECT_EQ(commands->Next(4, items, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 3u);
  const IID* expected[] = {&IID_IZcKOLACreateToolbar, &IID_IZcKOLAExport, &IID_IZcKOLAImport};
  const int32_t flags[] = {2, 0, 0};
  for (ULONG i = 0; i < fetched; ++i) {
    // The cast relies on refuseClosingRow being off, so the descriptors come straight from the
    // host's own service, unwrapped.
    auto* d = static_cast<modelora::CommandDescriptor*>(items[i]);
    EXPECT_EQ(d->CommandId(), *expected[i]) << i;
    EXPECT_EQ(d->Flags(), flags[i]) << i;
    items[i]->Release();
  }
  // An exhausted enumerator keeps answering S_FALSE with nothing fetched.
  EXPECT_EQ(commands->Next(1, items, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);

  // A host that refuses the closing row fails the whole enumeration.
  host->refuseClosingRow = true;
  kola::ComPtr<IZsEnumCmdDesc> refused;
  // The closing row's error is returned unchanged and the out pointer stays empty.
  EXPECT_EQ(factory->EnumCommands(&refused), kRefusedRow);
  EXPECT_FALSE(refused);
  // Cleared so later descriptors from this host fill normally again.
  host->refuseClosingRow = false;

  kola::ComPtr<IZsEnumNodeDesc> nodes;
  kola::ComPtr<IZsNodeFactory> nodeFactory;
  ASSERT_EQ(package->GetNodeFactory(&nodeFactory), S_OK);
  ASSERT_EQ(nodeFactory->EnumNodeDescs(&nodes), S_OK);
  IZsNodeDesc* none = nullptr;
  // The node enumerator is empty: one slot is asked for and none is fetched.
  EXPECT_EQ(nodes->Next(1, &none, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(nodeFactory->Reserved3(1, 2), E_NOTIMPL);
}

}  // namespace
