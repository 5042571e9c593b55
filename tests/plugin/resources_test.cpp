// What the built library carries: its resources by (module, type, id), its version
// information and its module handle.
#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <vector>

#include "host/interfaces.h"
#include "tests/plugin/plugin_fixture.h"

namespace {

// Gives an empty span when the resource is missing; otherwise it views the resource bytes with the
// size the module records for them.
std::span<const uint8_t> Resource(HMODULE module, LPCWSTR type, int id) {
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), type);
  if (!found) return {};
  const auto* data = static_cast<const uint8_t*>(LockResource(LoadResource(module, found)));
  return {data, SizeofResource(module, found)};
}

template <typename T>
T Read(std::span<const uint8_t> bytes, size_t at) {
  // An out-of-range read yields a zero value instead of reading past the span; memcpy also avoids
  // misaligned loads.
  T value{};
  if (at + sizeof(T) <= bytes.size()) std::memcpy(&value, bytes.data() + at, sizeof(T));
  return value;
}

TEST(PluginResources, CarriesEveryResourceInItsForm) {
  LoadedPlugin plugin;
  ASSERT_TRUE(plugin.Loaded());
  const HMODULE module = plugin.Handle();

  // Toolbar images: device-independent bitmaps of 26 by 26 pixels at 24 bits, the file
  // header gone as a resource compiler leaves them.
  for (int id : {204, 205, 209, 211}) {
    SCOPED_TRACE(id);
    const auto bitmap = Resource(module, RT_BITMAP, id);
    // 40 bytes is the BITMAPINFOHEADER size; width sits at offset 4, height at 8 and bit count at
    // 14.
    ASSERT_GE(bitmap.size(), 40u);
    EXPECT_EQ(Read<uint32_t>(bitmap, 0), 40u) << "an info header first";
    EXPECT_EQ(Read<int32_t>(bitmap, 4), 26);
    EXPECT_EQ(Read<int32_t>(bitmap, 8), 26);
    EXPECT_EQ(Read<uint16_t>(bitmap, 14), 24);
    // Each row is 26 pixels of 3 bytes, 78 bytes padded to 80, and 26 rows give 2080 bytes after
    // the 40-byte header, with no palette or trailing data.
    EXPECT_EQ(bitmap.size(), 40u + 26u * 80u) << "rows padded to four bytes";
  }

  // Host objects: each begins with the serialized-object header.
  constexpr GUID kHeader = MakeGuid("{4867A909-5D8F-446B-BAC0-8C7750ABC2C0}");
  for (int id : {207, 212, 213, 214, 215, 216, 217, 218, 219, 220}) {
    const auto object = Resource(module, u"BINARY", id);
    ASSERT_GE(object.size(), 16u) << id;
    // The GUID is rebuilt field by field from the first 16 bytes, using the widths of GUID's own
    // fields.
    GUID header;
    std::memcpy(&header.Data1, object.data(), 4);
    std::memcpy(&header.Data2, object.data() + 4, 2);
    std::memcpy(&header.Data3, object.data() + 6, 2);
    std::memcpy(header.Data4.data(), object.data() + 8, 8);
    EXPECT_EQ(header, kHeader) << id;
  }

  const auto png = Resource(module, u"PNG", 8);
  ASSERT_GE(png.size(), 8u);
  // The first eight bytes must be the standard PNG file signature.
  EXPECT_EQ(std::memcmp(png.data(), "\x89PNG\r\n\x1a\n", 8), 0);
  const auto script = Resource(module, u"REGISTRY", 101);
  // The registry script must contain the line that sets the AppID's name to kolaBridge.
  EXPECT_NE(std::string_view(reinterpret_cast<const char*>(script.data()), script.size()).find("'%APPID%' = s 'kolaBridge'"),
            std::string_view::npos);
  EXPECT_FALSE(Resource(module, u"TYPELIB", 1).empty());
  EXPECT_FALSE(Resource(module, RT_MANIFEST, 2).empty());

  OLECHAR text[32];
  // LoadStringW returns the number of characters copied without the terminator: 10 for kolaBridge,
  // well within the 32 available.
  ASSERT_EQ(LoadStringW(module, 100, text, 32), 10);
  EXPECT_EQ(std::u16string_view(text), u"kolaBridge");

  // 210 lies between the used ids 209 and 211.
  EXPECT_TRUE(Resource(module, RT_BITMAP, 210).empty()) << "nothing under ids that were not given";
}

TEST(PluginResources, VersionInformation) {
  const std::u16string path = PluginPath();
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
  // A size of zero would mean the file has no version resource.
  ASSERT_GT(size, 0u);
  std::vector<uint8_t> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));

  void* data = nullptr;
  UINT length = 0;
  // The root path gives the fixed-size VS_FIXEDFILEINFO block.
  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", &data, &length));
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(data);
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00000001u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0x00000001u);

  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", &data, &length));
  // Four bytes hold one language and code-page pair.
  ASSERT_EQ(length, 4u);
  const auto* translation = static_cast<const WORD*>(data);
  EXPECT_EQ(translation[0], 0x0409) << "English (United States)";
  EXPECT_EQ(translation[1], 1252);

  // The string table key is language 0409 with code page 04e4, which is 1252 in decimal and
  // matches the pair above; both names end in .dll although the file that is loaded ends in .zsx.
  for (const char16_t* entry : {u"\\StringFileInfo\\040904e4\\InternalName", u"\\StringFileInfo\\040904e4\\OriginalFilename"}) {
    ASSERT_TRUE(VerQueryValueW(block.data(), entry, &data, &length));
    EXPECT_EQ(std::u16string_view(static_cast<const char16_t*>(data)), u"kolaBridge.dll");
  }
}

// The package hands out the library's own handle at its full width.
TEST(PluginResources, PackageGivesTheModuleHandleWhole) {
  LoadedPlugin plugin;
  ASSERT_TRUE(plugin.Loaded());
  kola::ComPtr<IZsUnknownPackage> package;
  ASSERT_EQ(plugin.Exports().GetZephraPackage(&package), S_OK);
  kola::ComPtr<IZsModulePackage> modules;
  ASSERT_EQ(package.As(modules), S_OK);
  int64_t instance = 0;
  int64_t resources = 0;
  EXPECT_EQ(modules->GetModuleInstance(&instance), S_OK);
  EXPECT_EQ(modules->GetResourceInstance(&resources), S_OK);
  // The handle is compared through intptr_t at 64 bits, so a value cut to 32 bits would fail.
  EXPECT_EQ(instance, static_cast<int64_t>(reinterpret_cast<intptr_t>(plugin.Handle())));
  EXPECT_EQ(resources, instance);
  // A null out pointer gives E_INVALIDARG here, not E_POINTER.
  EXPECT_EQ(modules->GetModuleInstance(nullptr), E_INVALIDARG);
}

}  // namespace
