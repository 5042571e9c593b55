/*
 * Tests the Windows module API as built on the POSIX dynamic loader. LoadLibrary and FreeLibrary
 * keep one handle and one count per module, and the test module writes the order of its static
 * constructors and DllMain calls into an environment variable. Modules are looked up by name and
 * by address, and GetProcAddress, module file names, resources, string tables and version
 * information are all checked, damaged version blocks included. The resource compiler is run as a
 * child process. ModuleTest fails a test that starts with the module still mapped, so every test
 * must free all it loads.
 */
#include "platform/win/module.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/codepage.h"
#include "platform/win/registry.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// The path of the built test module, given by the build; the narrow functions and dlopen use it as
// it is.
constexpr const char* kModule = KOLA_TESTMODULE;
// The same path as UTF-16 for the wide (W) functions.
const std::u16string kModuleWide = kola::AnsiToWide(KOLA_TESTMODULE);
// The error codes are cast to DWORD so EXPECT_EQ compares them with GetLastError's type.
constexpr DWORD kInvalidParameter = static_cast<DWORD>(ERROR_INVALID_PARAMETER);
constexpr DWORD kInvalidHandle = static_cast<DWORD>(ERROR_INVALID_HANDLE);
constexpr DWORD kFileNotFound = static_cast<DWORD>(ERROR_FILE_NOT_FOUND);

// Gives an empty string when the file cannot be opened, since a failed stream yields no
// characters.
std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Reads a file from the folder the test module's resources were built from, so a resource can be
// compared byte for byte with its input.
std::string SourceFile(const char* name) { return ReadBytes(fs::path(KOLA_TESTMODULE_SOURCE) / name); }

// What the test module has logged (see testmodule.cpp).
std::string ModuleLog() {
  // The test module appends words such as "load" and "attach" to this variable. An unset variable
  // reads as no log at all.
  const char* log = std::getenv("KOLA_TESTMODULE_LOG");
  return log ? log : "";
}

// Whether the dynamic loader still has the test module mapped, whatever our table says.
bool LoaderHasModule() {
  // RTLD_NOLOAD only asks whether the module is mapped, without mapping it. The dlclose gives back
  // the reference that a successful check took, so the check changes nothing.
  void* dl = dlopen(kModule, RTLD_NOW | RTLD_NOLOAD);
  if (dl) dlclose(dl);
  return dl != nullptr;
}

// Builds from a pointer and a length, keeping embedded zeros and not relying on a terminating
// zero.
std::u16string Text(const OLECHAR* text, size_t length) { return std::u16string(text, length); }

// Returns the resource's bytes, or a marker with the error code so a failing EXPECT_EQ shows what
// went wrong.
std::string ResourceBytes(HMODULE module, LPCWSTR name, LPCWSTR type) {
  const HRSRC found = FindResourceW(module, name, type);
  if (!found) return "<not found: " + std::to_string(GetLastError()) + ">";
  const void* data = LockResource(LoadResource(module, found));
  if (!data) return "<no data>";
  return std::string(static_cast<const char*>(data), SizeofResource(module, found));
}

// LoadStringW returns the number of characters copied, which is 0 for a missing string, so a
// missing id gives an empty string.
std::u16string LoadedString(HMODULE module, UINT id) {
  OLECHAR buffer[128];
  const int length = LoadStringW(module, id, buffer, 128);
  return Text(buffer, static_cast<size_t>(length));
}

// The address is passed as an LPCWSTR because the FROM_ADDRESS flag reads that argument as an
// address. UNCHANGED_REFCOUNT makes the lookup take no reference, and a failed lookup leaves the
// result null.
HMODULE ModuleOfAddress(const void* address) {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     static_cast<LPCWSTR>(address), &module);
  return module;
}

class ModuleTest : public testing::Test {
 protected:
  // Clears both variables so DllMain starts a fresh log and does not refuse to attach.
  void SetUp() override {
    unsetenv("KOLA_TESTMODULE_LOG");
    unsetenv("KOLA_TESTMODULE_REFUSE");
    ASSERT_FALSE(LoaderHasModule()) << "an earlier test left the module loaded";
  }
  // The refuse flag is cleared even when a test stops early, so it cannot make the next test's
  // load fail.
  void TearDown() override { unsetenv("KOLA_TESTMODULE_REFUSE"); }
};

// ---- loading ----

TEST_F(ModuleTest, LoadCallsDllMainAfterStaticsAndFreeBeforeThemThenUnloads) {
  // The second round shows that a module that was fully unloaded loads again and runs its
  // constructors and DllMain again.
  for (int round = 0; round < 2; ++round) {  // the second round is a reload
    unsetenv("KOLA_TESTMODULE_LOG");
    const HMODULE module = LoadLibraryA(kModule);
    ASSERT_NE(module, nullptr) << kola::LastLoaderMessage();
    // "load" comes from the module's statics and "attach" from DllMain, in that order. Freeing
    // then logs "detach" before "unload".
    EXPECT_EQ(ModuleLog(), "load attach");
    EXPECT_TRUE(LoaderHasModule());
    EXPECT_EQ(FreeLibrary(module), TRUE);
    EXPECT_EQ(ModuleLog(), "load attach detach unload");
    EXPECT_FALSE(LoaderHasModule());
  }
}

// Counted references are taken by LoadLibraryA, LoadLibraryW, the dotted path, GetModuleHandleExW
// by name and GetModuleHandleExW by address: five in all. GetModuleHandleW and ModuleOfAddress
// take none. So four FreeLibrary calls leave it loaded and the fifth unloads it.
TEST_F(ModuleTest, EveryWayOfNamingALoadedModuleGivesOneHandleAndOneCount) {
  const fs::path path(kModule);
  // Inserting "." names the same file by a different path, which must resolve to the same loaded
  // module.
  const std::string dotted = (path.parent_path() / "." / path.filename()).string();
  const HMODULE first = LoadLibraryA(kModule);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(LoadLibraryW(kModuleWide.c_str()), first);
  EXPECT_EQ(LoadLibraryA(dotted.c_str()), first);
  EXPECT_EQ(GetModuleHandleW(kModuleWide.c_str()), first);  // not counted
  // Once loaded, the module is also found by its bare file name.
  EXPECT_EQ(GetModuleHandleW(kola::AnsiToWide(path.filename().string()).c_str()), first);
  HMODULE byName = nullptr;
  ASSERT_TRUE(GetModuleHandleExW(0, kModuleWide.c_str(), &byName));  // counted
  EXPECT_EQ(byName, first);
  const FARPROC answer = GetProcAddress(first, "KolaTestModuleAnswer");
  HMODULE byAddress = nullptr;
  ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(answer),
                                 &byAddress));  // counted
  EXPECT_EQ(byAddress, first);
  EXPECT_EQ(ModuleOfAddress(reinterpret_cast<const void*>(answer)), first);  // not counted
  EXPECT_EQ(ModuleLog(), "load attach");

  // Each of these four calls gives back one counted reference, but one still remains, so the log
  // does not change.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(FreeLibrary(first), TRUE);
  EXPECT_EQ(ModuleLog(), "load attach");
  EXPECT_TRUE(LoaderHasModule());
  EXPECT_EQ(FreeLibrary(first), TRUE);
  EXPECT_EQ(ModuleLog(), "load attach detach unload");
  EXPECT_FALSE(LoaderHasModule());
  SetLastError(0);
  // After unloading, both the full path and the bare name fail with ERROR_MOD_NOT_FOUND.
  EXPECT_EQ(GetModuleHandleW(kModuleWide.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  EXPECT_EQ(GetModuleHandleW(kola::AnsiToWide(path.filename().string()).c_str()), nullptr);
  // A handle to an unloaded module is refused with ERROR_INVALID_HANDLE.
  EXPECT_EQ(FreeLibrary(first), FALSE);
  EXPECT_EQ(GetLastError(), kInvalidHandle);
}

TEST_F(ModuleTest, RefusedAttachFailsTheLoadAndLeavesNothingLoaded) {
  // The module's DllMain refuses to attach while this variable is set.
  setenv("KOLA_TESTMODULE_REFUSE", "1", 1);
  SetLastError(0);
  EXPECT_EQ(LoadLibraryA(kModule), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_DLL_INIT_FAILED);
  EXPECT_EQ(ModuleLog(), "load attach unload");  // no detach for an attach that failed
  EXPECT_FALSE(LoaderHasModule());
  EXPECT_EQ(GetModuleHandleW(kModuleWide.c_str()), nullptr);

  // After a refused load nothing is left behind, so a normal load and free still work.
  unsetenv("KOLA_TESTMODULE_REFUSE");
  const HMODULE module = LoadLibraryA(kModule);
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(FreeLibrary(module), TRUE);
  EXPECT_FALSE(LoaderHasModule());
}

TEST(ModuleLoading, FailuresSayWhy) {
  // A file of resource data, not a shared library, so loading it must fail as a bad format.
  const std::string notModule = std::string(KOLA_TESTMODULE_SOURCE) + "/settings.bin";
  struct Case {
    const char* path;
    DWORD error;
  };
  const Case cases[] = {
      {nullptr, kInvalidParameter},
      {"", ERROR_MOD_NOT_FOUND},  // dlopen would give the program itself
      {"/nonexistent/libkola_none.so", ERROR_MOD_NOT_FOUND},
      {"libkola_no_such_module.so", ERROR_MOD_NOT_FOUND},
      {notModule.c_str(), ERROR_BAD_EXE_FORMAT},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_EQ(LoadLibraryA(c.path), nullptr) << (c.path ? c.path : "null");
    EXPECT_EQ(GetLastError(), c.error) << (c.path ? c.path : "null");
  }
  // The wide function refuses a null name too.
  EXPECT_EQ(LoadLibraryW(nullptr), nullptr);
  EXPECT_EQ(LoadLibraryA("/nonexistent/libkola_none.so"), nullptr);
  // The loader's message names the file it could not find.
  EXPECT_NE(kola::LastLoaderMessage().find("libkola_none.so"), std::string::npos) << kola::LastLoaderMessage();

  int local = 0;
  EXPECT_EQ(FreeLibrary(nullptr), FALSE);
  // The address of a local variable is not a module handle, and it is refused with
  // ERROR_INVALID_HANDLE.
  EXPECT_EQ(FreeLibrary(reinterpret_cast<HMODULE>(&local)), FALSE);
  EXPECT_EQ(GetLastError(), kInvalidHandle);
  // The platform library was linked in, not loaded: freeing it leaves it where it is.
  const HMODULE platform = ModuleOfAddress(reinterpret_cast<const void*>(&FindResourceW));
  ASSERT_NE(platform, nullptr);
  // FreeLibrary returns TRUE here, yet the library stays mapped at the same handle.
  EXPECT_EQ(FreeLibrary(platform), TRUE);
  EXPECT_EQ(ModuleOfAddress(reinterpret_cast<const void*>(&FindResourceW)), platform);
}

// A cut copy of a module would be mapped past its end and die of SIGBUS when touched: it is
// refused before it is mapped, whether it is cut in its headers, its segments or its section
// headers at the end.
TEST(ModuleLoading, CutFilesAreRefusedBeforeTheyAreMapped) {
  // The cuts cover a file ending in its headers (40 bytes), in early content (1024), halfway, and
  // one byte short of whole.
  const std::string whole = ReadBytes(kModule);
  const kola_test::TempFolder folder("kola-cut");
  for (const size_t length : {size_t{40}, size_t{1024}, whole.size() / 2, whole.size() - 1}) {
    SCOPED_TRACE(length);
    const std::string cut = folder.File("cut-" + std::to_string(length) + ".so");
    // Only the first `length` bytes of the module are written to the cut copy.
    std::ofstream(cut, std::ios::binary).write(whole.data(), static_cast<std::streamsize>(length));
    SetLastError(0);
    EXPECT_EQ(LoadLibraryA(cut.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_BAD_EXE_FORMAT);
    // The loader's message names the cut file.
    EXPECT_NE(kola::LastLoaderMessage().find("cut-"), std::string::npos) << kola::LastLoaderMessage();
    SetLastError(0);
    // The version-information reader refuses the cut file too, with the same error.
    EXPECT_EQ(GetFileVersionInfoSizeW(kola::AnsiToWide(cut).c_str(), nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_BAD_EXE_FORMAT);
  }
}

TEST_F(ModuleTest, GetProcAddressGivesOnlyTheModulesOwnExports) {
  const HMODULE module = LoadLibraryA(kModule);
  ASSERT_NE(module, nullptr);
  const auto answer = reinterpret_cast<int (*)()>(GetProcAddress(module, "KolaTestModuleAnswer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  // DllMain is one of the module's exports, so GetProcAddress finds it.
  EXPECT_NE(GetProcAddress(module, "DllMain"), nullptr);
  // malloc is reachable through the module's dependencies, but is not the module's.
  for (const char* name : {"NoSuchExport", "malloc", static_cast<const char*>(nullptr),
                           reinterpret_cast<const char*>(uintptr_t{1})}) {
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(module, name), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  }
  EXPECT_EQ(FreeLibrary(module), TRUE);
  SetLastError(0);
  // After the module is freed, its handle gives ERROR_MOD_NOT_FOUND instead of a stale address.
  EXPECT_EQ(GetProcAddress(module, "KolaTestModuleAnswer"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

// A global of the test program itself, used to find the program's own module by address.
int g_programData = 0;

TEST_F(ModuleTest, ModuleHandlesFromAddresses) {
  const HMODULE module = LoadLibraryA(kModule);
  ASSERT_NE(module, nullptr);
  // A null name stands for the program itself.
  const HMODULE program = GetModuleHandleW(nullptr);
  ASSERT_NE(program, nullptr);
  EXPECT_EQ(ModuleOfAddress(&g_programData), program);
  EXPECT_EQ(ModuleOfAddress(reinterpret_cast<const void*>(GetProcAddress(module, "DllMain"))), module);
  // Resource 207 is used only for its data address, to show that resource data also maps back to
  // its module.
  const HRSRC settings = FindResourceW(module, MAKEINTRESOURCEW(207), RT_RCDATA);
  const auto* data = static_cast<const uint8_t*>(LockResource(LoadResource(module, settings)));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(ModuleOfAddress(data + 3), module);  // resources live in their module's image
  const HMODULE platform = ModuleOfAddress(reinterpret_cast<const void*>(&FindResourceW));
  EXPECT_NE(platform, nullptr);
  EXPECT_NE(platform, module);
  EXPECT_NE(platform, program);

  // A heap address belongs to no module. `found` starts as the program handle to show that a
  // failed lookup sets it to null.
  const auto heap = std::make_unique<int>(0);
  HMODULE found = program;
  SetLastError(0);
  EXPECT_EQ(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(heap.get()), &found),
            FALSE);
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  // A null out-pointer is refused with ERROR_INVALID_PARAMETER even though the address is valid.
  EXPECT_EQ(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(data), nullptr),
            FALSE);
  EXPECT_EQ(GetLastError(), kInvalidParameter);
  // The flag value 0x100 is not accepted, and the call fails with ERROR_INVALID_PARAMETER.
  EXPECT_EQ(GetModuleHandleExW(0x100, nullptr, &found), FALSE);
  EXPECT_EQ(GetLastError(), kInvalidParameter);
  EXPECT_EQ(FreeLibrary(module), TRUE);
}

TEST_F(ModuleTest, ModuleFileNamesAreAbsoluteWhateverTheModuleWasLoadedAs) {
  const fs::path path(kModule);
  const fs::path before = fs::current_path();
  // The module is loaded by a relative "./" name. The working folder is then moved to "/", so only
  // a name made absolute at load time still points to the file.
  fs::current_path(path.parent_path());
  const HMODULE module = LoadLibraryA(("./" + path.filename().string()).c_str());
  fs::current_path("/");
  ASSERT_NE(module, nullptr);

  OLECHAR buffer[4096];
  const DWORD length = GetModuleFileNameW(module, buffer, 4096);
  ASSERT_GT(length, 0u);
  const fs::path named(kola::WideToAnsi(Text(buffer, length)));
  EXPECT_TRUE(named.is_absolute()) << named;
  EXPECT_TRUE(fs::equivalent(named, path)) << named;

  // Too small a buffer: cut to size - 1 characters and a zero, and `size` returned.
  OLECHAR small[6] = {u'x', u'x', u'x', u'x', u'x', u'x'};
  SetLastError(0);
  // With room for 5 units, 4 characters and a zero are written and the size, 5, is returned.
  // small[5] keeps its 'x', so nothing was written past the given size.
  EXPECT_EQ(GetModuleFileNameW(module, small, 5), 5u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER_CODE);
  EXPECT_EQ(Text(small, 5), Text(buffer, 4) + u'\0');
  EXPECT_EQ(small[5], u'x');
  EXPECT_EQ(FreeLibrary(module), TRUE);
  fs::current_path(before);

  // A null handle and the program's handle both name the running executable, and the test compares
  // that file with /proc/self/exe.
  for (const HMODULE program : {static_cast<HMODULE>(nullptr), GetModuleHandleW(nullptr)}) {
    const DWORD n = GetModuleFileNameW(program, buffer, 4096);
    ASSERT_GT(n, 0u);
    EXPECT_TRUE(fs::equivalent(kola::WideToAnsi(Text(buffer, n)), "/proc/self/exe"));
  }
  const auto heap = std::make_unique<int>(0);
  SetLastError(0);
  // An address that is not a module handle gives 0 and ERROR_MOD_NOT_FOUND.
  EXPECT_EQ(GetModuleFileNameW(reinterpret_cast<HMODULE>(heap.get()), buffer, 4096), 0u);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  // `module` was freed above, so its name is no longer available.
  EXPECT_EQ(GetModuleFileNameW(module, buffer, 4096), 0u);  // unloaded
}

TEST(LastError, IsKeptPerThread) {
  // A new thread starts with a last error of 0, and its SetLastError(7) does not change this
  // thread's 5.
  SetLastError(5);
  std::thread other([] {
    EXPECT_EQ(GetLastError(), 0u);
    SetLastError(7);
  });
  other.join();
  EXPECT_EQ(GetLastError(), 5u);
}

// ---- resources ----

class ResourceTest : public ModuleTest {
 protected:
  // Each resource test starts with the module loaded. TearDown frees it so ModuleTest's check
  // passes for the next test.
  void SetUp() override {
    ModuleTest::SetUp();
    module_ = LoadLibraryA(kModule);
    ASSERT_NE(module_, nullptr) << kola::LastLoaderMessage();
  }
  void TearDown() override {
    if (module_) FreeLibrary(module_);
    ModuleTest::TearDown();
  }
  HMODULE module_ = nullptr;
};

// Names and types may be integer ids, "#" and decimal text, or text names matched ignoring case.
// "#10" finds the same type as RT_RCDATA, which is integer type 10.
TEST_F(ResourceTest, FoundByIdTextOrHashIdWithoutRegardToCase) {
  const std::string settings = SourceFile("settings.bin");
  const std::string camera = SourceFile("camera.txt");
  const std::string registry = SourceFile("module registry.rgs");
  struct Case {
    LPCWSTR name;
    LPCWSTR type;
    // Holds a reference to the expected bytes, read once before the table is built.
    const std::string& bytes;
  };
  const Case cases[] = {
      {MAKEINTRESOURCEW(207), RT_RCDATA, settings},
      {u"#207", u"#10", settings},
      {u"camera", u"TEMPLATE", camera},
      {u"CAMERA", u"template", camera},
      {u"Camera", u"TeMpLaTe", camera},
      {MAKEINTRESOURCEW(101), u"REGISTRY", registry},  // written 0x65 in the script
      {u"#101", u"registry", registry},
  };
  for (const Case& c : cases) EXPECT_EQ(ResourceBytes(module_, c.name, c.type), c.bytes);
}

TEST_F(ResourceTest, BitmapsKeepTheirInfoHeaderAndPixelsOnly) {
  const std::string file = SourceFile("toolbar.bmp");
  // A BMP file begins with a 14-byte file header. The resource keeps only what follows: the info
  // header and the pixels.
  EXPECT_EQ(ResourceBytes(module_, MAKEINTRESOURCEW(209), RT_BITMAP), file.substr(14));
  // The 32-bit one had six bytes between its header and its pixels; a packed DIB has none.
  const std::string gapped = SourceFile("toolbar32.bmp");
  const std::string packed = ResourceBytes(module_, MAKEINTRESOURCEW(210), RT_BITMAP);
  // A 40-byte info header followed by the 16 bytes of pixels taken from the end of the file; the
  // six-byte gap is dropped.
  ASSERT_EQ(packed.size(), 40u + 16u);
  EXPECT_EQ(packed.substr(0, 40), gapped.substr(14, 40));
  EXPECT_EQ(packed.substr(40), gapped.substr(gapped.size() - 16));
}

TEST_F(ResourceTest, TheProgramAndTheModuleKeepTheirOwn) {
  // The test program has its own resource 207 built from program.bin. A null handle or the
  // program's handle must find that one, not the module's.
  const std::string program = ReadBytes(fs::path(KOLA_TESTMODULE_SOURCE).parent_path() / "program.bin");
  EXPECT_EQ(ResourceBytes(nullptr, MAKEINTRESOURCEW(207), RT_RCDATA), program);
  EXPECT_EQ(ResourceBytes(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(207), RT_RCDATA), program);
  EXPECT_EQ(ResourceBytes(module_, MAKEINTRESOURCEW(207), RT_RCDATA), SourceFile("settings.bin"));
  EXPECT_EQ(LoadedString(nullptr, 100), u"the test program");
  EXPECT_EQ(LoadedString(module_, 100), u"kolaBridge test module");
  // The program has no string 15, so the result is empty.
  EXPECT_EQ(LoadedString(nullptr, 15), u"");
}

TEST_F(ResourceTest, WhatIsNotThereSaysWhichPartIsMissing) {
  const HMODULE platform = ModuleOfAddress(reinterpret_cast<const void*>(&FindResourceW));
  struct Case {
    HMODULE module;
    LPCWSTR name;
    LPCWSTR type;
    DWORD error;
  };
  // The error says which part is missing. A missing name gives ERROR_RESOURCE_NAME_NOT_FOUND. "#"
  // with no digits, "#20x" and "#70000" (above 65535) are not valid ids, so they too give
  // ERROR_RESOURCE_NAME_NOT_FOUND. A missing type gives ERROR_RESOURCE_TYPE_NOT_FOUND, and the
  // platform library, which has no resources to search, gives ERROR_RESOURCE_DATA_NOT_FOUND.
  const Case cases[] = {
      {module_, MAKEINTRESOURCEW(999), RT_RCDATA, ERROR_RESOURCE_NAME_NOT_FOUND},
      {module_, u"#", RT_RCDATA, ERROR_RESOURCE_NAME_NOT_FOUND},
      {module_, u"#20x", RT_RCDATA, ERROR_RESOURCE_NAME_NOT_FOUND},
      {module_, u"#70000", RT_RCDATA, ERROR_RESOURCE_NAME_NOT_FOUND},
      {module_, u"Camer", u"TEMPLATE", ERROR_RESOURCE_NAME_NOT_FOUND},
      {module_, MAKEINTRESOURCEW(207), u"RCDATA", ERROR_RESOURCE_TYPE_NOT_FOUND},  // a text, not RT_RCDATA
      {module_, MAKEINTRESOURCEW(1), RT_MANIFEST, ERROR_RESOURCE_TYPE_NOT_FOUND},
      {platform, MAKEINTRESOURCEW(1), RT_VERSION, ERROR_RESOURCE_DATA_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_EQ(FindResourceW(c.module, c.name, c.type), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
  int notAResource = 0;
  // An address that is not a resource handle: LoadResource and SizeofResource refuse it and a null
  // handle.
  const auto bogus = reinterpret_cast<HRSRC>(&notAResource);
  EXPECT_EQ(LoadResource(module_, bogus), nullptr);
  EXPECT_EQ(LoadResource(module_, nullptr), nullptr);
  EXPECT_EQ(SizeofResource(module_, bogus), 0u);
  // The last error is the one left by the SizeofResource call just above.
  EXPECT_EQ(GetLastError(), kInvalidHandle);
}

TEST_F(ModuleTest, AnUnloadedModulesResourcesAreGone) {
  const HMODULE module = LoadLibraryA(kModule);
  ASSERT_NE(module, nullptr);
  const HRSRC kept = FindResourceW(module, MAKEINTRESOURCEW(207), RT_RCDATA);
  ASSERT_NE(kept, nullptr);
  ASSERT_EQ(FreeLibrary(module), TRUE);
  // A resource handle taken before the module was freed can no longer be loaded or sized.
  EXPECT_EQ(LoadResource(module, kept), nullptr);
  EXPECT_EQ(SizeofResource(module, kept), 0u);
  SetLastError(0);
  EXPECT_EQ(FindResourceW(module, MAKEINTRESOURCEW(207), RT_RCDATA), nullptr);
  // Searching an unloaded module's handle reports that there is no resource data.
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_DATA_NOT_FOUND);
}

// Strings are stored sixteen to a block, and id n sits in block n / 16 + 1 at position n % 16. So
// ids 0 to 15 fill block 1, 15 is its last and 16 opens block 2, and 131 falls in block 9.
TEST_F(ResourceTest, LoadStringReadsSixteenStringsToABlock) {
  struct Case {
    UINT id;
    std::u16string text;  // empty: not there
  };
  // The high bits of 0x10064 lie outside a 16-bit string id, so it is not taken as id 100.
  const Case cases[] = {
      {100, u"kolaBridge test module"},
      {15, u"last of block 1"},
      {16, u"first of block 2"},
      {101, u"Gr\u00FC\u00DFe, \"quoted\"\ttab # not a comment"},
      {131, u"block 9"},
      {132, u""},  // given empty
      {102, u""},  // its block is there, it is not
      {14, u""},
      {4000, u""},
      {0x10064, u""},  // 100 in the bits a string id does not have
  };
  for (const Case& c : cases) {
    // The buffer starts with 'x' followed by zeros, so the check on buffer[length] shows that the
    // zero is written even for a missing string.
    OLECHAR buffer[128] = {u'x'};
    const int length = LoadStringW(module_, c.id, buffer, 128);
    EXPECT_EQ(Text(buffer, static_cast<size_t>(length)), c.text) << c.id;
    EXPECT_EQ(buffer[length], 0) << c.id;
  }

  OLECHAR small[5];
  // With 5 units of room the text is cut to 4 characters plus a zero, and 4 is returned. With 1
  // unit only the zero is written and 0 is returned.
  EXPECT_EQ(LoadStringW(module_, 100, small, 5), 4);
  EXPECT_EQ(Text(small, 5), std::u16string(u"kola\0", 5));
  EXPECT_EQ(LoadStringW(module_, 100, small, 1), 0);
  EXPECT_EQ(small[0], 0);
  // With no room at all, the string itself: not zero-terminated, its length returned.
  const OLECHAR* direct = nullptr;
  // With a size of 0 the buffer argument receives a pointer to the string inside the module image.
  // The string is not zero-terminated, and its length, 16, is returned.
  EXPECT_EQ(LoadStringW(module_, 16, reinterpret_cast<LPWSTR>(&direct), 0), 16);
  ASSERT_NE(direct, nullptr);
  EXPECT_EQ(Text(direct, 16), u"first of block 2");
  EXPECT_EQ(ModuleOfAddress(direct), module_);
  // A null buffer with a non-zero size gives 0.
  EXPECT_EQ(LoadStringW(module_, 100, nullptr, 10), 0);
}

// ---- version information ----

std::vector<uint8_t> VersionBlock(const std::u16string& path) {
  // The handle starts at 7 so the test shows the call sets it to 0.
  DWORD handle = 7;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
  EXPECT_EQ(handle, 0u);
  std::vector<uint8_t> block(size);
  // A size of 0 means the file has no readable version information, and the function then returns
  // an empty vector.
  if (size == 0 || !GetFileVersionInfoW(path.c_str(), 0, size, block.data())) return {};
  return block;
}

std::u16string QueryText(const std::vector<uint8_t>& block, LPCWSTR path) {
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), path, &value, &length) || length == 0) return u"<none>";
  return Text(static_cast<const OLECHAR*>(value), length - 1);
}

// Read through memcpy so any offset, aligned or not, is allowed.
uint16_t Word(const std::vector<uint8_t>& block, size_t at) {
  uint16_t value;
  std::memcpy(&value, block.data() + at, 2);
  return value;
}
void SetWord(std::vector<uint8_t>& block, size_t at, uint16_t value) { std::memcpy(block.data() + at, &value, 2); }

// The offset of the node whose key is `key`.
size_t NodeAt(const std::vector<uint8_t>& block, std::u16string_view key) {
  std::string bytes;
  for (char16_t c : key) bytes += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
  bytes += {'\0', '\0'};
  const std::string_view all(reinterpret_cast<const char*>(block.data()), block.size());
  const size_t at = all.find(bytes);
  EXPECT_NE(at, std::string_view::npos);
  return at == std::string_view::npos ? 0 : at - 6;
}

TEST_F(ModuleTest, VersionInformationOfTheModuleFile) {
  // Read without running DllMain: a refusing DllMain does not matter, and nothing stays.
  setenv("KOLA_TESTMODULE_REFUSE", "1", 1);
  const std::vector<uint8_t> block = VersionBlock(kModuleWide);
  ASSERT_FALSE(block.empty()) << GetLastError();
  EXPECT_EQ(ModuleLog(), "load unload load unload");  // once for the size, once for the block
  EXPECT_FALSE(LoaderHasModule());

  // The layout: the root's length is the whole block, its value the fixed part at 40.
  EXPECT_EQ(Word(block, 0), block.size());
  EXPECT_EQ(Word(block, 2), sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(Word(block, 4), 0);
  EXPECT_EQ(Text(reinterpret_cast<const OLECHAR*>(block.data() + 6), 16), std::u16string(u"VS_VERSION_INFO\0", 16));

  void* value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", &value, &length));
  EXPECT_EQ(static_cast<uint8_t*>(value), block.data() + 40);
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed->dwStrucVersion, 0x00010000u);
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010002u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00030004u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00050006u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0x00070008u);
  EXPECT_EQ(fixed->dwFileFlagsMask, 0x3Fu);
  EXPECT_EQ(fixed->dwFileOS, 0x00040004u);
  EXPECT_EQ(fixed->dwFileType, 2u);

  // Translation holds two 16-bit values. Written together in hex they give the "040904e4" key used
  // in the StringFileInfo paths.
  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", &value, &length));
  ASSERT_EQ(length, 4u);
  const auto* translation = static_cast<const uint16_t*>(value);
  EXPECT_EQ(translation[0], 0x0409);
  EXPECT_EQ(translation[1], 0x04E4);

  EXPECT_EQ(QueryText(block, u"\\StringFileInfo\\040904e4\\InternalName"), u"kolaTestModule.dll");
  // Keys match regardless of case, the hex key included.
  EXPECT_EQ(QueryText(block, u"\\stringfileinfo\\040904E4\\INTERNALNAME"), u"kolaTestModule.dll");
  EXPECT_EQ(QueryText(block, u"\\StringFileInfo\\040904e4\\FileDescription"),
            u"Resources, DllMain and exports for the module tests");
  EXPECT_EQ(QueryText(block, u"\\StringFileInfo\\040904e4\\ProductVersion"), u"5.6.7.8");
  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\StringFileInfo\\040904e4\\CompanyName", &value, &length));
  // A text's length counts characters, not bytes, so 5 means four characters and the zero. The
  // node's own value-length word is also 5, and its type word is 1, marking a text.
  EXPECT_EQ(length, 5u);  // characters, with the zero
  const size_t node = NodeAt(block, u"CompanyName");
  EXPECT_EQ(Word(block, node + 2), 5);
  EXPECT_EQ(Word(block, node + 4), 1);
  EXPECT_EQ(QueryText(block, u"\\StringFileInfo\\040904e4\\Comments"), u"<none>");
  EXPECT_EQ(QueryText(block, u"\\StringFileInfo\\04070000\\InternalName"), u"<none>");
}

TEST_F(ModuleTest, VersionInformationOfALoadedModuleLeavesItLoaded) {
  const HMODULE module = LoadLibraryA(kModule);
  ASSERT_NE(module, nullptr);
  // Reading from a module that is already loaded takes no extra load or unload, so the log stays
  // "load attach".
  EXPECT_FALSE(VersionBlock(kModuleWide).empty());
  EXPECT_EQ(ModuleLog(), "load attach");
  EXPECT_TRUE(LoaderHasModule());
  EXPECT_EQ(FreeLibrary(module), TRUE);
  EXPECT_FALSE(LoaderHasModule());
}

TEST(VersionInformation, FilesWithoutItSayWhy) {
  OLECHAR platformPath[4096];
  const HMODULE platform = ModuleOfAddress(reinterpret_cast<const void*>(&FindResourceW));
  const DWORD length = GetModuleFileNameW(platform, platformPath, 4096);
  ASSERT_GT(length, 0u);
  struct Case {
    std::u16string path;
    DWORD error;
  };
  // A missing file and an empty path give ERROR_FILE_NOT_FOUND, and a non-library file gives
  // ERROR_BAD_EXE_FORMAT. The platform library has no version resource, which gives
  // ERROR_RESOURCE_DATA_NOT_FOUND. In every case the handle is set to 0.
  const Case cases[] = {
      {u"/nonexistent/libkola_none.so", kFileNotFound},
      {u"", kFileNotFound},
      {kola::AnsiToWide(KOLA_TESTMODULE_SOURCE "/settings.bin"), ERROR_BAD_EXE_FORMAT},
      {Text(platformPath, length), ERROR_RESOURCE_DATA_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    DWORD handle = 7;
    EXPECT_EQ(GetFileVersionInfoSizeW(c.path.c_str(), &handle), 0u);
    EXPECT_EQ(GetLastError(), c.error) << kola::WideToAnsi(c.path);
    EXPECT_EQ(handle, 0u);
  }
  // A null path gives 0 as well.
  EXPECT_EQ(GetFileVersionInfoSizeW(nullptr, nullptr), 0u);
  const DWORD size = GetFileVersionInfoSizeW(kModuleWide.c_str(), nullptr);
  // One byte short of the needed size: GetFileVersionInfoW returns FALSE with
  // ERROR_INSUFFICIENT_BUFFER_CODE.
  std::vector<uint8_t> small(size - 1);
  SetLastError(0);
  EXPECT_EQ(GetFileVersionInfoW(kModuleWide.c_str(), 0, size - 1, small.data()), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER_CODE);
}

// One query of each kind: the fixed part, a binary value and two texts.
const LPCWSTR kQueries[] = {u"\\", u"\\VarFileInfo\\Translation", u"\\StringFileInfo\\040904e4\\InternalName",
                            u"\\StringFileInfo\\040904e4\\CompanyName"};

// Every answer must lie inside the block's first `size` bytes.
void ExpectInside(const std::vector<uint8_t>& block, const std::string& label) {
  for (LPCWSTR query : kQueries) {
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), query, &value, &length)) {
      EXPECT_EQ(value, nullptr);
      continue;
    }
    const auto* at = static_cast<const uint8_t*>(value);
    // Queries under StringFileInfo (second character 'S') return text lengths in 16-bit
    // characters, so they are doubled to get bytes; CompanyName's 5 becomes 10 bytes. The fixed
    // part and Translation already report bytes.
    const size_t bytes = query[1] == u'S' ? size_t{length} * 2 : length;
    EXPECT_TRUE(at >= block.data() && at + bytes <= block.data() + block.size()) << label;
  }
}

TEST_F(ModuleTest, VerQueryValueReadsNothingPastADamagedBlock) {
  const std::vector<uint8_t> good = VersionBlock(kModuleWide);
  ASSERT_GT(good.size(), 100u);

  // Cut at every length, the root saying so: answers lie inside, or there are none. The
  // translation comes last, so no cut block has it; none shorter than the fixed part has it.
  for (size_t size = 0; size < good.size(); ++size) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<ptrdiff_t>(size));
    cut.resize(std::max<size_t>(size, 2));  // the root's length is read even when it says 0 or 1
    // The root's length is set to the cut size, so each block claims only the bytes it really has.
    SetWord(cut, 0, static_cast<uint16_t>(size));
    ExpectInside(cut, "cut at " + std::to_string(size));
    void* value = nullptr;
    UINT length = 0;
    EXPECT_FALSE(VerQueryValueW(cut.data(), u"\\VarFileInfo\\Translation", &value, &length)) << size;
    // The fixed part ends at 40 + sizeof(VS_FIXEDFILEINFO) = 92 bytes, so any shorter block cannot
    // return it.
    if (size < 40 + sizeof(VS_FIXEDFILEINFO)) {
      EXPECT_FALSE(VerQueryValueW(cut.data(), u"\\", &value, &length)) << size;
    }
  }

  struct Case {
    const char* what;
    LPCWSTR broken;  // the query this damage must fail
    void (*damage)(std::vector<uint8_t>&);
  };
  // Each damage is applied to a fresh copy of the good block, and each one must make its own query
  // fail. "Key without its zero": a node length of 6 + 8 leaves 8 bytes, four characters, for a
  // 12-character key. The fixed-part case sets the root's value length to 20, less than the fixed
  // part needs.
  const Case cases[] = {
      {"fixed part's signature", u"\\", [](std::vector<uint8_t>& b) { b[40] ^= 0xFF; }},
      {"root's key", u"\\StringFileInfo\\040904e4\\InternalName", [](std::vector<uint8_t>& b) { b[6] = 'X'; }},
      {"a node of length zero", u"\\StringFileInfo\\040904e4\\InternalName",
       [](std::vector<uint8_t>& b) { SetWord(b, NodeAt(b, u"StringFileInfo"), 0); }},
      {"a node longer than its parent", u"\\StringFileInfo\\040904e4\\InternalName",
       [](std::vector<uint8_t>& b) { SetWord(b, NodeAt(b, u"040904e4"), 0xFFF0); }},
      {"a key without its zero inside its node", u"\\StringFileInfo\\040904e4\\InternalName",
       [](std::vector<uint8_t>& b) { SetWord(b, NodeAt(b, u"InternalName"), 6 + 8); }},
      {"a text without its zero", u"\\StringFileInfo\\040904e4\\InternalName",
       [](std::vector<uint8_t>& b) {
         const size_t node = NodeAt(b, u"InternalName");
         // The value starts after the 6-byte header and the 26-byte key ("InternalName" is 12
         // characters plus a zero), rounded up to a multiple of 4. A node at 100 gives (100 + 35)
         // / 4 * 4 = 132. The text's last character, its zero, is then overwritten with 'x'.
         const size_t value = (node + 6 + 26 + 3) / 4 * 4;
         SetWord(b, value + size_t{Word(b, node + 2) - 1u} * 2, u'x');
       }},
      {"a value longer than its node", u"\\StringFileInfo\\040904e4\\InternalName",
       [](std::vector<uint8_t>& b) { SetWord(b, NodeAt(b, u"InternalName") + 2, 200); }},
      {"an unknown node type", u"\\StringFileInfo\\040904e4\\InternalName",
       [](std::vector<uint8_t>& b) { SetWord(b, NodeAt(b, u"InternalName") + 4, 7); }},
      {"a binary value longer than its node", u"\\VarFileInfo\\Translation",
       [](std::vector<uint8_t>& b) { SetWord(b, NodeAt(b, u"Translation") + 2, 200); }},
      {"a fixed part cut short", u"\\", [](std::vector<uint8_t>& b) { SetWord(b, 2, 20); }},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> block = good;
    c.damage(block);
    void* value = nullptr;
    UINT length = 0;
    EXPECT_FALSE(VerQueryValueW(block.data(), c.broken, &value, &length)) << c.what;
    // A failed query leaves `value` null.
    EXPECT_EQ(value, nullptr) << c.what;
    // The other queries may still succeed, but only with answers inside the damaged block.
    ExpectInside(block, c.what);
  }

  void* value = nullptr;
  UINT length = 0;
  // Each null argument alone makes the query fail.
  EXPECT_FALSE(VerQueryValueW(nullptr, u"\\", &value, &length));
  EXPECT_FALSE(VerQueryValueW(good.data(), nullptr, &value, &length));
  EXPECT_FALSE(VerQueryValueW(good.data(), u"\\", nullptr, &length));
  EXPECT_FALSE(VerQueryValueW(good.data(), u"\\", &value, nullptr));
}

// ---- the resource compiler ----

class ResourceCompilerTest : public testing::Test {
 protected:
  // Writes the inputs the scripts name, next to them in the temp folder. eight.bmp changes byte
  // 28, the BMP info header's bit-count field, to 8. short.bmp lacks its last 5 bytes, and
  // text.bmp is long enough to be read as a header yet is not a bitmap. Each v_*.txt version file
  // holds one fault, except v_good.txt.
  void SetUp() override {
    const std::string bmp = SourceFile("toolbar.bmp");
    Write("good.bin", "bytes");
    Write("good.bmp", bmp);
    Write("short.bmp", bmp.substr(0, bmp.size() - 5));
    std::string eightBit = bmp;
    eightBit[28] = 8;
    Write("eight.bmp", eightBit);
    Write("text.bmp", "hello, not a bitmap at all, but long enough to hold a header of one............");
    Write("v_good.txt", "FileVersion = 1,0,0,1\nInternalName = \"x.dll\"\n");
    Write("v_equals.txt", "FileVersion 1,0,0,1\n");
    Write("v_number.txt", "FileVersion = 1,0,x,1\n");
    Write("v_three.txt", "FileVersion = 1,0,1\n");
    Write("v_big.txt", "FileVersion = 1,0,0,65536\n");
    Write("v_key.txt", "FileVersion = 1,0,0,1\n\nColour = 3\n");
    Write("v_language.txt", "# language\nFileVersion = 1,0,0,1\nLanguage = 0x10000\n");
    Write("v_none.txt", "InternalName = \"x.dll\"\n");
    Write("v_twice.txt", "FileVersion = 1,0,0,1\nfileversion = 1,0,0,2\n");
    Write("v_escape.txt", "FileVersion = 1,0,0,1\nInternalName = \"x\\y\"\n");
  }
  // Written in binary mode so the bytes reach the file exactly as given.
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }

  // status stays -1 when the spawn itself fails, and errors holds what the compiler wrote to
  // standard error.
  struct Run {
    int status = -1;
    std::string errors;
  };
  // Runs the compiler with its own path as argv[0]. Standard error (descriptor 2) is redirected to
  // errors.log, which is read and then removed. The status is the exit code, or 128 plus the
  // signal number if the process was killed.
  Run Compile(std::vector<std::string> args) {
    args.insert(args.begin(), KOLA_RC);
    std::vector<char*> argv;
    // argv needs non-const char pointers. They point into `args`, which lives until the spawn
    // returns.
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const std::string errors = (dir_ / "errors.log").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    Run run;
    // The child receives the test's own environment.
    if (posix_spawn(&pid, KOLA_RC, &actions, nullptr, argv.data(), environ) == 0) {
      int status = 0;
      waitpid(pid, &status, 0);
      run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    run.errors = ReadBytes(errors);
    fs::remove(errors);
    return run;
  }
  Run CompileScript(const std::string& script) {
    Write("case.krc", script);
    // Every script is built with GOOD defined as good.bin and output going to out.cpp in the temp
    // folder.
    return Compile({"-D", "GOOD=good.bin", "-o", (dir_ / "out.cpp").string(), (dir_ / "case.krc").string()});
  }
  // Everything in the folder but the inputs: what a run left behind.
  std::vector<std::string> Leftovers() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("out.cpp", 0) == 0) names.push_back(name);
    }
    return names;
  }

  // Each test gets its own temp folder.
  kola_test::TempFolder dir_{"kola-rc"};
};

TEST_F(ResourceCompilerTest, AGoodScriptIsWrittenWhole) {
  // The script covers ${GOOD} expansion, a quoted name, a quoted custom type with a hex id, a
  // trailing comment, a version file, and strings at ids 0 and 65535 with escapes.
  const Run run = CompileScript(
      "BINARY 1 ${GOOD}\n"
      "BITMAP \"Tool\" good.bmp\n"
      "\"My Type\" 0xFFFF \"good.bin\"  # a comment\n"
      "VERSIONINFO 1 v_good.txt\n"
      "STRING 0 \"zero\"\n"
      "STRING 65535 \"\\U0001F600 \\x41\\u00e9\"\n");
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(Leftovers(), std::vector<std::string>{"out.cpp"});
  const std::string source = ReadBytes(dir_ / "out.cpp");
  EXPECT_NE(source.find("kola::RegisterModuleResources(&kTable)"), std::string::npos);
  EXPECT_NE(source.find("kTable = {kEntries, 6}"), std::string::npos) << source;  // 4 and two string blocks

  // A depfile names the script and every file it read.
  const std::string depfile = (dir_ / "deps.d").string();
  // The joined form "-DGOOD=..." is accepted too, and --depfile writes the dependency file.
  const Run again = Compile({"--depfile", depfile, "-DGOOD=good.bin", "-o", (dir_ / "out.cpp").string(),
                             (dir_ / "case.krc").string()});
  EXPECT_EQ(again.status, 0) << again.errors;
  const std::string deps = ReadBytes(depfile);
  // The depfile lists the script and every input it read, the version file included.
  for (const char* name : {"case.krc", "good.bin", "good.bmp", "v_good.txt"}) {
    EXPECT_NE(deps.find((dir_ / name).string()), std::string::npos) << name << "\n" << deps;
  }
}

TEST_F(ResourceCompilerTest, BadScriptsFailNamingTheFileAndLineAndWriteNothing) {
  struct Case {
    const char* script;
    const char* where;  // "file:line:"
    const char* says;
  };
  // `where` is the "file:line:" prefix that must appear in the error output. Errors found while
  // reading a version file name that file and its own line, not the script's.
  const Case cases[] = {
      {"FOO 1 good.bin\n", "case.krc:1:", "unknown type 'FOO'"},
      {"# a comment\n\nBINARY 1 missing.bin\n", "case.krc:3:", "no such file"},
      {"BINARY 1 .\n", "case.krc:1:", "not a regular file"},
      {"BINARY 1 ${NOPE}\n", "case.krc:1:", "${NOPE} is not defined"},
      {"BINARY 1 ${GOOD\n", "case.krc:1:", "without its '}'"},
      {"BINARY 0 good.bin\n", "case.krc:1:", "bad id '0'"},
      {"BINARY 65536 good.bin\n", "case.krc:1:", "bad id"},
      {"BINARY 12x good.bin\n", "case.krc:1:", "bad id"},
      {"BINARY -1 good.bin\n", "case.krc:1:", "bad id"},
      {"BINARY \"#12\" good.bin\n", "case.krc:1:", "may not start with '#'"},
      {"BINARY \"\" good.bin\n", "case.krc:1:", "empty name"},
      {"STRING \"name\" \"text\"\n", "case.krc:1:", "bad id"},
      {"STRING 70000 \"text\"\n", "case.krc:1:", "bad id"},
      {"STRING 1 text\n", "case.krc:1:", "takes a quoted text"},
      {"STRING 1 \"a\\qb\"\n", "case.krc:1:", "bad escape '\\q'"},
      {"STRING 1 \"\\x4\"\n", "case.krc:1:", "bad escape '\\x'"},
      {"STRING 1 \"\\uD800\"\n", "case.krc:1:", "bad escape '\\u'"},
      {"STRING 1 \"\\U00110000\"\n", "case.krc:1:", "bad escape '\\U'"},
      {"STRING 1 \"open\n", "case.krc:1:", "not closed"},
      {"STRING 1 \"\xC3\x28\"\n", "case.krc:1:", "not valid UTF-8"},
      {"STRING 1 \"a\"b\n", "case.krc:1:", "followed by a space"},
      {"BINARY 1\n", "case.krc:1:", "expected three things"},
      {"BINARY 1 good.bin good.bin\n", "case.krc:1:", "expected three things"},
      {"RCDATA 1 good.bin\nRCDATA 1 good.bin\n", "case.krc:2:", "already given on line 1"},
      {"\"X\" \"a\" good.bin\n\"x\" \"A\" good.bin\n", "case.krc:2:", "already given on line 1"},
      {"STRING 5 \"a\"\nSTRING 5 \"b\"\n", "case.krc:2:", "already given on line 1"},
      {"BITMAP 1 eight.bmp\n", "case.krc:1:", "8-bit BMP"},
      {"BITMAP 1 text.bmp\n", "case.krc:1:", "not a BMP file"},
      {"BITMAP 1 short.bmp\n", "case.krc:1:", "cut short"},
      {"PNG 1 good.bin\n", "case.krc:1:", "not a PNG file"},
      {"VERSIONINFO 1 v_equals.txt\n", "v_equals.txt:1:", "expected: Key = value"},
      {"VERSIONINFO 1 v_number.txt\n", "v_number.txt:1:", "not a version"},
      {"VERSIONINFO 1 v_three.txt\n", "v_three.txt:1:", "not a version"},
      {"VERSIONINFO 1 v_big.txt\n", "v_big.txt:1:", "not a version"},
      {"VERSIONINFO 1 v_key.txt\n", "v_key.txt:3:", "unknown key 'Colour'"},
      {"VERSIONINFO 1 v_language.txt\n", "v_language.txt:3:", "not a number up to 65535"},
      {"VERSIONINFO 1 v_none.txt\n", "v_none.txt:", "no FileVersion"},
      {"VERSIONINFO 1 v_twice.txt\n", "v_twice.txt:2:", "given twice"},
      {"\n\nVERSIONINFO 1 v_escape.txt\n", "v_escape.txt:2:", "bad escape"},
  };
  for (const Case& c : cases) {
    const Run run = CompileScript(c.script);
    // Every bad script exits with status 1, names its place and cause, and leaves no out.cpp or
    // anything named after it.
    EXPECT_EQ(run.status, 1) << c.script;
    EXPECT_NE(run.errors.find(c.where), std::string::npos) << c.script << "\n" << run.errors;
    EXPECT_NE(run.errors.find(c.says), std::string::npos) << c.script << "\n" << run.errors;
    EXPECT_EQ(Leftovers(), std::vector<std::string>{}) << c.script;
  }
  // A version file's error also says which script line named it.
  EXPECT_NE(CompileScript("\n\nVERSIONINFO 1 v_escape.txt\n").errors.find("case.krc:3"), std::string::npos);
}

TEST_F(ResourceCompilerTest, BadCommandLinesFailAndWriteNothing) {
  Write("case.krc", "BINARY 1 good.bin\n");
  const std::string out = (dir_ / "out.cpp").string();
  const std::string script = (dir_ / "case.krc").string();
  // The cases are: no arguments; no -o; no script; two scripts; a -D without '='; a -D with a bad
  // name; an unknown option; a missing script; and an output folder that does not exist.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {script},
      {"-o", out},
      {"-o", out, script, script},
      {"-o", out, "-D", "NOEQUALS", script},
      {"-o", out, "-D", "BAD-NAME=x", script},
      {"--unknown", "-o", out, script},
      {"-o", out, (dir_ / "missing.krc").string()},
      {"-o", (dir_ / "no-such-folder" / "out.cpp").string(), script},
  };
  for (const auto& args : cases) {
    const Run run = Compile(args);
    // Each bad command line exits with 1, says something on standard error, and writes nothing.
    EXPECT_EQ(run.status, 1) << testing::PrintToString(args);
    EXPECT_NE(run.errors, "") << testing::PrintToString(args);
    EXPECT_EQ(Leftovers(), std::vector<std::string>{}) << testing::PrintToString(args);
  }
}

}  // namespace
