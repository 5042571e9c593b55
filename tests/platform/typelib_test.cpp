/*
 * Tests a type-library compiler and the COM type information it produces. The text description
 * kSample is compiled by CompileTypeLib into a byte image, loaded by LoadTypeLibFromMemory or
 * LoadTypeLib into an ITypeLib, and queried through ITypeLib and ITypeInfo. Other tests damage the
 * image byte by byte, load libraries from files and module resources, and register them in the
 * registry. TypeLibTest loads a fresh library for each test, and TempFolderTest and
 * TypeLibRegistryTest give each test its own folder. The helpers report a failed call with EXPECT
 * and still return, so callers ASSERT on what they get back before using it.
 */
#include "platform/com/typelib.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/base/alloc_fault.h"
#include "platform/com/ptr.h"
#include "platform/com/typelib_compile.h"
#include "platform/win/codepage.h"
#include "platform/win/module.h"
#include "tests/platform/registry_fixture.h"
#include "tests/support/temp_folder.h"

namespace {

using kola::ComBstr;
using kola::ComPtr;

// These ids must match the uuids written in kSample: the library, coclass Scripting, IScripting
// and ICommand. Command's own uuid ends in 1C32 and has no constant here. kIDispatch is the
// standard IDispatch IID, used where the built-in base interface is checked.
constexpr GUID kLibId = MakeGuid("{0F7C2B9A-3D1E-4A5B-8C6D-7E8F9A0B1C2D}");
constexpr GUID kScriptingClsid = MakeGuid("{0F7C2B9A-3D1E-4A5B-8C6D-7E8F9A0B1C30}");
constexpr IID kIScripting = MakeGuid("{0F7C2B9A-3D1E-4A5B-8C6D-7E8F9A0B1C31}");
constexpr IID kICommand = MakeGuid("{0F7C2B9A-3D1E-4A5B-8C6D-7E8F9A0B1C33}");
constexpr IID kIDispatch = MakeGuid("{00020400-0000-0000-C000-000000000046}");

// Types: 0 coclass Scripting, 1 dual IScripting, 2 coclass Command, 3 ICommand.
constexpr char kSample[] = R"(# every kind of item once
library Sample
  uuid {0F7C2B9A-3D1E-4A5B-8C6D-7E8F9A0B1C2D}
  version 1.0
  lcid 0x409
  helpstring "Sample library 1.0"
  importlib "stdole2.tlb"

coclass Scripting
  uuid {0F7C2B9A-3D1E-4A5B-8C6D-7E8F9A0B1C30}
  helpstring "Scripting class"
  flags noncreatable
  default IScripting

interface IScripting
  uuid 0F7C2B9A-3D1E-4A5B-8C6D-7E8F9A0B1C31
  helpstring "Scripting \"interface\""
  flags dual
  base IDispatch
  method Import
    id 3
    helpstring "Import a file"
    returns HRESULT
    param [in] BSTR object
    param [in] BSTR file
    param [in] INT use_settings
  method Count   # automatic id: the second of the interface's own methods
    param [out, retval] LONG* count
  method Done
    id auto
    param [in] VARIANT_BOOL flag
    param [in, out] VARIANT *value
    param [in] IDispatch* target

coclass Command
  uuid {0F7C2B9A-3D1E-4A5B-8C6D-7E8F9A0B1C32}
  default IUnknown

interface ICommand
  uuid {0F7C2B9A-3D1E-4A5B-8C6D-7E8F9A0B1C33}
  base IUnknown
  method SetFileName
    param [in] BSTR file_name
)";

// On failure the compiler's line and message go into the test output, and the returned image may
// be empty. Callers that need bytes check this themselves, as SameTextGivesTheSameImage does with
// ASSERT_FALSE(first.empty()).
std::vector<std::byte> Compile(std::string_view text) {
  std::vector<std::byte> image;
  kola::TypeLibError error;
  EXPECT_TRUE(kola::CompileTypeLib(text, image, error)) << "line " << error.line << ": " << error.message;
  return image;
}

// Returns a null ComPtr when loading fails, so TypeLibTest::SetUp asserts on the result before any
// test dereferences it.
ComPtr<ITypeLib> LoadImage(const std::vector<std::byte>& image) {
  ComPtr<ITypeLib> lib;
  EXPECT_EQ(kola::LoadTypeLibFromMemory(image, &lib), S_OK);
  return lib;
}

// Index is the type's position in the description, so 0 to 3 follow the order of kSample's types.
ComPtr<ITypeInfo> InfoAt(ITypeLib* lib, UINT index) {
  ComPtr<ITypeInfo> info;
  EXPECT_EQ(lib->GetTypeInfo(index, &info), S_OK);
  return info;
}

// With MEMBERID_NIL the type's own name comes back. With a member id, that member's name comes
// back. The other out pointers are null because every one of them is optional.
std::u16string NameOf(ITypeInfo* info, MEMBERID memid = MEMBERID_NIL) {
  ComBstr name;
  EXPECT_EQ(info->GetDocumentation(memid, &name, nullptr, nullptr, nullptr), S_OK);
  return std::u16string(name.View());
}

// A copy of a TYPEATTR, released at once.
TYPEATTR AttrOf(ITypeInfo* info) {
  TYPEATTR* attr = nullptr;
  EXPECT_EQ(info->GetTypeAttr(&attr), S_OK);
  const TYPEATTR copy = *attr;
  info->ReleaseTypeAttr(attr);
  return copy;
}

// The trunc flag matters when a smaller image replaces a larger one. Any leftover tail would be
// extra bytes, and one byte too many is refused as damage.
void WriteBytes(const std::filesystem::path& path, const std::vector<std::byte>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// LoadTypeLib and the registry comparisons take UTF-16 paths, so file system paths pass through
// the ANSI conversion here.
std::u16string Wide(const std::filesystem::path& path) { return kola::AnsiToWide(path.string()); }

// A fresh folder for files a test writes.
class TempFolderTest : public ::testing::Test {
 protected:
  // Each test gets a folder of its own, so files such as lib.tlb or sample.tlb never meet those of
  // another test.
  kola_test::TempFolder folder_{"kola-typelib"};
};

// ---- The compiler

TEST(TypeLibCompile, SameTextGivesTheSameImage) {
  // The tool test compares the tool's output with an in-process compile, and that comparison only
  // holds if compiling is deterministic.
  const auto first = Compile(kSample);
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(Compile(kSample), first);
}

// Each case gives the text, the line the error must name, and a part the message must contain. A
// substring is used so wording can grow around it.
struct BadDescription {
  const char* what;
  std::string text;
  uint32_t line;
  const char* message;  // a part of the message
};

// Three lines of a valid library head, so the cases' own lines start at 4.
const std::string kHead = "library L\nuuid {11111111-2222-3333-4444-555555555555}\nversion 1.0\n";
// These uuids differ from the library's, so cases that need a second type don't also trip "GUID
// used twice".
const std::string kUuid2 = "uuid {11111111-2222-3333-4444-555555555556}\n";
const std::string kUuid3 = "uuid {11111111-2222-3333-4444-555555555557}\n";

TEST(TypeLibCompile, RefusesMalformedDescriptionsNamingTheLine) {
  const BadDescription cases[] = {
      {"empty", "", 1, "no 'library'"},
      {"only comments", "# nothing\n\n", 3, "no 'library'"},
      {"not library first", "uuid {11111111-2222-3333-4444-555555555555}\n", 1, "begins with 'library"},
      {"library twice", kHead + "library M\n", 4, "'library' given twice"},
      {"library name", "library 9lives\n", 1, "not a name"},
      {"library without uuid", "library L\nversion 1.0\n", 1, "has no 'uuid'"},
      {"library without version", "library L\nuuid {11111111-2222-3333-4444-555555555555}\n", 1, "has no 'version'"},
      {"version without minor", "library L\nversion 1\n", 2, "not a version"},
      {"version too large", "library L\nversion 1.65536\n", 2, "not a version"},
      {"version in hex", "library L\nversion 0x1.0\n", 2, "not a version"},
      {"lcid not a number", kHead + "lcid english\n", 4, "not a locale id"},
      {"uuid twice", kHead + "uuid {11111111-2222-3333-4444-555555555556}\n", 4, "given twice (first on line 2)"},
      {"not a GUID", kHead + "interface I\nuuid {1111-2222}\n", 5, "not a GUID"},
      {"GUID used twice", kHead + "interface I\nuuid {11111111-2222-3333-4444-555555555555}\n", 5, "GUID used twice"},
      {"unknown statement", kHead + "frobnicate now\n", 4, "unknown statement 'frobnicate'"},
      {"unterminated text", kHead + "helpstring \"abc\n", 4, "unterminated text"},
      {"unknown escape", kHead + "helpstring \"a\\q\"\n", 4, "unknown escape"},
      {"control character", kHead + "helpstring \"a\x01\"\n", 4, "control character"},
      {"not UTF-8", kHead + "helpstring \"\xFF\"\n", 4, "not UTF-8"},
      {"text where a word belongs", kHead + "lcid \"1\"\n", 4, "takes a word"},
      {"two names", kHead + "coclass A B\n", 4, "takes one name"},
      {"type named IUnknown", kHead + "interface iunknown\n", 4, "built in"},
      {"type twice", kHead + "interface I\n" + kUuid2 + "base IUnknown\ncoclass i\n", 7, "defined twice (first on line 4)"},
      {"interface without uuid", kHead + "interface I\nbase IUnknown\n", 4, "'I' has no 'uuid'"},
      {"interface without base", kHead + "interface I\n" + kUuid2, 4, "has no 'base'"},
      {"base of our own", kHead + "interface I\n" + kUuid2 + "base J\n", 6, "IUnknown or IDispatch"},
      {"dual below IUnknown", kHead + "interface I\n" + kUuid2 + "flags dual\nbase IUnknown\n", 6, "derives from IDispatch"},
      {"unknown interface flag", kHead + "interface I\nflags noncreatable\n", 5, "not a flag here"},
      {"unknown coclass flag", kHead + "coclass C\nflags dual\n", 5, "not a flag here"},
      {"coclass without default", kHead + "coclass C\n" + kUuid2, 4, "has no 'default'"},
      {"default not defined", kHead + "coclass C\n" + kUuid2 + "default IMissing\n", 6, "no interface 'IMissing'"},
      {"default a coclass", kHead + "coclass C\n" + kUuid2 + "default D\ncoclass D\n" + kUuid3 + "default IUnknown\n", 6,
       "'D' is a coclass"},
      {"base in a coclass", kHead + "coclass C\nbase IUnknown\n", 5, "does not belong in a coclass"},
      {"library attribute after a type", kHead + "interface I\nimportlib \"x.tlb\"\n", 5, "does not belong in an interface"},
      {"method before a type", kHead + "method M\n", 4, "'method' belongs in an interface"},
      {"method in a coclass", kHead + "coclass C\nmethod M\n", 5, "'method' belongs in an interface"},
      {"interface attribute after methods", kHead + "interface I\nmethod M\nbase IUnknown\n", 6, "does not belong in a method"},
      {"method twice", kHead + "interface I\nmethod M\nmethod m\n", 6, "method 'm' defined twice"},
      {"ids collide", kHead + "interface I\n" + kUuid2 + "base IUnknown\nmethod A\nid 5\nmethod B\nid 5\n", 10,
       "already 'A'"},
      {"explicit id meets automatic", kHead + "interface I\n" + kUuid2 + "base IUnknown\nmethod A\nmethod B\nid 0x60010000\n",
       9, "already 'A'"},
      {"automatic id meets explicit", kHead + "interface I\n" + kUuid2 + "base IUnknown\nmethod A\nid 0x60010001\nmethod B\n",
       9, "already 'A'"},
      {"id -1", kHead + "interface I\nmethod M\nid -1\n", 6, "no member"},
      {"id not a number", kHead + "interface I\nmethod M\nid seven\n", 6, "not a member id"},
      {"id too large", kHead + "interface I\nmethod M\nid 0x100000000\n", 6, "not a member id"},
      {"return type", kHead + "interface I\nmethod M\nreturns LONG\n", 6, "return HRESULT"},
      {"param without directions", kHead + "interface I\nmethod M\nparam BSTR name\n", 6, "takes [directions]"},
      {"unterminated bracket", kHead + "interface I\nmethod M\nparam [in BSTR name\n", 6, "unterminated '['"},
      {"unknown direction", kHead + "interface I\nmethod M\nparam [inout] BSTR name\n", 6, "not a parameter direction"},
      {"direction twice", kHead + "interface I\nmethod M\nparam [in, in] BSTR name\n", 6, "given twice"},
      {"retval without out", kHead + "interface I\nmethod M\nparam [retval] BSTR* name\n", 6, "needs [in] or [out]"},
      {"retval with in", kHead + "interface I\nmethod M\nparam [in, out, retval] BSTR* name\n", 6, "needs [out] and no [in]"},
      {"unknown type", kHead + "interface I\nmethod M\nparam [in] short name\n", 6, "not a parameter type"},
      {"out by value", kHead + "interface I\nmethod M\nparam [out] BSTR name\n", 6, "written 'BSTR*'"},
      {"in by pointer", kHead + "interface I\nmethod M\nparam [in] BSTR* name\n", 6, "written 'BSTR'"},
      {"interface by value", kHead + "interface I\nmethod M\nparam [in] IUnknown name\n", 6, "written 'IUnknown*'"},
      {"no parameter name", kHead + "interface I\nmethod M\nparam [in] BSTR\n", 6, "needs a parameter name"},
      {"parameter twice", kHead + "interface I\nmethod M\nparam [in] BSTR a\nparam [in] INT A\n", 7, "named twice"},
      {"after retval", kHead + "interface I\nmethod M\nparam [out, retval] BSTR* a\nparam [in] INT b\n", 7, "must be the last"},
      {"param outside a method", kHead + "interface I\nparam [in] BSTR a\n", 5, "does not belong in an interface"},
      {"uuid in a method", kHead + "interface I\nmethod M\n" + kUuid2, 6, "does not belong in a method"},
  };
  // Every case must fail, name its line, and carry its message part.
  for (const BadDescription& c : cases) {
    SCOPED_TRACE(c.what);
    // The image starts with one byte so the test can show that a failed compile leaves the
    // caller's output exactly as it was.
    std::vector<std::byte> image{std::byte{1}};
    kola::TypeLibError error;
    EXPECT_FALSE(kola::CompileTypeLib(c.text, image, error));
    EXPECT_EQ(error.line, c.line) << error.message;
    EXPECT_NE(error.message.find(c.message), std::string::npos) << error.message;
    EXPECT_EQ(image, std::vector<std::byte>{std::byte{1}});  // untouched
  }
}

TEST(TypeLibCompile, RefusesMoreMethodsThanTheVtableFieldsHold) {
  std::string text = kHead + "interface I\n" + kUuid2 + "base IUnknown\n";
  for (int i = 0; i < 1025; ++i) text += "method M" + std::to_string(i) + "\n";
  std::vector<std::byte> image;
  kola::TypeLibError error;
  EXPECT_FALSE(kola::CompileTypeLib(text, image, error));
  EXPECT_EQ(error.line, 7u + 1024u);
  EXPECT_NE(error.message.find("too many methods"), std::string::npos);
}

// The tool: errors name the file and line, exit non-zero, and leave the output alone.
TEST_F(TempFolderTest, ToolWritesTheImageOrNothing) {
  const auto source = folder_ / "lib.txt";
  const auto output = folder_ / "lib.tlb";
  const auto log = folder_ / "log.txt";
  // The tool runs through the shell with each path in single quotes and stderr sent to the log.
  // The result is the exit code, or -1 if the tool did not exit normally, such as when a signal
  // killed it.
  auto run = [&] {
    const std::string command = std::string("'") + KOLA_MIDL + "' '" + source.string() + "' '" + output.string() +
                                "' 2>'" + log.string() + "'";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  // Reads a whole file as bytes. A missing file reads as an empty string, which the last check
  // relies on.
  auto read = [](const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };

  // A valid source must give exit code 0 and exactly the bytes the in-process compiler makes.
  std::ofstream(source) << kSample;
  ASSERT_EQ(run(), 0) << read(log);
  const auto image = Compile(kSample);
  EXPECT_EQ(read(output), std::string(reinterpret_cast<const char*>(image.data()), image.size()));

  std::ofstream(source) << kHead << "interface I\nbase IMissing\n";
  EXPECT_EQ(run(), 1);
  EXPECT_NE(read(log).find(source.string() + ":5: error:"), std::string::npos) << read(log);
  // A failed run leaves the earlier output byte for byte, and the loop below checks that no
  // temporary file is left beside it.
  EXPECT_EQ(read(output), std::string(reinterpret_cast<const char*>(image.data()), image.size()));
  for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
    EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
  }

  // With no earlier output, a failed run must create none.
  std::filesystem::remove(output);
  EXPECT_EQ(run(), 1);
  EXPECT_FALSE(std::filesystem::exists(output));
}

// ---- The loaded library

class TypeLibTest : public ::testing::Test {
 protected:
  // ASSERT in SetUp ends the test before its body runs, so the tests never call through a null
  // lib_.
  void SetUp() override {
    lib_ = LoadImage(Compile(kSample));
    ASSERT_TRUE(lib_);
  }
  // Each call fetches a new ITypeInfo from the fixture's library, so a test may hold several at
  // once.
  ComPtr<ITypeInfo> Info(UINT index) { return InfoAt(lib_.Get(), index); }
  ComPtr<ITypeLib> lib_;
};

// The library must carry the id, locale and version from kSample, the SYS_LINUX64 platform, and no
// library flags.
TEST_F(TypeLibTest, DescribesTheLibrary) {
  TLIBATTR* attr = nullptr;
  ASSERT_EQ(lib_->GetLibAttr(&attr), S_OK);
  EXPECT_EQ(attr->guid, kLibId);
  EXPECT_EQ(attr->lcid, 0x409u);
  EXPECT_EQ(attr->syskind, SYS_LINUX64);
  EXPECT_EQ(attr->wMajorVerNum, 1);
  EXPECT_EQ(attr->wMinorVerNum, 0);
  EXPECT_EQ(attr->wLibFlags, 0);
  lib_->ReleaseTLibAttr(attr);

  // kSample's four types come in order: coclass, interface, coclass, interface. Index 4 is one
  // past the end and must be refused by both calls.
  ASSERT_EQ(lib_->GetTypeInfoCount(), 4u);
  const TYPEKIND kinds[] = {TKIND_COCLASS, TKIND_INTERFACE, TKIND_COCLASS, TKIND_INTERFACE};
  for (UINT i = 0; i < 4; ++i) {
    TYPEKIND kind{};
    EXPECT_EQ(lib_->GetTypeInfoType(i, &kind), S_OK);
    EXPECT_EQ(kind, kinds[i]);
  }
  TYPEKIND kind{};
  EXPECT_EQ(lib_->GetTypeInfoType(4, &kind), TYPE_E_ELEMENTNOTFOUND);
  // A refused GetTypeInfo must also leave its out pointer null.
  ComPtr<ITypeInfo> none;
  EXPECT_EQ(lib_->GetTypeInfo(4, &none), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_FALSE(none);
}

// Index -1 asks for the library itself, and other indexes ask for its types. Command has no
// helpstring, so its doc is null.
TEST_F(TypeLibTest, DocumentationOfTheLibraryAndItsTypes) {
  struct Case {
    INT index;
    const char16_t* name;
    const char16_t* doc;  // null: none
  };
  const Case cases[] = {{-1, u"Sample", u"Sample library 1.0"},
                        {0, u"Scripting", u"Scripting class"},
                        {1, u"IScripting", u"Scripting \"interface\""},
                        {2, u"Command", nullptr}};
  for (const Case& c : cases) {
    ComBstr name;
    ComBstr doc;
    // Context and file start with values the call must overwrite with 0 and null, so a call that
    // skipped them would fail the checks.
    DWORD context = 7;
    BSTR file = SysAllocString(u"x");
    SysFreeString(file);  // the slot must be overwritten, never freed
    EXPECT_EQ(lib_->GetDocumentation(c.index, &name, &doc, &context, &file), S_OK);
    EXPECT_EQ(name.View(), c.name);
    if (c.doc) {
      EXPECT_EQ(doc.View(), c.doc);
    } else {
      EXPECT_TRUE(doc.IsNull());
    }
    EXPECT_EQ(context, 0u);
    EXPECT_EQ(file, nullptr);
  }
  // An index out of range fails and leaves the name null. This holds for -2 as well as one past
  // the end.
  ComBstr name;
  EXPECT_EQ(lib_->GetDocumentation(4, &name, nullptr, nullptr, nullptr), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_TRUE(name.IsNull());
  EXPECT_EQ(lib_->GetDocumentation(-2, nullptr, nullptr, nullptr, nullptr), TYPE_E_ELEMENTNOTFOUND);
  // Every out pointer is optional.
  EXPECT_EQ(lib_->GetDocumentation(-1, nullptr, nullptr, nullptr, nullptr), S_OK);
}

// Vtable sizes are counted in slots and compared in bytes. IScripting is dual below IDispatch, so
// it has 7 inherited slots plus 3 methods, 10 in all, or 80 bytes with 8-byte pointers. ICommand
// below IUnknown has 3 + 1. Scripting is marked noncreatable and gets no type flags, while Command
// is not and gets TYPEFLAG_FCANCREATE.
TEST_F(TypeLibTest, TypeAttributes) {
  struct Case {
    UINT index;
    TYPEKIND kind;
    WORD funcs;
    WORD implTypes;
    WORD vftSlots;
    WORD flags;
  };
  const Case cases[] = {
      {0, TKIND_COCLASS, 0, 1, 0, 0},
      {1, TKIND_INTERFACE, 3, 1, 7 + 3, TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE},
      {2, TKIND_COCLASS, 0, 1, 0, TYPEFLAG_FCANCREATE},
      {3, TKIND_INTERFACE, 1, 1, 3 + 1, 0},
  };
  // Every type must have no variables, exactly one implemented type, the library's locale 0x409,
  // and no constructor id.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    const TYPEATTR attr = AttrOf(Info(c.index).Get());
    EXPECT_EQ(attr.typekind, c.kind);
    EXPECT_EQ(attr.cFuncs, c.funcs);
    EXPECT_EQ(attr.cVars, 0);
    EXPECT_EQ(attr.cImplTypes, c.implTypes);
    EXPECT_EQ(attr.cbSizeVft, c.vftSlots * sizeof(void*));
    EXPECT_EQ(attr.wTypeFlags, c.flags);
    EXPECT_EQ(attr.lcid, 0x409u);
    EXPECT_EQ(attr.memidConstructor, MEMBERID_NIL);
  }
  EXPECT_EQ(AttrOf(Info(1).Get()).guid, kIScripting);
}

// Import has the explicit id 3 and takes the first slot after IDispatch's seven. Its three [in]
// parameters are passed by value with no pointer wrapper.
TEST_F(TypeLibTest, FunctionDescriptions) {
  const auto scripting = Info(1);
  FUNCDESC* desc = nullptr;
  ASSERT_EQ(scripting->GetFuncDesc(0, &desc), S_OK);
  EXPECT_EQ(desc->memid, 3);
  EXPECT_EQ(desc->funckind, FUNC_PUREVIRTUAL);
  EXPECT_EQ(desc->invkind, INVOKE_FUNC);
  EXPECT_EQ(desc->callconv, CC_STDCALL);
  EXPECT_EQ(desc->oVft, 7 * static_cast<int16_t>(sizeof(void*)));
  EXPECT_EQ(desc->elemdescFunc.tdesc.vt, VT_HRESULT);
  ASSERT_EQ(desc->cParams, 3);
  EXPECT_EQ(desc->cParamsOpt, 0);
  const VARTYPE importTypes[] = {VT_BSTR, VT_BSTR, VT_INT};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(desc->lprgelemdescParam[i].tdesc.vt, importTypes[i]);
    EXPECT_EQ(desc->lprgelemdescParam[i].paramdesc.wParamFlags, PARAMFLAG_FIN);
  }
  scripting->ReleaseFuncDesc(desc);

  // The automatic ids below IDispatch count from 0x60020000 by position.
  ASSERT_EQ(scripting->GetFuncDesc(1, &desc), S_OK);
  // Count's id comes from its position, 1, not from how many automatic ids were handed out. That
  // gives 0x60020001, although position 0 (Import) took 3. Its slot is the eighth.
  EXPECT_EQ(desc->memid, 0x60020001);
  EXPECT_EQ(desc->oVft, 8 * static_cast<int16_t>(sizeof(void*)));
  ASSERT_EQ(desc->cParams, 1);
  // [out, retval] LONG* shows as VT_PTR wrapping VT_I4, flagged both out and retval.
  const TYPEDESC& out = desc->lprgelemdescParam[0].tdesc;
  EXPECT_EQ(out.vt, VT_PTR);
  ASSERT_NE(out.lptdesc, nullptr);
  EXPECT_EQ(out.lptdesc->vt, VT_I4);
  EXPECT_EQ(desc->lprgelemdescParam[0].paramdesc.wParamFlags, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL);
  scripting->ReleaseFuncDesc(desc);

  // Done's parameters show the other mappings. VARIANT_BOOL becomes VT_BOOL, VARIANT* becomes
  // VT_PTR over VT_VARIANT, and IDispatch* becomes VT_DISPATCH with no pointer wrapper.
  ASSERT_EQ(scripting->GetFuncDesc(2, &desc), S_OK);
  EXPECT_EQ(desc->memid, 0x60020002);
  ASSERT_EQ(desc->cParams, 3);
  EXPECT_EQ(desc->lprgelemdescParam[0].tdesc.vt, VT_BOOL);
  EXPECT_EQ(desc->lprgelemdescParam[1].tdesc.vt, VT_PTR);
  EXPECT_EQ(desc->lprgelemdescParam[1].tdesc.lptdesc->vt, VT_VARIANT);
  EXPECT_EQ(desc->lprgelemdescParam[1].paramdesc.wParamFlags, PARAMFLAG_FIN | PARAMFLAG_FOUT);
  EXPECT_EQ(desc->lprgelemdescParam[2].tdesc.vt, VT_DISPATCH);
  scripting->ReleaseFuncDesc(desc);

  // Index 3 is past IScripting's three functions. The call must null the out pointer, and
  // ReleaseFuncDesc must accept that null.
  EXPECT_EQ(scripting->GetFuncDesc(3, &desc), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_EQ(desc, nullptr);
  scripting->ReleaseFuncDesc(nullptr);
}

// Below IUnknown, automatic ids count from 0x60010000 instead of 0x60020000. The first own slot is
// the fourth, after IUnknown's three.
TEST_F(TypeLibTest, FirstAutomaticIdBelowIUnknownIs60010000) {
  const auto command = Info(3);
  FUNCDESC* desc = nullptr;
  ASSERT_EQ(command->GetFuncDesc(0, &desc), S_OK);
  EXPECT_EQ(desc->memid, 0x60010000);
  EXPECT_EQ(desc->oVft, 3 * static_cast<int16_t>(sizeof(void*)));
  EXPECT_EQ(desc->cParams, 1);
  command->ReleaseFuncDesc(desc);
  EXPECT_EQ(NameOf(command.Get(), 0x60010000), u"SetFileName");
}

// The first name is looked up as a member, and the rest as that member's parameters, whose ids are
// their positions. For Import these are object 0, file 1 and use_settings 2. When a name is
// unknown, every other name is still resolved. "count" twice is the method and then its parameter
// named count. A type's name is no member.
TEST_F(TypeLibTest, IdsOfNamesIgnoreCase) {
  struct Case {
    const char* what;
    std::vector<std::u16string> names;
    HRESULT result;
    std::vector<MEMBERID> ids;
  };
  const Case cases[] = {
      {"member", {u"Import"}, S_OK, {3}},
      {"member and parameters", {u"import", u"FILE", u"use_settings", u"object"}, S_OK, {3, 1, 2, 0}},
      {"automatic id", {u"count", u"count"}, S_OK, {0x60020001, 0}},
      {"unknown member", {u"Missing", u"file"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN, DISPID_UNKNOWN}},
      {"unknown parameter", {u"Import", u"nope", u"file"}, DISP_E_UNKNOWNNAME, {3, DISPID_UNKNOWN, 1}},
      {"a parameter of another method", {u"Import", u"flag"}, DISP_E_UNKNOWNNAME, {3, DISPID_UNKNOWN}},
      {"a type name is no member", {u"IScripting"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN}},
  };
  const auto scripting = Info(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The names are copied because GetIDsOfNames takes non-const LPOLESTR and c.names is const.
    std::vector<std::u16string> names = c.names;
    std::vector<LPOLESTR> pointers;
    for (auto& n : names) pointers.push_back(n.data());
    // Every id starts as 12345, so any slot the call leaves unwritten shows up in the comparison.
    std::vector<MEMBERID> ids(names.size(), 12345);
    EXPECT_EQ(scripting->GetIDsOfNames(pointers.data(), static_cast<UINT>(pointers.size()), ids.data()), c.result);
    EXPECT_EQ(ids, c.ids);
  }
  // A null name array with a count of 1 is refused as an invalid argument.
  MEMBERID id = 0;
  EXPECT_EQ(scripting->GetIDsOfNames(nullptr, 1, &id), E_INVALIDARG);
}

// GetNames returns the member's name followed by its parameters, four in all for Import. Count
// starts at 99 so the call must set it.
TEST_F(TypeLibTest, NamesOfAMemberAndItsParameters) {
  const auto scripting = Info(1);
  BSTR names[5] = {};
  UINT count = 99;
  ASSERT_EQ(scripting->GetNames(3, names, 5, &count), S_OK);
  ASSERT_EQ(count, 4u);
  const char16_t* expected[] = {u"Import", u"object", u"file", u"use_settings"};
  for (UINT i = 0; i < count; ++i) {
    EXPECT_EQ(kola::BstrView(names[i]), expected[i]);
    SysFreeString(names[i]);
  }
  // Only as many as there is room for.
  ASSERT_EQ(scripting->GetNames(3, names, 2, &count), S_OK);
  EXPECT_EQ(count, 2u);
  SysFreeString(names[0]);
  SysFreeString(names[1]);

  // An unknown member id fails and sets the count to 0.
  EXPECT_EQ(scripting->GetNames(0x60020099, names, 5, &count), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_EQ(count, 0u);
}

// Import's helpstring comes back as its doc, while Count has none and its doc is null. An unknown
// id fails and leaves the name null.
TEST_F(TypeLibTest, DocumentationOfMembers) {
  const auto scripting = Info(1);
  ComBstr name;
  ComBstr doc;
  EXPECT_EQ(scripting->GetDocumentation(3, &name, &doc, nullptr, nullptr), S_OK);
  EXPECT_EQ(name.View(), u"Import");
  EXPECT_EQ(doc.View(), u"Import a file");
  // Resetting between calls means each call starts with empty strings. The IsNull checks then see
  // only what the next call wrote.
  name.Reset();
  doc.Reset();
  EXPECT_EQ(scripting->GetDocumentation(0x60020001, &name, &doc, nullptr, nullptr), S_OK);
  EXPECT_EQ(name.View(), u"Count");
  EXPECT_TRUE(doc.IsNull());
  name.Reset();
  EXPECT_EQ(scripting->GetDocumentation(42, &name, nullptr, nullptr, nullptr), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_TRUE(name.IsNull());
  EXPECT_EQ(NameOf(scripting.Get()), u"IScripting");
}

// A GUID finds a type of either kind: ICommand is an interface and Scripting is a coclass.
TEST_F(TypeLibTest, TypeInfoOfGuid) {
  ComPtr<ITypeInfo> info;
  ASSERT_EQ(lib_->GetTypeInfoOfGuid(kICommand, &info), S_OK);
  EXPECT_EQ(NameOf(info.Get()), u"ICommand");
  ComPtr<ITypeInfo> clsid;
  ASSERT_EQ(lib_->GetTypeInfoOfGuid(kScriptingClsid, &clsid), S_OK);
  EXPECT_EQ(NameOf(clsid.Get()), u"Scripting");

  // Neither the library's own id nor the built-in interfaces are types of the library.
  for (const GUID& absent : {kLibId, IID_IUnknown, kIDispatch}) {
    ComPtr<ITypeInfo> none;
    EXPECT_EQ(lib_->GetTypeInfoOfGuid(absent, &none), TYPE_E_ELEMENTNOTFOUND);
    EXPECT_FALSE(none);
  }
}

// Implemented type 0 of coclass Scripting is flagged default. It resolves to IScripting, whose
// containing library is the very lib_ object, at index 1. A coclass has only one implemented type,
// so index 1 is refused.
TEST_F(TypeLibTest, ImplementedTypesLeadToDefaultInterfacesAndBases) {
  // A coclass's default interface, in the same library.
  const auto scripting = Info(0);
  HREFTYPE ref = 0;
  ASSERT_EQ(scripting->GetRefTypeOfImplType(0, &ref), S_OK);
  INT flags = 0;
  EXPECT_EQ(scripting->GetImplTypeFlags(0, &flags), S_OK);
  EXPECT_EQ(flags, IMPLTYPEFLAG_FDEFAULT);
  ComPtr<ITypeInfo> iface;
  ASSERT_EQ(scripting->GetRefTypeInfo(ref, &iface), S_OK);
  EXPECT_EQ(NameOf(iface.Get()), u"IScripting");
  ComPtr<ITypeLib> container;
  UINT index = 99;
  ASSERT_EQ(iface->GetContainingTypeLib(&container, &index), S_OK);
  EXPECT_EQ(container.Get(), lib_.Get());
  EXPECT_EQ(index, 1u);
  EXPECT_EQ(scripting->GetRefTypeOfImplType(1, &ref), TYPE_E_ELEMENTNOTFOUND);

  // A dual interface's base is the built-in IDispatch, whose base is IUnknown.
  ASSERT_EQ(iface->GetRefTypeOfImplType(0, &ref), S_OK);
  EXPECT_EQ(iface->GetImplTypeFlags(0, &flags), S_OK);
  EXPECT_EQ(flags, 0);
  ComPtr<ITypeInfo> dispatch;
  ASSERT_EQ(iface->GetRefTypeInfo(ref, &dispatch), S_OK);
  EXPECT_EQ(NameOf(dispatch.Get()), u"IDispatch");
  // The built-in IDispatch has 7 slots and one base, IUnknown. IUnknown has 3 slots and no base,
  // and its containing library is named stdole.
  TYPEATTR attr = AttrOf(dispatch.Get());
  EXPECT_EQ(attr.guid, kIDispatch);
  EXPECT_EQ(attr.cbSizeVft, 7 * sizeof(void*));
  EXPECT_EQ(attr.cImplTypes, 1);
  ASSERT_EQ(dispatch->GetRefTypeOfImplType(0, &ref), S_OK);
  ComPtr<ITypeInfo> unknown;
  ASSERT_EQ(dispatch->GetRefTypeInfo(ref, &unknown), S_OK);
  attr = AttrOf(unknown.Get());
  EXPECT_EQ(attr.guid, IID_IUnknown);
  EXPECT_EQ(attr.cbSizeVft, 3 * sizeof(void*));
  EXPECT_EQ(attr.cImplTypes, 0);
  EXPECT_EQ(unknown->GetRefTypeOfImplType(0, &ref), TYPE_E_ELEMENTNOTFOUND);
  ComPtr<ITypeLib> standard;
  ASSERT_EQ(unknown->GetContainingTypeLib(&standard, nullptr), S_OK);
  ComBstr standardName;
  EXPECT_EQ(standard->GetDocumentation(-1, &standardName, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(standardName.View(), u"stdole");

  // A coclass whose default interface is IUnknown itself.
  ASSERT_EQ(Info(2)->GetRefTypeOfImplType(0, &ref), S_OK);
  ComPtr<ITypeInfo> plain;
  ASSERT_EQ(Info(2)->GetRefTypeInfo(ref, &plain), S_OK);
  EXPECT_EQ(NameOf(plain.Get()), u"IUnknown");

  // Neither value is a reference this interface holds, and a refused lookup leaves the out pointer
  // null. 0x80000001 does resolve from IScripting, as the allocation test expects.
  ComPtr<ITypeInfo> none;
  EXPECT_EQ(iface->GetRefTypeInfo(0x1234, &none), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_EQ(iface->GetRefTypeInfo(0x80000002u, &none), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_FALSE(none);
}

// When IsName finds a name, it rewrites the buffer with the stored spelling. When it doesn't, the
// buffer stays as given. Type, method and parameter names all count.
TEST_F(TypeLibTest, IsNameAndFindName) {
  struct Case {
    std::u16string name;
    bool found;
    const char16_t* spelling;
  };
  const Case cases[] = {{u"iscripting", true, u"IScripting"},
                        {u"SETFILENAME", true, u"SetFileName"},
                        {u"use_Settings", true, u"use_settings"},
                        {u"nothing", false, u"nothing"}};
  for (const Case& c : cases) {
    std::u16string buffer = c.name;
    // found starts as 7 so the call must write TRUE or FALSE.
    BOOL found = 7;
    EXPECT_EQ(lib_->IsName(buffer.data(), 0, &found), S_OK);
    EXPECT_EQ(found, c.found ? TRUE : FALSE) << kola::WideToAnsi(c.name);
    EXPECT_EQ(buffer, c.spelling);
  }

  // On input, found gives the room in infos and memids, and on output how many matches were
  // written. Each returned ITypeInfo carries a reference the test releases by hand.
  std::u16string name = u"import";
  ITypeInfo* infos[4] = {};
  MEMBERID memids[4] = {};
  USHORT found = 4;
  ASSERT_EQ(lib_->FindName(name.data(), 0, infos, memids, &found), S_OK);
  ASSERT_EQ(found, 1);
  EXPECT_EQ(NameOf(infos[0]), u"IScripting");
  EXPECT_EQ(memids[0], 3);
  infos[0]->Release();

  // A type name matches the type itself, so its member id is MEMBERID_NIL.
  name = u"command";
  found = 4;
  ASSERT_EQ(lib_->FindName(name.data(), 0, infos, memids, &found), S_OK);
  ASSERT_EQ(found, 1);
  EXPECT_EQ(memids[0], MEMBERID_NIL);
  infos[0]->Release();
}

// Each ITypeInfo holds its library. After the test lets go of the library, the info still answers
// and can hand it back with all four types.
TEST(TypeLibLifetime, ATypeInfoKeepsItsLibraryAlive) {
  ComPtr<ITypeLib> lib = LoadImage(Compile(kSample));
  ASSERT_TRUE(lib);
  ComPtr<ITypeInfo> info = InfoAt(lib.Get(), 1);
  lib.Reset();
  EXPECT_EQ(NameOf(info.Get(), 3), u"Import");
  ComPtr<ITypeLib> again;
  ASSERT_EQ(info->GetContainingTypeLib(&again, nullptr), S_OK);
  EXPECT_EQ(again->GetTypeInfoCount(), 4u);
  // The built-in interfaces outlive what led to them too.
  HREFTYPE ref = 0;
  ASSERT_EQ(info->GetRefTypeOfImplType(0, &ref), S_OK);
  ComPtr<ITypeInfo> dispatch;
  ASSERT_EQ(info->GetRefTypeInfo(ref, &dispatch), S_OK);
  info.Reset();
  again.Reset();
  EXPECT_EQ(NameOf(dispatch.Get()), u"IDispatch");
  EXPECT_EQ(dispatch->AddRef(), 2u);
  EXPECT_EQ(dispatch->Release(), 1u);
}

// Every call that allocates, with each of its allocations failing in turn: a clean
// E_OUTOFMEMORY with the outs null, nothing leaked (the sanitizer build checks), and success
// once there are enough allocations.
TEST(TypeLibLifetime, FailedAllocationsAreReportedAndLeakNothing) {
  // The library and info are made before any failure is armed, so only the call under test meets
  // the failing allocations.
  const auto image = Compile(kSample);
  const auto lib = LoadImage(image);
  const auto info = InfoAt(lib.Get(), 1);
  // A failed load must leave no library, and a successful one must return one.
  auto load = [&]() -> HRESULT {
    ComPtr<ITypeLib> loaded;
    const HRESULT hr = kola::LoadTypeLibFromMemory(image, &loaded);
    EXPECT_EQ(SUCCEEDED(hr), static_cast<bool>(loaded));
    return hr;
  };
  auto typeInfo = [&]() -> HRESULT {
    ComPtr<ITypeInfo> out;
    const HRESULT hr = lib->GetTypeInfo(1, &out);
    EXPECT_EQ(SUCCEEDED(hr), static_cast<bool>(out));
    return hr;
  };
  auto refInfo = [&]() -> HRESULT {
    ComPtr<ITypeInfo> out;
    // Takes IScripting's reference to its base, which the earlier tests show resolves.
    return info->GetRefTypeInfo(0x80000001u, &out);
  };
  // ReleaseFuncDesc is called whether or not the call succeeded, and it accepts null.
  auto funcDesc = [&]() -> HRESULT {
    FUNCDESC* desc = nullptr;
    const HRESULT hr = info->GetFuncDesc(0, &desc);
    EXPECT_EQ(SUCCEEDED(hr), desc != nullptr);
    info->ReleaseFuncDesc(desc);
    return hr;
  };
  auto typeAttr = [&]() -> HRESULT {
    TYPEATTR* attr = nullptr;
    const HRESULT hr = info->GetTypeAttr(&attr);
    info->ReleaseTypeAttr(attr);
    return hr;
  };
  // A failed GetNames must leave every slot of the array null, so there is nothing to free.
  auto names = [&]() -> HRESULT {
    BSTR out[4] = {};
    UINT count = 0;
    const HRESULT hr = info->GetNames(3, out, 4, &count);
    if (FAILED(hr)) {
      for (BSTR s : out) EXPECT_EQ(s, nullptr);
    }
    for (UINT i = 0; i < count; ++i) SysFreeString(out[i]);
    return hr;
  };
  // On failure both strings must stay null. SysFreeString is still called, so the test relies on
  // it accepting null.
  auto documentation = [&]() -> HRESULT {
    BSTR name = nullptr;
    BSTR doc = nullptr;
    const HRESULT hr = lib->GetDocumentation(-1, &name, &doc, nullptr, nullptr);
    if (FAILED(hr)) {
      EXPECT_EQ(name, nullptr);
      EXPECT_EQ(doc, nullptr);
    }
    SysFreeString(name);
    SysFreeString(doc);
    return hr;
  };
  const std::pair<const char*, std::function<HRESULT()>> calls[] = {
      {"LoadTypeLibFromMemory", load}, {"GetTypeInfo", typeInfo}, {"GetRefTypeInfo", refInfo},
      {"GetFuncDesc", funcDesc},       {"GetTypeAttr", typeAttr}, {"GetNames", names},
      {"GetDocumentation", documentation},
  };
  // For each call, allocation n fails on its nth try, for n from 1 to 19. The loop stops at the
  // first result other than E_OUTOFMEMORY, which must be S_OK. A call needing 20 or more
  // allocations would end on E_OUTOFMEMORY and fail here.
  for (const auto& [what, call] : calls) {
    SCOPED_TRACE(what);
    HRESULT hr = E_OUTOFMEMORY;
    for (uint32_t n = 1; n < 20 && hr == E_OUTOFMEMORY; ++n) {
      kola::ScopedAllocationFailure failure(n);
      hr = call();
    }
    EXPECT_EQ(hr, S_OK);
  }
}

// ---- Damaged images

// Uses everything a library offers, so a damaged image that loads is shown to be safe.
void Exercise(ITypeLib* lib) {
  // Results are mostly ignored: a damaged image that loads may answer with errors, but must not
  // crash or leak. Only GetTypeInfo and GetFuncDesc must succeed for indexes below the counts the
  // library reports.
  TLIBATTR* libAttr = nullptr;
  if (SUCCEEDED(lib->GetLibAttr(&libAttr))) lib->ReleaseTLibAttr(libAttr);
  ComBstr libName;
  lib->GetDocumentation(-1, &libName, nullptr, nullptr, nullptr);
  for (UINT i = 0; i < lib->GetTypeInfoCount(); ++i) {
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(lib->GetTypeInfo(i, &info), S_OK);
    const TYPEATTR attr = AttrOf(info.Get());
    for (UINT f = 0; f < attr.cFuncs; ++f) {
      FUNCDESC* desc = nullptr;
      ASSERT_EQ(info->GetFuncDesc(f, &desc), S_OK);
      for (int p = 0; p < desc->cParams; ++p) {
        const TYPEDESC& t = desc->lprgelemdescParam[p].tdesc;
        // A pointer parameter must point at a non-pointer type, one level deep at most, as in
        // LONG* or VARIANT*.
        if (t.vt == VT_PTR) {
          EXPECT_NE(t.lptdesc->vt, VT_PTR);
        }
      }
      // Holds the member and its parameters with room for 80. The names GetNames returns are fed
      // back into GetIDsOfNames, then freed.
      BSTR names[80] = {};
      UINT count = 0;
      if (SUCCEEDED(info->GetNames(desc->memid, names, 80, &count))) {
        std::vector<LPOLESTR> pointers(names, names + count);
        std::vector<MEMBERID> ids(count);
        info->GetIDsOfNames(pointers.data(), count, ids.data());
        for (UINT n = 0; n < count; ++n) SysFreeString(names[n]);
      }
      ComBstr doc;
      info->GetDocumentation(desc->memid, nullptr, &doc, nullptr, nullptr);
      info->ReleaseFuncDesc(desc);
    }
    HREFTYPE ref = 0;
    if (SUCCEEDED(info->GetRefTypeOfImplType(0, &ref))) {
      ComPtr<ITypeInfo> target;
      if (SUCCEEDED(info->GetRefTypeInfo(ref, &target))) AttrOf(target.Get());
    }
    std::u16string name = NameOf(info.Get());
    BOOL found = FALSE;
    lib->IsName(name.data(), 0, &found);
  }
}

// Each prefix, from empty to one byte short, must fail with one of the two codes and leave no
// library. So a loader check must cover every field it reads.
TEST(TypeLibDamage, EveryTruncationIsRefused) {
  const auto image = Compile(kSample);
  for (size_t length = 0; length < image.size(); ++length) {
    ComPtr<ITypeLib> lib;
    const std::vector<std::byte> cut(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(length));
    const HRESULT hr = kola::LoadTypeLibFromMemory(cut, &lib);
    EXPECT_TRUE(hr == TYPE_E_INVALIDSTATE || hr == TYPE_E_UNSUPFORMAT) << length;
    EXPECT_FALSE(lib);
  }
  // One byte too many is damage as well.
  auto longer = image;
  // The image's length must match exactly: one extra zero byte is refused as damage, not ignored.
  longer.push_back(std::byte{0});
  ComPtr<ITypeLib> lib;
  EXPECT_EQ(kola::LoadTypeLibFromMemory(longer, &lib), TYPE_E_INVALIDSTATE);
}

// Each byte is changed with three masks: the lowest bit, the highest bit, and all bits. A
// 1000-byte image gives 3000 loads. Each either loads and survives Exercise, or is refused with
// one of the two codes.
TEST(TypeLibDamage, ChangedBytesLoadSafelyOrAreRefused) {
  const auto image = Compile(kSample);
  size_t loaded = 0;
  for (size_t at = 0; at < image.size(); ++at) {
    for (const std::byte mask : {std::byte{0x01}, std::byte{0x80}, std::byte{0xFF}}) {
      auto changed = image;
      changed[at] ^= mask;
      ComPtr<ITypeLib> lib;
      const HRESULT hr = kola::LoadTypeLibFromMemory(changed, &lib);
      if (SUCCEEDED(hr)) {
        ++loaded;
        Exercise(lib.Get());
      } else {
        EXPECT_TRUE(hr == TYPE_E_INVALIDSTATE || hr == TYPE_E_UNSUPFORMAT) << at;
      }
    }
  }
  // Text, GUIDs and ids may change freely; structure may not. Both kinds were met.
  EXPECT_GT(loaded, 0u);
  EXPECT_LT(loaded, image.size() * 3);
}

TEST(TypeLibDamage, HeaderFieldsOutOfRangeAreRefused) {
  const auto image = Compile(kSample);
  // Takes the image by value and writes value little-endian at `at`. For example, 0x12345678
  // becomes 78 56 34 12.
  auto put32 = [](std::vector<std::byte> bytes, size_t at, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::byte>((value >> (8 * i)) & 0xFF);
    return bytes;
  };
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
    HRESULT result;
  };
  // The case titles name the field at each offset. They place the first type's record at 96 and
  // the second 40 bytes on. Value 2 points the default interface at coclass Command. Value 103 is
  // past the four types. Value 1 is the second type's own index, and a function count of 2 is one
  // fewer than IScripting has.
  const Case cases[] = {
      {"magic", 0, 0, TYPE_E_UNSUPFORMAT},
      {"format version", 4, 2, TYPE_E_UNSUPFORMAT},
      {"type count", 52, 0xFFFFFFFFu, TYPE_E_INVALIDSTATE},
      {"type offset inside the header", 56, 8, TYPE_E_INVALIDSTATE},
      {"func offset past the end", 64, 0x7FFFFFF0u, TYPE_E_INVALIDSTATE},
      {"param count", 68, 100000, TYPE_E_INVALIDSTATE},
      {"string count", 76, 0x20000000u, TYPE_E_INVALIDSTATE},
      {"pool length", 88, 0xFFFFFFFFu, TYPE_E_INVALIDSTATE},
      {"library name index", 40, 5000, TYPE_E_INVALIDSTATE},
      {"library name missing", 40, 0xFFFFFFFFu, TYPE_E_INVALIDSTATE},
      {"first type's kind", 96, TKIND_DISPATCH, TYPE_E_INVALIDSTATE},
      {"first type's default interface", 96 + 28, 3 + 100, TYPE_E_INVALIDSTATE},
      {"coclass as a default interface", 96 + 28, 2, TYPE_E_INVALIDSTATE},
      {"second type's base", 96 + 40 + 28, 1, TYPE_E_INVALIDSTATE},
      {"second type's function count", 96 + 40 + 36, 2, TYPE_E_INVALIDSTATE},
  };
  // Each patch must be refused with its code, and no library may be returned.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ComPtr<ITypeLib> lib;
    EXPECT_EQ(kola::LoadTypeLibFromMemory(put32(image, c.at, c.value), &lib), c.result);
    EXPECT_FALSE(lib);
  }
}

// ---- Files and modules

TEST_F(TempFolderTest, LoadsFromATypeLibraryFile) {
  // A .tlb file loads as the same four types. The "\1" index is accepted, and any other index is
  // refused because the file holds one library.
  const auto path = folder_ / "sample.tlb";
  WriteBytes(path, Compile(kSample));
  ComPtr<ITypeLib> lib;
  ASSERT_EQ(LoadTypeLib(Wide(path).c_str(), &lib), S_OK);
  EXPECT_EQ(lib->GetTypeInfoCount(), 4u);

  // A library file holds one library: no other index.
  ComPtr<ITypeLib> indexed;
  EXPECT_EQ(LoadTypeLib((Wide(path) + u"\\2").c_str(), &indexed), TYPE_E_CANTLOADLIBRARY);
  EXPECT_EQ(LoadTypeLib((Wide(path) + u"\\1").c_str(), &indexed), S_OK);
}

// The codes sort the failures. A half image is recognized but damaged. Text and an empty file are
// no library format at all. A folder or a missing path cannot be loaded.
TEST_F(TempFolderTest, FilesThatAreNoLibrariesAreRefused) {
  auto image = Compile(kSample);
  image.resize(image.size() / 2);
  WriteBytes(folder_ / "cut.tlb", image);
  std::ofstream(folder_ / "text.tlb") << "not a type library at all";
  WriteBytes(folder_ / "empty.tlb", {});
  std::filesystem::create_directory(folder_ / "folder.tlb");
  struct Case {
    const char* name;
    HRESULT result;
  };
  const Case cases[] = {{"cut.tlb", TYPE_E_INVALIDSTATE},   {"text.tlb", TYPE_E_UNSUPFORMAT},
                        {"empty.tlb", TYPE_E_UNSUPFORMAT},  {"folder.tlb", TYPE_E_CANTLOADLIBRARY},
                        {"missing.tlb", TYPE_E_CANTLOADLIBRARY}, {"missing.tlb/2", TYPE_E_CANTLOADLIBRARY}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ComPtr<ITypeLib> lib;
    EXPECT_EQ(LoadTypeLib(Wide(folder_ / c.name).c_str(), &lib), c.result);
    EXPECT_FALSE(lib);
  }
  ComPtr<ITypeLib> lib;
  // A null path and a null out pointer are each refused as invalid arguments.
  EXPECT_EQ(LoadTypeLib(nullptr, &lib), E_INVALIDARG);
  EXPECT_EQ(LoadTypeLib(u"x.tlb", nullptr), E_INVALIDARG);
}

// The library kola_midl compiled at build time from tests/platform/typelib/scripting.txt.
void ExpectScriptingLibrary(ITypeLib* lib) {
  // The build-compiled library must have 13 types. Its interface with the first GUID gives ids 1
  // to 4 to its four methods in order. Export's parameters are numbered by position, object as 0
  // and use_settings as 2. The second GUID's interface has SetFileName at 0x60010000.
  ComBstr name;
  ASSERT_EQ(lib->GetDocumentation(-1, &name, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(name.View(), u"kolaBridge");
  EXPECT_EQ(lib->GetTypeInfoCount(), 13u);
  ComPtr<ITypeInfo> plugin;
  ASSERT_EQ(lib->GetTypeInfoOfGuid(MakeGuid("{E76BEE2F-C37C-497E-91AA-66DA2415B3B2}"), &plugin), S_OK);
  std::u16string names[] = {u"ShowImportOBJSettings", u"ShowExportOBJSettings", u"Import", u"Export",
                            u"object", u"file", u"use_settings"};
  LPOLESTR pointers[] = {names[0].data(), names[1].data(), names[2].data(), names[3].data()};
  for (MEMBERID expected = 1; expected <= 4; ++expected) {
    MEMBERID id = 0;
    EXPECT_EQ(plugin->GetIDsOfNames(&pointers[expected - 1], 1, &id), S_OK);
    EXPECT_EQ(id, expected);
  }
  LPOLESTR exportArgs[] = {names[3].data(), names[4].data(), names[5].data(), names[6].data()};
  MEMBERID ids[4] = {};
  EXPECT_EQ(plugin->GetIDsOfNames(exportArgs, 4, ids), S_OK);
  EXPECT_EQ(ids[1], 0);
  EXPECT_EQ(ids[3], 2);
  ComPtr<ITypeInfo> exporter;
  ASSERT_EQ(lib->GetTypeInfoOfGuid(MakeGuid("{75DAEB42-BD01-4355-8629-650FF9F7C8C3}"), &exporter), S_OK);
  EXPECT_EQ(NameOf(exporter.Get(), 0x60010000), u"SetFileName");
}

// KOLA_TYPELIB_FILE is the path the build passes in for the compiled library.
TEST(TypeLibFiles, LoadsWhatTheBuildCompiled) {
  ComPtr<ITypeLib> lib;
  ASSERT_EQ(LoadTypeLib(kola::AnsiToWide(KOLA_TYPELIB_FILE).c_str(), &lib), S_OK);
  ExpectScriptingLibrary(lib.Get());
}

// LoadTypeLib on a module reads its type-library resource and must not keep the module loaded, so
// GetModuleHandleW finds nothing afterwards.
TEST(TypeLibFiles, LoadsAModulesResourceAndLetsTheModuleGo) {
  const std::u16string module = kola::AnsiToWide(KOLA_TYPELIB_MODULE);
  ComPtr<ITypeLib> lib;
  ASSERT_EQ(LoadTypeLib(module.c_str(), &lib), S_OK);
  ExpectScriptingLibrary(lib.Get());
  EXPECT_EQ(GetModuleHandleW(module.c_str()), nullptr);

  // Resource 2 is chosen with either slash and holds version 2.3. Indexes 3 and 0 are refused.
  for (const char16_t* suffix : {u"\\2", u"/2"}) {
    ComPtr<ITypeLib> second;
    ASSERT_EQ(LoadTypeLib((module + suffix).c_str(), &second), S_OK);
    TLIBATTR* attr = nullptr;
    ASSERT_EQ(second->GetLibAttr(&attr), S_OK);
    EXPECT_EQ(attr->wMajorVerNum, 2);
    EXPECT_EQ(attr->wMinorVerNum, 3);
    second->ReleaseTLibAttr(attr);
  }
  ComPtr<ITypeLib> none;
  EXPECT_EQ(LoadTypeLib((module + u"\\3").c_str(), &none), TYPE_E_CANTLOADLIBRARY);
  EXPECT_EQ(LoadTypeLib((module + u"\\0").c_str(), &none), TYPE_E_CANTLOADLIBRARY);
  EXPECT_FALSE(none);
  EXPECT_EQ(GetModuleHandleW(module.c_str()), nullptr);
}

// ---- Registration

class TypeLibRegistryTest : public kola_test::RegistryFolderTest {
 protected:
  // A variant of the sample library, written to a file of its own.
  std::u16string Write(const char* file, std::string_view version = "1.0", std::string_view lcid = "0x409",
                       std::string_view help = "Sample library 1.0") {
    // Each search string must occur in kSample. Otherwise find returns npos and
    // std::string::replace throws std::out_of_range. The quotes keep the last replacement on the
    // library's helpstring and off "Scripting class".
    std::string text = kSample;
    auto replace = [&](std::string_view from, std::string_view to) { text.replace(text.find(from), from.size(), to); };
    replace("version 1.0", "version " + std::string(version));
    replace("lcid 0x409", "lcid " + std::string(lcid));
    replace("\"Sample library 1.0\"", "\"" + std::string(help) + "\"");
    const auto path = folder_ / file;
    WriteBytes(path, Compile(text));
    return Wide(path);
  }
  // Loads the file through its path, as a registered library would be.
  ComPtr<ITypeLib> LoadFile(const std::u16string& path) {
    ComPtr<ITypeLib> lib;
    EXPECT_EQ(LoadTypeLib(path.c_str(), &lib), S_OK);
    return lib;
  }
  // The help string of the library registered for (1, minor, lcid), or a failure's text.
  std::u16string Registered(WORD minor, LCID lcid) {
    ComPtr<ITypeLib> lib;
    const HRESULT hr = LoadRegTypeLib(kLibId, 1, minor, lcid, &lib);
    if (FAILED(hr)) return u"failed " + kola::AnsiToWide(std::to_string(static_cast<uint32_t>(hr)));
    ComBstr doc;
    EXPECT_EQ(lib->GetDocumentation(-1, nullptr, &doc, nullptr, nullptr), S_OK);
    return std::u16string(doc.View());
  }
  static std::u16string NotRegistered() {
    return u"failed " + kola::AnsiToWide(std::to_string(static_cast<uint32_t>(TYPE_E_LIBNOTREGISTERED)));
  }
};

// These are the key paths the registry tests read, under HKEY_CLASSES_ROOT, or under
// Software\Classes for per-user registration.
constexpr char16_t kVersionKey[] = u"TypeLib\\{0F7C2B9A-3D1E-4A5B-8C6D-7E8F9A0B1C2D}\\1.0";
constexpr char16_t kLibKey[] = u"TypeLib\\{0F7C2B9A-3D1E-4A5B-8C6D-7E8F9A0B1C2D}";
constexpr char16_t kScriptingKey[] = u"Interface\\{0F7C2B9A-3D1E-4A5B-8C6D-7E8F9A0B1C31}";

// Registering writes the version key with the helpstring as its value, and the file path under
// locale 409 and linux64. FLAGS is "0", and HELPDIR is the file's folder when no help folder is
// given.
TEST_F(TypeLibRegistryTest, RegisterWritesTheLibraryAndItsAutomationInterfaces) {
  const std::u16string path = Write("sample.tlb");
  ASSERT_EQ(RegisterTypeLib(LoadFile(path).Get(), path.c_str(), nullptr), S_OK);

  const std::u16string version = kVersionKey;
  EXPECT_EQ(StringAt(HKEY_CLASSES_ROOT, version.c_str(), nullptr), u"Sample library 1.0");
  EXPECT_EQ(StringAt(HKEY_CLASSES_ROOT, (version + u"\\409\\linux64").c_str(), nullptr), path);
  EXPECT_EQ(StringAt(HKEY_CLASSES_ROOT, (version + u"\\FLAGS").c_str(), nullptr), u"0");
  EXPECT_EQ(StringAt(HKEY_CLASSES_ROOT, (version + u"\\HELPDIR").c_str(), nullptr), Wide(folder_.path()));

  // Only dual IScripting gets an Interface key, with its name, a proxy-stub class, its library id
  // and version. ICommand, below IUnknown, gets none.
  const std::u16string iface = kScriptingKey;
  EXPECT_EQ(StringAt(HKEY_CLASSES_ROOT, iface.c_str(), nullptr), u"IScripting");
  EXPECT_EQ(StringAt(HKEY_CLASSES_ROOT, (iface + u"\\ProxyStubClsid32").c_str(), nullptr),
            u"{00020424-0000-0000-C000-000000000046}");
  EXPECT_EQ(StringAt(HKEY_CLASSES_ROOT, (iface + u"\\TypeLib").c_str(), nullptr),
            u"{0F7C2B9A-3D1E-4A5B-8C6D-7E8F9A0B1C2D}");
  EXPECT_EQ(StringAt(HKEY_CLASSES_ROOT, (iface + u"\\TypeLib").c_str(), u"Version"), u"1.0");
  // Only automation interfaces are registered, and nothing goes to the user's classes.
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, u"Interface\\{0F7C2B9A-3D1E-4A5B-8C6D-7E8F9A0B1C33}"));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, u"Software\\Classes\\TypeLib"));

  // A help folder given is written as given.
  ASSERT_EQ(RegisterTypeLib(LoadFile(path).Get(), path.c_str(), u"/opt/help"), S_OK);
  EXPECT_EQ(StringAt(HKEY_CLASSES_ROOT, (version + u"\\HELPDIR").c_str(), nullptr), u"/opt/help");
  // A null library or a null path is refused as an invalid argument.
  EXPECT_EQ(RegisterTypeLib(nullptr, path.c_str(), nullptr), E_INVALIDARG);
  EXPECT_EQ(RegisterTypeLib(LoadFile(path).Get(), nullptr, nullptr), E_INVALIDARG);
}

// A lookup matches the major version exactly. The registered minor must be at least the one asked
// for, and the locale must match.
TEST_F(TypeLibRegistryTest, LoadRegTypeLibMatchesVersionAndLocale) {
  const std::u16string path = Write("sample.tlb");
  EXPECT_EQ(Registered(0, 0x409), NotRegistered());
  ASSERT_EQ(RegisterTypeLib(LoadFile(path).Get(), path.c_str(), nullptr), S_OK);
  EXPECT_EQ(Registered(0, 0x409), u"Sample library 1.0");
  EXPECT_EQ(Registered(1, 0x409), NotRegistered());
  EXPECT_EQ(Registered(0, 0x407), NotRegistered());
  ComPtr<ITypeLib> lib;
  EXPECT_EQ(LoadRegTypeLib(kLibId, 2, 0, 0x409, &lib), TYPE_E_LIBNOTREGISTERED);

  // The highest minor of the same major; a language-neutral entry serves every locale.
  const std::u16string newer = Write("newer.tlb", "1.2", "0", "Sample library 1.2");
  ASSERT_EQ(RegisterTypeLib(LoadFile(newer).Get(), newer.c_str(), nullptr), S_OK);
  EXPECT_EQ(Registered(0, 0x409), u"Sample library 1.2");
  EXPECT_EQ(Registered(1, 0x407), u"Sample library 1.2");
  EXPECT_EQ(Registered(3, 0x409), NotRegistered());

  // A registration whose file is gone is the load's failure.
  std::filesystem::remove(folder_ / "newer.tlb");
  EXPECT_EQ(LoadRegTypeLib(kLibId, 1, 0, 0x409, &lib), TYPE_E_CANTLOADLIBRARY);
}

// With no 0x809 entry, the lookup falls back to 0x9, the primary language of 0x809. 0x407 has
// primary language 0x7, and nothing is registered for it.
TEST_F(TypeLibRegistryTest, LocaleFallsBackToItsPrimaryLanguage) {
  const std::u16string path = Write("english.tlb", "1.0", "0x9", "English");
  ASSERT_EQ(RegisterTypeLib(LoadFile(path).Get(), path.c_str(), nullptr), S_OK);
  EXPECT_EQ(Registered(0, 0x809), u"English");
  EXPECT_EQ(Registered(0, 0x407), NotRegistered());
}

TEST_F(TypeLibRegistryTest, UnregisterRemovesWhatRegisterWrote) {
  // Keys of others stay: an interface of another library, another version of this one.
  HKEY other = nullptr;
  // A key belonging to no library of this test must survive every unregistration.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"Interface\\{AAAAAAAA-0000-0000-0000-000000000000}\\TypeLib", 0, nullptr,
                            0, KEY_WRITE, nullptr, &other, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(other);
  const std::u16string path = Write("sample.tlb");
  ASSERT_EQ(RegisterTypeLib(LoadFile(path).Get(), path.c_str(), nullptr), S_OK);
  const std::u16string newer = Write("newer.tlb", "1.2");
  ASSERT_EQ(RegisterTypeLib(LoadFile(newer).Get(), newer.c_str(), nullptr), S_OK);

  // Unregistering 1.0 removes its version key. The 1.2 key stays, and so does the Interface key,
  // since 1.2 registered it last. A second unregistration of 1.0 finds nothing and fails with
  // TYPE_E_REGISTRYACCESS.
  ASSERT_EQ(UnRegisterTypeLib(kLibId, 1, 0, 0x409, SYS_LINUX64), S_OK);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kVersionKey));
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, (std::u16string(kLibKey) + u"\\1.2").c_str()));
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, kScriptingKey));  // 1.2 registered it last
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, u"Interface\\{AAAAAAAA-0000-0000-0000-000000000000}"));
  EXPECT_EQ(UnRegisterTypeLib(kLibId, 1, 0, 0x409, SYS_LINUX64), TYPE_E_REGISTRYACCESS);

  // With the last version gone, the library's key and its interface keys go too, while the foreign
  // key stays.
  ASSERT_EQ(UnRegisterTypeLib(kLibId, 1, 2, 0x409, SYS_LINUX64), S_OK);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kLibKey));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kScriptingKey));
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, u"Interface\\{AAAAAAAA-0000-0000-0000-000000000000}"));
  EXPECT_EQ(Registered(0, 0x409), NotRegistered());
  EXPECT_EQ(UnRegisterTypeLib(kLibId, 1, 0, 0x409, SYS_LINUX64), TYPE_E_REGISTRYACCESS);
  // Another platform's registration is another registration.
  ASSERT_EQ(RegisterTypeLib(LoadFile(path).Get(), path.c_str(), nullptr), S_OK);
  EXPECT_EQ(UnRegisterTypeLib(kLibId, 1, 0, 0x409, SYS_WIN64), TYPE_E_REGISTRYACCESS);
  EXPECT_EQ(UnRegisterTypeLib(kLibId, 1, 0, 0x409, static_cast<SYSKIND>(9)), E_INVALIDARG);
}

// Two locales share version 1.0. Removing the 0x409 one keeps the interface key and leaves the
// neutral entry answering 0x409. Removing the neutral one as well removes the library and
// interface keys.
TEST_F(TypeLibRegistryTest, OneOfTwoLocalesKeepsTheVersion) {
  const std::u16string english = Write("english.tlb", "1.0", "0x409", "English");
  const std::u16string neutral = Write("neutral.tlb", "1.0", "0", "Neutral");
  ASSERT_EQ(RegisterTypeLib(LoadFile(english).Get(), english.c_str(), nullptr), S_OK);
  ASSERT_EQ(RegisterTypeLib(LoadFile(neutral).Get(), neutral.c_str(), nullptr), S_OK);
  ASSERT_EQ(UnRegisterTypeLib(kLibId, 1, 0, 0x409, SYS_LINUX64), S_OK);
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, kScriptingKey));
  EXPECT_EQ(Registered(0, 0x409), u"Neutral");
  ASSERT_EQ(UnRegisterTypeLib(kLibId, 1, 0, 0, SYS_LINUX64), S_OK);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kLibKey));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kScriptingKey));
}

// A per-user registration writes under HKEY_CURRENT_USER's Software\Classes and nothing under
// HKEY_CLASSES_ROOT. Lookups find it ahead of a machine registration of the same version and
// locale.
TEST_F(TypeLibRegistryTest, PerUserRegistrationComesFirstAndGoesAlone) {
  const std::u16string machine = Write("machine.tlb", "1.0", "0x409", "Machine");
  const std::u16string user = Write("user.tlb", "1.0", "0x409", "User");
  ASSERT_EQ(RegisterTypeLibForUser(LoadFile(user).Get(), user.c_str(), nullptr), S_OK);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kLibKey));
  const std::u16string userVersion = std::u16string(u"Software\\Classes\\") + kVersionKey;
  EXPECT_EQ(StringAt(HKEY_CURRENT_USER, (userVersion + u"\\409\\linux64").c_str(), nullptr), user);
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, (std::u16string(u"Software\\Classes\\") + kScriptingKey).c_str()));
  EXPECT_EQ(Registered(0, 0x409), u"User");

  ASSERT_EQ(RegisterTypeLib(LoadFile(machine).Get(), machine.c_str(), nullptr), S_OK);
  EXPECT_EQ(Registered(0, 0x409), u"User");
  // Unregistering for the user removes only the user's keys, so the machine registration answers
  // again and keeps its interface key. A second per-user unregistration fails.
  EXPECT_EQ(UnRegisterTypeLibForUser(kLibId, 1, 0, 0x409, SYS_LINUX64), S_OK);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, u"Software\\Classes\\TypeLib\\{0F7C2B9A-3D1E-4A5B-8C6D-7E8F9A0B1C2D}"));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, (std::u16string(u"Software\\Classes\\") + kScriptingKey).c_str()));
  EXPECT_EQ(Registered(0, 0x409), u"Machine");
  EXPECT_EQ(UnRegisterTypeLibForUser(kLibId, 1, 0, 0x409, SYS_LINUX64), TYPE_E_REGISTRYACCESS);
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, kScriptingKey));
}

TEST_F(TypeLibRegistryTest, RegistryFailuresComeBackAsTheirErrors) {
  const std::u16string path = Write("sample.tlb");
  const auto lib = LoadFile(path);
  // The HKEY_CLASSES_ROOT hive file is overwritten with text, so every machine-wide call fails
  // with ERROR_BADDB mapped to an HRESULT.
  WriteFile(Hive("HKCR.hive"), "this is no hive\n");
  const HRESULT damaged = HResultFromWin32(ERROR_BADDB);
  EXPECT_EQ(RegisterTypeLib(lib.Get(), path.c_str(), nullptr), damaged);
  EXPECT_EQ(UnRegisterTypeLib(kLibId, 1, 0, 0x409, SYS_LINUX64), damaged);
  ComPtr<ITypeLib> loaded;
  EXPECT_EQ(LoadRegTypeLib(kLibId, 1, 0, 0x409, &loaded), damaged);
  // The user's classes are read first and are fine.
  ASSERT_EQ(RegisterTypeLibForUser(lib.Get(), path.c_str(), nullptr), S_OK);
  // The lookup reads the user's classes first and finds the library there, so the damaged machine
  // hive is never read.
  EXPECT_EQ(LoadRegTypeLib(kLibId, 1, 0, 0x409, &loaded), S_OK);
}

}  // namespace
