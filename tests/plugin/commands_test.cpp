// The commands of the loaded library: their identities, their interface map and how they
// aggregate the host's inner object.
#include <gtest/gtest.h>

#include "host/interfaces.h"
#include "modelora/object.h"
#include "platform/zephra/scene.h"
#include "platform/zephra/ui.h"
#include "tests/plugin/plugin_fixture.h"

namespace {

// Loads the plug-in, starts its package with a recording host, and takes the command factory that
// every test creates commands from.
struct Commands : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(plugin.Loaded());
    host = MakeRecordingHost(log);
    package = StartPackage(plugin, AsUnknown(*host.Get()));
    ASSERT_TRUE(package);
    ASSERT_EQ(package->GetCmdFactory(&factory), S_OK);
  }
  // Creates the command for one interface IID. A failed creation is recorded, and the pointer
  // comes back empty for the callers' ASSERT_TRUE to catch.
  kola::ComPtr<IZsCommand> Make(const IID& iid) {
    kola::ComPtr<IZsCommand> command;
    EXPECT_EQ(factory->CreateCommand(&iid, &command), S_OK);
    return command;
  }

  CallLog log;  // outlives the library, which releases the host at unload
  LoadedPlugin plugin;
  kola::ComPtr<RecordingHost> host;
  kola::ComPtr<IZsUnknownPackage> package;
  kola::ComPtr<IZsCmdFactory> factory;
};

struct CommandCase {
  const IID* iid;
  const char16_t* name;
};
// Each command's interface IID, paired with the name GetName must report for it.
constexpr CommandCase kCommands[] = {
    {&IID_IZcKOLACreateToolbar, u"KOLACreateToolbar command"},
    {&IID_IZcKOLAExport, u"KOLAExport command"},
    {&IID_IZcKOLAImport, u"KOLAImport command"},
};

// Returns the raw interface pointer for identity comparisons. out starts at 1 so a failed query is
// seen clearing it to null. The reference the query added is released at once.
IUnknown* Query(IUnknown* object, const IID& iid, HRESULT* result = nullptr) {
  void* out = reinterpret_cast<void*>(1);
  const HRESULT hr = object->QueryInterface(iid, &out);
  if (result) *result = hr;
  if (FAILED(hr)) {
    EXPECT_EQ(out, nullptr);
    return nullptr;
  }
  auto* unknown = static_cast<IUnknown*>(out);
  unknown->Release();  // the caller's command keeps the object alive
  return unknown;
}

TEST_F(Commands, IdentityIsTheInterfaceIdAndTheName) {
  for (const CommandCase& c : kCommands) {
    auto command = Make(*c.iid);
    ASSERT_TRUE(command);
    GUID id{};
    EXPECT_EQ(command->GetGuid(&id), S_OK);
    EXPECT_EQ(id, *c.iid) << "the interface IID, not the CLSID";
    kola::ComBstr name;
    EXPECT_EQ(command->GetName(&name), S_OK);
    EXPECT_EQ(name.View(), std::u16string_view(c.name));
    // A null out pointer gives kNullNameResult from the fixture rather than a crash.
    EXPECT_EQ(command->GetName(nullptr), kNullNameResult);
  }
}

TEST_F(Commands, InterfaceMapWithTheHostsInnerNode) {
  for (const CommandCase& c : kCommands) {
    auto command = Make(*c.iid);
    ASSERT_TRUE(command);
    // For COM identity, IUnknown and the command's own IID must give the same pointer, and
    // IZsUnknownNode and IZsObject must share another.
    IUnknown* identity = Query(command.Get(), IID_IUnknown);
    EXPECT_EQ(Query(command.Get(), *c.iid), identity);
    IUnknown* unknownNode = Query(command.Get(), IID_IZsUnknownNode);
    EXPECT_EQ(Query(command.Get(), IID_IZsObject), unknownNode);
    EXPECT_NE(Query(command.Get(), IID_IZsCommand), nullptr);

    // The host's interfaces come from its inner object, which answers for the command: its
    // identity and its other interfaces are the command's.
    auto* node = static_cast<IZsNode*>(static_cast<void*>(Query(command.Get(), IID_IZsNode)));
    ASSERT_NE(node, nullptr);
    // Querying back through the inner node reaches the command's identity, so the aggregate
    // answers as one object.
    EXPECT_EQ(Query(node, IID_IUnknown), identity);
    EXPECT_EQ(Query(node, *c.iid), identity);
    kola::ComPtr<IZsCommandNode> commandNode;
    ASSERT_EQ(command->QueryInterface(IID_IZsCommandNode, commandNode.AsVoidOut()), S_OK);
    kola::ComBstr nodeName;
    EXPECT_EQ(node->GetName(&nodeName), S_OK);

    HRESULT hr = S_OK;
    // An interface that neither the command nor its inner object supports fails with
    // E_NOINTERFACE.
    EXPECT_EQ(Query(command.Get(), IID_IZsMesh, &hr), nullptr);
    EXPECT_EQ(hr, E_NOINTERFACE);
  }
}

TEST_F(Commands, WithoutAnInnerObjectForwardedQueriesFail) {
  // With inner objects refused, creation still succeeds, but each forwarded interface fails while
  // the command's own interfaces keep working.
  RefuseInnerObjects(*host.Get(), true);
  for (const CommandCase& c : kCommands) {
    auto command = Make(*c.iid);
    ASSERT_TRUE(command) << "creation succeeds without an inner object";
    for (const IID* forwarded : {&IID_IZsNode, &IID_IZsCommandNode, &IID_IZsMesh}) {
      HRESULT hr = S_OK;
      EXPECT_EQ(Query(command.Get(), *forwarded, &hr), nullptr);
      EXPECT_EQ(hr, E_NOINTERFACE);
    }
    EXPECT_NE(Query(command.Get(), IID_IZsCommand), nullptr);
  }
}

TEST_F(Commands, LastReleaseReleasesTheInnerObjectAndTheModule) {
  const long before = modelora::LiveObjects();
  auto command = Make(IID_IZcKOLAExport);
  ASSERT_TRUE(command);
  // Each command adds one host object, its inner node. A reference held through IZsNode keeps the
  // whole command alive after the command pointer goes, and dropping it frees the node. With
  // factory and package released as well, the library reports it can unload.
  EXPECT_EQ(modelora::LiveObjects(), before + 1) << "the inner node";
  kola::ComPtr<IZsNode> node;
  ASSERT_EQ(command->QueryInterface(IID_IZsNode, node.AsVoidOut()), S_OK);
  command.Reset();
  EXPECT_EQ(modelora::LiveObjects(), before + 1) << "a reference through the inner interface holds the command";
  node.Reset();
  EXPECT_EQ(modelora::LiveObjects(), before);
  factory.Reset();
  package.Reset();
  EXPECT_EQ(plugin.Exports().DllCanUnloadNow(), S_OK);
}

TEST_F(Commands, TrailingMethodsDoNothing) {
  auto command = Make(IID_IZcKOLAImport);
  ASSERT_TRUE(command);
  EXPECT_EQ(command->Reserved6(), S_OK);
  EXPECT_EQ(command->Reserved7(), S_OK);
  EXPECT_EQ(command->Reserved8(7), S_OK);
  kola::ComPtr<IZsUnknownNode> node;
  ASSERT_EQ(command->QueryInterface(IID_IZsUnknownNode, node.AsVoidOut()), S_OK);
  EXPECT_EQ(node->Reserved5(1, 2, 3, 4, 5, 6), S_OK);
  EXPECT_EQ(node->Reserved6(1, 2, 3, 4, 5, 6, 7), S_OK);
  EXPECT_EQ(node->Reserved7(1, 2, 3, 4, 5, 6, 7), S_OK);
  EXPECT_EQ(node->Reserved8(1, 2, 3, 4, 5), S_OK);
  EXPECT_EQ(node->Reserved9(), S_OK);
  EXPECT_EQ(node->Reserved10(), S_OK);
  EXPECT_EQ(node->Reserved11(), S_OK);
  GUID id{};
  EXPECT_EQ(node->GetGuid(&id), S_OK);
  EXPECT_EQ(id, IID_IZcKOLAImport);
}

TEST_F(Commands, FactoryRefusesAnythingButTheCommandInterfaces) {
  // A class id, the base command interface and GUID_NULL are each refused with E_INVALIDARG.
  // command starts at 1 to show it is not written.
  for (const GUID* id : {&CLSID_ZcKOLAExport, &IID_IZsCommand, &GUID_NULL}) {
    IZsCommand* command = reinterpret_cast<IZsCommand*>(1);
    EXPECT_EQ(factory->CreateCommand(id, &command), E_INVALIDARG);
    EXPECT_EQ(command, reinterpret_cast<IZsCommand*>(1)) << "left untouched";
  }
  // A null out pointer gives E_POINTER, and the reserved factory slot gives E_NOTIMPL.
  EXPECT_EQ(factory->CreateCommand(&IID_IZcKOLAExport, nullptr), E_POINTER);
  EXPECT_EQ(factory->Reserved4(1, 2, 3), E_NOTIMPL);
}

}  // namespace
