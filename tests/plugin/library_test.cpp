// The plug-in library as the host and the installer see it: its export table, loading and
// unloading, the module lock count and the class-object lookup.
#include <elf.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "host/interfaces.h"
#include "platform/base/alloc_fault.h"
#include "platform/win/sync.h"
#include "tests/plugin/plugin_fixture.h"

namespace {

// The names the file defines in its dynamic symbol table.
std::set<std::string> DefinedDynamicSymbols(const std::string& path) {
  // Reads the whole file into memory; every failed check below returns the empty set, so a missing
  // or non-ELF64 file yields no names and the export test fails by comparison.
  std::ifstream in(path, std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::set<std::string> names;
  if (file.size() < sizeof(Elf64_Ehdr)) return names;
  const auto* header = reinterpret_cast<const Elf64_Ehdr*>(file.data());
  if (file.compare(0, SELFMAG, ELFMAG) != 0 || header->e_ident[EI_CLASS] != ELFCLASS64) return names;
  // The section header table must fit inside the file: e_shoff plus e_shnum headers of
  // sizeof(Elf64_Shdr) bytes each.
  if (header->e_shoff + size_t{header->e_shnum} * sizeof(Elf64_Shdr) > file.size()) return names;
  const auto* sections = reinterpret_cast<const Elf64_Shdr*>(file.data() + header->e_shoff);
  for (size_t i = 0; i < header->e_shnum; ++i) {
    // Only dynamic symbol tables count; sh_link names the section holding their strings, and a
    // link outside the section table is skipped.
    if (sections[i].sh_type != SHT_DYNSYM || sections[i].sh_link >= header->e_shnum) continue;
    const Elf64_Shdr& strings = sections[sections[i].sh_link];
    const size_t count = sections[i].sh_size / sizeof(Elf64_Sym);
    const auto* symbols = reinterpret_cast<const Elf64_Sym*>(file.data() + sections[i].sh_offset);
    for (size_t s = 0; s < count; ++s) {
      const unsigned bind = ELF64_ST_BIND(symbols[s].st_info);
      // Undefined entries are imports and local bindings are not visible to other modules, so only
      // defined global, weak and GNU-unique symbols are kept.
      if (symbols[s].st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK && bind != STB_GNU_UNIQUE)) continue;
      // st_name is an offset into the linked string table, where each name ends with a NUL.
      names.insert(file.data() + strings.sh_offset + symbols[s].st_name);
    }
  }
  return names;
}

// Set equality: a missing entry point or any extra defined export fails the test.
TEST(PluginLibrary, ExportsExactlyTheSixEntryPoints) {
  const std::set<std::string> expected = {"DllCanUnloadNow",     "DllGetClassObject",   "DllMain",
                                          "DllRegisterServer",   "DllUnregisterServer", "GetZephraPackage"};
  EXPECT_EQ(DefinedDynamicSymbols(KOLA_PLUGIN_PATH), expected);
}

TEST(PluginLibrary, FileCarriesThePackageEnding) {
  const std::string path = KOLA_PLUGIN_PATH;
  EXPECT_TRUE(path.ends_with("/kolaBridge.zsx")) << path;
}

// Loads, uses and unloads the library twice: each unload really unmaps it and releases the
// host's command service, object service and host, in that order, before the module's own
// state goes.
TEST(PluginLibrary, UnloadReleasesTheHostPointersInOrderThenTheModule) {
  // Two rounds show that the library can be mapped again after a full unmap and gives the same
  // release order each time.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    CallLog log;
    auto host = MakeRecordingHost(log);
    {
      LoadedPlugin plugin;
      ASSERT_TRUE(plugin.Loaded());
      ASSERT_TRUE(PluginMapped());
      {
        // While the package, factory and command live, DllCanUnloadNow reports S_FALSE; once this
        // block ends they are released and it reports S_OK.
        auto package = StartPackage(plugin, AsUnknown(*host.Get()));
        ASSERT_TRUE(package);
        kola::ComPtr<IZsCmdFactory> factory;
        ASSERT_EQ(package->GetCmdFactory(&factory), S_OK);
        kola::ComPtr<IZsCommand> command;
        ASSERT_EQ(factory->CreateCommand(&IID_IZcKOLAImport, &command), S_OK);
        EXPECT_EQ(plugin.Exports().DllCanUnloadNow(), S_FALSE);
      }
      EXPECT_EQ(plugin.Exports().DllCanUnloadNow(), S_OK);
      // Clearing drops the releases made by the block above, so the log holds only what the unload
      // does.
      log.clear();
      // The hook logs each critical section the library deletes; it is removed right after the
      // unload so nothing later writes into this round's log, which is destroyed with the round.
      kola::SetCriticalSectionDeleteHook([&log](const CRITICAL_SECTION*) { log.push_back("module state deleted"); });
      plugin.Unload();
      kola::SetCriticalSectionDeleteHook({});
    }
    // The host is still alive here, so "release host" in the log is the library dropping its own
    // reference during the unload.
    EXPECT_FALSE(PluginMapped());
    const CallLog expected = {"release command service", "release object service", "release host",
                              "module state deleted"};
    EXPECT_EQ(log, expected);
  }
}

TEST(PluginLibrary, RefusesToLoadWhenTheModuleCannotStart) {
  {
    // The injected allocation failure makes module startup fail inside LoadLibraryW, so the
    // constructor leaves module_ null.
    kola::ScopedAllocationFailure fail(1);
    LoadedPlugin plugin;
    EXPECT_FALSE(plugin.Loaded());
  }
  // Read after the scope closes; the loader reports the failed start as ERROR_DLL_INIT_FAILED and
  // leaves nothing mapped.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DLL_INIT_FAILED));
  EXPECT_FALSE(PluginMapped());
  // A second load with no injection succeeds, so the failed attempt left no state behind.
  LoadedPlugin again;
  EXPECT_TRUE(again.Loaded()) << "the failure was the injected one only";
}

TEST(PluginLibrary, NoClassIsAvailableThroughCom) {
  LoadedPlugin plugin;
  ASSERT_TRUE(plugin.Loaded());
  for (const CLSID& clsid : {CLSID_ZpKOLAPlugin, CLSID_ZsCommandFactory, CLSID_ZcKOLAImport, GUID_NULL,
                             MakeGuid("{00000001-0002-0003-0405-060708090A0B}")}) {
    // The non-null start value proves that a refusal also clears the out pointer.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(plugin.Exports().DllGetClassObject(clsid, IID_IUnknown, &object), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(object, nullptr);
  }
  // A null out pointer gives E_POINTER instead of the class refusal.
  EXPECT_EQ(plugin.Exports().DllGetClassObject(CLSID_ZpKOLAPlugin, IID_IUnknown, nullptr), E_POINTER);
}

// Every kind of object holds the library: the package, each factory, each command and
// each enumerator, until its last reference goes.
TEST(PluginLibrary, EveryLiveObjectKeepsTheLibraryLoaded) {
  CallLog log;
  auto host = MakeRecordingHost(log);
  LoadedPlugin plugin;
  ASSERT_TRUE(plugin.Loaded());
  const auto canUnload = plugin.Exports().DllCanUnloadNow;
  EXPECT_EQ(canUnload(), S_OK) << "nothing made yet";

  // The factories are declared outside the package block so they outlive the package.
  kola::ComPtr<IZsCmdFactory> cmdFactory;
  kola::ComPtr<IZsNodeFactory> nodeFactory;
  kola::ComPtr<IZsDataObjFactory> dataFactory;
  {
    auto package = StartPackage(plugin, AsUnknown(*host.Get()));
    ASSERT_TRUE(package);
    ASSERT_EQ(package->GetCmdFactory(&cmdFactory), S_OK);
    ASSERT_EQ(package->GetNodeFactory(&nodeFactory), S_OK);
    ASSERT_EQ(package->GetDataObjFactory(&dataFactory), S_OK);
  }
  // Checks that the library is still locked while this object is held, then drops it.
  auto heldUntilReleased = [&](auto& object) {
    EXPECT_EQ(canUnload(), S_FALSE);
    object.Reset();
  };
  // For each command kind, every other object is dropped so the command alone holds the lock;
  // after its release the count is zero, and a fresh package and factories are made for the next
  // kind.
  for (const IID* iid : {&IID_IZcKOLACreateToolbar, &IID_IZcKOLAExport, &IID_IZcKOLAImport}) {
    kola::ComPtr<IZsCommand> command;
    ASSERT_EQ(cmdFactory->CreateCommand(iid, &command), S_OK);
    cmdFactory.Reset();
    nodeFactory.Reset();
    dataFactory.Reset();
    heldUntilReleased(command);
    EXPECT_EQ(canUnload(), S_OK);
    auto package = StartPackage(plugin, AsUnknown(*host.Get()));
    ASSERT_EQ(package->GetCmdFactory(&cmdFactory), S_OK);
    ASSERT_EQ(package->GetNodeFactory(&nodeFactory), S_OK);
    ASSERT_EQ(package->GetDataObjFactory(&dataFactory), S_OK);
  }
  kola::ComPtr<IZsEnumNodeDesc> nodes;
  kola::ComPtr<IZsEnumConDesc> connectors;
  kola::ComPtr<IZsEnumDataObjDesc> data;
  ASSERT_EQ(nodeFactory->EnumNodeDescs(&nodes), S_OK);
  ASSERT_EQ(nodeFactory->EnumConDescs(&connectors), S_OK);
  ASSERT_EQ(dataFactory->EnumDataObjDescs(&data), S_OK);
  // Dropped unchecked; from here each call releases one object while the later ones still hold, so
  // the last check, on data, sees it alone keep the library loaded.
  cmdFactory.Reset();
  heldUntilReleased(nodeFactory);
  heldUntilReleased(dataFactory);
  heldUntilReleased(nodes);
  heldUntilReleased(connectors);
  heldUntilReleased(data);
  EXPECT_EQ(canUnload(), S_OK);
}

}  // namespace
