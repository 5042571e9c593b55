// Materials built from records into the stand-in host (and by an import), read back through
// the node's material list as the export reads them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>

#include "host/commands.h"
#include "host/host_connection.h"
#include "host/host_material.h"
#include "host/host_mesh.h"
#include "modelora/image.h"
#include "modelora/material.h"
#include "platform/win/codepage.h"
#include "tests/fbx/fixtures.h"
#include "tests/host/scene_host_fixture.h"
#include "tests/support/temp_folder.h"

namespace {

// Adds two helpers to the scene fixture: one builds a mesh node that uses a library, and the other
// reads that node's materials back in entry order.
struct HostMaterials : SceneHost {
  // A one-triangle mesh node whose slots name the library's materials by index.
  kola::ComPtr<IZsNode> Build(const MaterialLibrary& library, std::vector<int32_t> slots) {
    // A single triangle over vertices 0, 1 and 2 is enough for a mesh; each slot value appended
    // afterwards is an index into the library.
    MeshRecord record("Box");
    for (int i = 0; i < 3; ++i) record.AddVertex(i, VertexAttrib{});
    record.AddTriangle(TriangleRecord(0, 0, -1, 1, 1, -1, 2, 2, -1));
    for (int32_t slot : slots) record.AddMaterialIndex(slot);
    kola::ComPtr<IZsNode> node;
    // EXPECT is used here because gtest's ASSERT cannot be used in a function that returns a
    // value; on failure the empty node is still returned.
    EXPECT_EQ(CreateHostMeshNode(record, &library, &node, nullptr, nullptr), S_OK);
    return node;
  }
  std::vector<kola::ComPtr<IZsMaterial>> MaterialsOf(IZsNode* node) {
    std::vector<kola::ComPtr<IZsMaterial>> out;
    kola::ComPtr<IZsSceneService> scene;
    kola::ComPtr<IZsMaterialList> list;
    // Any failure in finding the scene service, getting its list or binding the list to the node
    // gives an empty vector, which the tests' size checks then catch.
    if (FAILED(FindHostService(&scene)) || FAILED(scene->GetMaterialList(&list)) || FAILED(list->Bind(node))) return out;
    LONG count = 0;
    list->GetCount(&count);
    for (LONG i = 0; i < count; ++i) {
      kola::ComPtr<IZsMaterialEntry> entry;
      kola::ComPtr<IZsMaterial> material;
      // Entries whose material cannot be fetched are skipped, so later materials move up one
      // position in the result.
      if (SUCCEEDED(list->GetEntry(i, &entry)) && SUCCEEDED(entry->GetMaterial(&material))) out.push_back(material);
    }
    return out;
  }
};

// What one parameter of a set holds: S_OK with its value, or what the host said.
using Getter = HRESULT (IZsMaterial::*)(const OLECHAR*, VARIANT*);
// Pointers to the four getters, so that the helpers below can read any parameter set by name.
constexpr Getter kColor = &IZsMaterial::GetColorParam;
constexpr Getter kTransparency = &IZsMaterial::GetTransparencyParam;
constexpr Getter kReflectance = &IZsMaterial::GetReflectanceParam;
constexpr Getter kDisplacement = &IZsMaterial::GetDisplacementParam;

bool Has(IZsMaterial* material, Getter set, const OLECHAR* name) {
  kola::ComVariant value;
  // True only when the getter says S_OK and the value is not VT_EMPTY; a failing getter and an
  // empty value both count as absent.
  return (material->*set)(name, value.Receive()) == S_OK && value.Type() != VT_EMPTY;
}
float Float(IZsMaterial* material, Getter set, const OLECHAR* name) {
  kola::ComVariant value;
  // Coerces the value to a float; a failing getter or a value that will not convert gives -999,
  // which no expected value in these tests equals.
  if ((material->*set)(name, value.Receive()) != S_OK || FAILED(value.ChangeType(VT_R4))) return -999;
  return value->fltVal;
}
int32_t Int(IZsMaterial* material, Getter set, const OLECHAR* name) {
  kola::ComVariant value;
  // Works like Float, but the value is coerced to a 32-bit integer, again with -999 on failure.
  if ((material->*set)(name, value.Receive()) != S_OK || FAILED(value.ChangeType(VT_I4))) return -999;
  return value->lVal;
}
std::u16string Text(IZsMaterial* material, Getter set, const OLECHAR* name) {
  kola::ComVariant value;
  // Only a BSTR counts; any other type or a failing getter gives (none).
  if ((material->*set)(name, value.Receive()) != S_OK || value.Type() != VT_BSTR) return u"(none)";
  return std::u16string(kola::BstrView(value->bstrVal));
}

// A material with distinct diffuse, specular, transparency and shininess values, so each read-back
// shows which field it came from; isLambert picks the kind.
MaterialRecord Material(const char* name, int32_t isLambert) {
  MaterialRecord m;
  m.name = name;
  m.isLambert = isLambert;
  m.diffuse = {0.25f, 0.5f, 0.75f};
  m.specular = {0.1f, 0.2f, 0.3f};
  m.transparency = 0.5f;
  m.shininess = 20;
  return m;
}

TextureRecord Texture(const char* file, float scale = 1) {
  TextureRecord t;
  t.fileName = file;
  t.scaleU = scale;
  // scaleV is always twice scaleU, so Texture(..., 3) reads back as a scale_v of 6.
  t.scaleV = 2 * scale;
  t.translationU = 0.5f;
  return t;
}

TEST_F(HostMaterials, ColoursByKind) {
  MaterialLibrary library;
  library.AddMaterial(Material("Phong", 0));
  library.AddMaterial(Material("Lambert", 1));
  library.AddMaterial(Material("Other", 2));
  // Slots 0, 1 and 2 name the three kinds in order, so materials[i] is the one built from library
  // entry i.
  auto materials = MaterialsOf(Build(library, {0, 1, 2}).Get());
  ASSERT_EQ(materials.size(), 3u);
  IZsMaterial* phong = materials[0].Get();
  IZsMaterial* lambert = materials[1].Get();
  IZsMaterial* other = materials[2].Get();

  EXPECT_EQ(Float(phong, kColor, u"diffuse_g"), 0.5f);
  EXPECT_EQ(Float(phong, kColor, u"specular_b"), 0.3f);
  EXPECT_EQ(Float(phong, kColor, u"trans_a"), 0.5f);
  EXPECT_EQ(Float(phong, kColor, u"ref_shine"), 20.0f);
  // Phong gets reflectance type 2 and every colour field, specular and shininess included.
  EXPECT_EQ(Int(phong, kReflectance, u"type"), 2);

  EXPECT_EQ(Float(lambert, kColor, u"diffuse_b"), 0.75f);
  EXPECT_EQ(Float(lambert, kColor, u"trans_a"), 0.5f);
  for (const char16_t* name : {u"specular_r", u"specular_g", u"specular_b", u"ref_shine"}) {
    EXPECT_FALSE(Has(lambert, kColor, name));
  }
  // Lambert keeps diffuse and transparency but writes no specular, shininess or reflectance type.
  EXPECT_FALSE(Has(lambert, kReflectance, u"type"));

  // An isLambert value of 2 writes none of the colour fields checked here.
  for (const char16_t* name : {u"diffuse_r", u"trans_a", u"specular_r"}) EXPECT_FALSE(Has(other, kColor, name));
}

TEST_F(HostMaterials, FirstTextureOfEachChannelInItsSet) {
  MaterialRecord m = Material("Textured", 1);
  // The first diffuse texture has scale 3, so a scale_v of 6 proves the first texture was used and
  // the second left no trace.
  m.textures[kDiffuseColor] = {Texture("/no/such/diffuse.png", 3), Texture("/no/such/second.png")};
  m.textures[kReflectionColor] = {Texture("/no/such/reflection.png")};
  m.textures[kTransparentColor] = {Texture("/no/such/alpha.png")};
  m.textures[kBump] = {Texture("/no/such/bump.png")};
  m.textures[kNormalMap] = {Texture("/no/such/normal.png", 4)};
  m.textures[kSpecularColor] = {Texture("/no/such/ignored.png")};
  MaterialLibrary library;
  library.AddMaterial(m);
  auto materials = MaterialsOf(Build(library, {0}).Get());
  ASSERT_EQ(materials.size(), 1u);
  IZsMaterial* t = materials[0].Get();

  // A textured diffuse channel sets the colour set's type to 1.
  EXPECT_EQ(Int(t, kColor, u"type"), 1);
  EXPECT_EQ(Text(t, kColor, u"file"), u"/no/such/diffuse.png") << "only the first diffuse texture";
  EXPECT_EQ(Float(t, kColor, u"scale_v"), 6.0f);
  EXPECT_TRUE(Has(t, kColor, u"image")) << "a file that does not exist still gives an image";

  EXPECT_EQ(Text(t, kReflectance, u"file"), u"/no/such/reflection.png");
  EXPECT_FALSE(Has(t, kReflectance, u"type")) << "the reflection block writes no type";
  // A transparency texture sets type 2 in its own set.
  EXPECT_EQ(Int(t, kTransparency, u"type"), 2);
  EXPECT_EQ(Text(t, kTransparency, u"file"), u"/no/such/alpha.png");

  // Bump, then normal map, into one set: the normal map's values are the ones left.
  EXPECT_EQ(Int(t, kDisplacement, u"type"), 2);
  // 4 is the normal map's scale, so the bump texture's scale of 1 has been overwritten.
  EXPECT_EQ(Float(t, kDisplacement, u"scale_u"), 4.0f);
  // No file is left in the displacement set, even though the bump texture named one.
  EXPECT_FALSE(Has(t, kDisplacement, u"file"));
  // Both textures share a translationU of 0.5, so this holds whichever of them wrote last.
  EXPECT_EQ(Float(t, kDisplacement, u"ofs_u"), 0.5f);
}

// Two library materials share the name of the one slot 0 names: the slot holds its own.
TEST_F(HostMaterials, NamesakesLeaveTheSlotsOwnMaterial) {
  MaterialLibrary library;
  library.AddMaterial(Material("Twin", 0));
  MaterialRecord second = Material("Twin", 1);
  // The namesake has a white diffuse, so reading 0.25 proves the slot kept entry 0.
  second.diffuse = {1, 1, 1};
  library.AddMaterial(second);
  auto materials = MaterialsOf(Build(library, {0}).Get());
  ASSERT_EQ(materials.size(), 1u);
  EXPECT_EQ(Float(materials[0].Get(), kColor, u"diffuse_r"), 0.25f) << "the slot's own material";
}

// A host image that counts the loads of each file, for the host's object service to hand out.
class CountedImage final : public kola::ComObject<IZsImage> {
 public:
  explicit CountedImage(std::map<std::u16string, int>& loads) : loads_(loads) {}
  // Counts every load by path before passing it on, loads that fail included.
  HRESULT Load(BSTR path) override {
    ++loads_[std::u16string(kola::BstrView(path))];
    return image_->Load(path);
  }
  HRESULT Save(LONG format, BSTR path) override { return image_->Save(format, path); }

 private:
  std::map<std::u16string, int>& loads_;
  // Each CountedImage owns a real image of its own and passes Load and Save through to it.
  kola::ComPtr<modelora::Image> image_ = kola::MakeObject<modelora::Image>();
};

// Meshes sharing one textured material, as an import gives them: the library holds a copy
// per mesh. Each slot gets its material once, and each texture file is loaded once for all.
TEST_F(HostMaterials, SharedTexturedMaterialIsPlacedOncePerSlotAndLoadsItsFileOnce) {
  kola_test::TempFolder folder("kola-materials");
  // painted.png is written below; missing.png is never made, so loading it must fail.
  const std::string painted = (folder.path() / "painted.png").string();
  const std::string missing = (folder.path() / "missing.png").string();
  auto pixels = kola::MakeObject<modelora::Image>();
  ASSERT_EQ(pixels->SetPixels(1, 1, std::vector<uint8_t>{10, 20, 30, 255}), S_OK);
  // Writes a single 10, 20, 30, 255 pixel to painted.png for the mesh builder to load.
  ASSERT_EQ(pixels->Save(3, kola::ComBstr(kola::AnsiToWide(painted)).Get()), S_OK);

  std::map<std::u16string, int> loads;
  int materialsMade = 0;
  // Every image the host makes is counted from here on; the map is captured by reference and
  // outlives everything built in this test.
  host->Objects().RegisterObject(IID_IZsImage, [&loads](IUnknown** out) -> HRESULT {
    auto image = kola::MakeObject<CountedImage>(loads);
    return image->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(out));
  });
  // Counts each material the host makes; the expected 12 is one per slot, two slots on each of six
  // meshes.
  host->Objects().RegisterObject(IID_IZsMaterial, [&materialsMade](IUnknown** out) -> HRESULT {
    ++materialsMade;
    auto material = kola::MakeObject<modelora::Material>();
    return material->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(out));
  });

  constexpr int kMeshes = 6;
  MaterialLibrary library;
  MaterialRecord shared = Material("Painted", 0);
  shared.textures[kDiffuseColor] = {Texture(painted.c_str())};
  shared.textures[kTransparentColor] = {Texture(painted.c_str())};
  // Six identical copies sit at indices 0 to 5, as an import gives them, and Plain follows at
  // index 6.
  for (int i = 0; i < kMeshes; ++i) library.AddMaterial(shared);
  MaterialRecord plain = Material("Plain", 1);
  plain.textures[kBump] = {Texture(missing.c_str())};
  const int32_t plainIndex = library.AddMaterial(plain);
  std::vector<MeshRecord> records;
  for (int i = 0; i < kMeshes; ++i) {
    MeshRecord record("Box");
    for (int v = 0; v < 3; ++v) record.AddVertex(v, VertexAttrib{});
    record.AddTriangle(TriangleRecord(0, 0, -1, 1, 1, -1, 2, 2, -1));
    // Mesh i uses its own copy i in slot 0 and the shared Plain entry in slot 1.
    record.AddMaterialIndex(i);
    record.AddMaterialIndex(plainIndex);
    records.push_back(record);
  }
  ASSERT_EQ(CreateHostMeshes(records, &library), S_OK);

  EXPECT_EQ(materialsMade, 2 * kMeshes) << "each slot placed once";
  // Each file is loaded once over all six meshes: painted.png even though two channels and six
  // copies name it, and missing.png even though its load fails.
  const std::map<std::u16string, int> once = {{kola::AnsiToWide(painted), 1}, {kola::AnsiToWide(missing), 1}};
  EXPECT_EQ(loads, once);
  IUnknown* paintedImage = nullptr;
  // The nodes are all named Box, with a number appended after the first, so Box1 to Box5.
  for (const std::u16string name : {u"Box", u"Box1", u"Box2", u"Box3", u"Box4", u"Box5"}) {
    SCOPED_TRACE(kola::WideToAnsi(name));
    auto node = TopLevel(name.c_str());
    ASSERT_TRUE(node);
    auto materials = MaterialsOf(node.Get());
    ASSERT_EQ(materials.size(), 2u);
    IZsMaterial* first = materials[0].Get();
    EXPECT_EQ(Text(first, kColor, u"file"), kola::AnsiToWide(painted));
    EXPECT_EQ(Text(first, kTransparency, u"file"), kola::AnsiToWide(painted));
    EXPECT_EQ(Float(first, kColor, u"ref_shine"), 20.0f);
    kola::ComVariant image;
    ASSERT_EQ(first->GetColorParam(u"image", image.Receive()), S_OK);
    // The first mesh's image pointer is kept, and every later mesh must show that same pointer.
    if (!paintedImage) paintedImage = image->punkVal;
    EXPECT_EQ(image->punkVal, paintedImage) << "one image for the file";
    IZsMaterial* second = materials[1].Get();
    // A bump texture alone sets the displacement type to 1, where the bump with a normal map above
    // gave 2.
    EXPECT_EQ(Int(second, kDisplacement, u"type"), 1);
    EXPECT_TRUE(Has(second, kDisplacement, u"image")) << "a file that cannot be read still gives an image";
    EXPECT_FALSE(Has(second, kColor, u"specular_r"));
  }
}

// A texture or a projector may name a FIFO or a device (/dev/stdin, say). The import reads
// neither: each FIFO here is held open at both ends by the test with bytes in it, which an
// import that opened it as a file would take (and with no writer it would wait for one). The
// import ends, the material keeps its colour and names its file, and the light its image.
TEST_F(HostMaterials, ImportReadsNoImageFromAFifo) {
  kola_test::TempFolder folder("kola-fifo");
  const std::string map = (folder.path() / "map.fifo").string();
  const std::string slide = (folder.path() / "slide.fifo").string();
  const std::string held = "bytes that are no image";
  std::vector<int> fifos;
  for (const std::string& path : {map, slide}) {
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
    // Opened read-write, the test holds both ends at once, so the open returns without waiting for
    // a peer and the FIFO always has a writer; O_NONBLOCK keeps the test's own read below from
    // waiting.
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0) << path;
    fifos.push_back(fd);
    // The bytes stay queued in the FIFO until something reads them.
    ASSERT_EQ(::write(fd, held.data(), held.size()), static_cast<ssize_t>(held.size()));
  }
  const std::string scene = (folder.path() / "scene.3ds").string();
  // A 3ds scene built from the two FIFO paths, one for the material's map and one for the
  // projector's slide.
  std::ofstream(scene, std::ios::binary) << fixtures::Make3ds(map, slide);

  kola::ComPtr<ZcKOLAImport> command;
  ASSERT_EQ(kola::CreateComObject(command), S_OK);
  command->SetFileName(kola::ComBstr(kola::AnsiToWide(scene)).Get());
  // The import must finish and succeed even though neither file is read as an image.
  EXPECT_EQ(command->Execute(), S_OK);

  for (const int fd : fifos) {
    // The buffer is one byte longer than what was written, so getting more bytes or fewer fails
    // the check; a failed read compares as empty.
    std::string left(held.size() + 1, '\0');
    const ssize_t n = ::read(fd, left.data(), left.size());
    EXPECT_EQ(left.substr(0, n < 0 ? 0 : static_cast<size_t>(n)), held) << "the import read from a FIFO";
    ::close(fd);
  }
  auto panel = TopLevel(u"Panel");
  ASSERT_TRUE(panel) << modelora::DumpSceneTree(*host.Get());
  auto materials = MaterialsOf(panel.Get());
  ASSERT_FALSE(materials.empty());
  IZsMaterial* red = materials[0].Get();
  // The colour comes through even though its map could not be read.
  EXPECT_FLOAT_EQ(Float(red, kColor, u"diffuse_r"), 0.8f);
  EXPECT_FLOAT_EQ(Float(red, kColor, u"diffuse_b"), 0.1f);
  EXPECT_EQ(Text(red, kColor, u"file"), kola::AnsiToWide(map));
  // With its file left unread, the material still names the FIFO's path as its file and still gets
  // an image.
  EXPECT_TRUE(Has(red, kColor, u"image"));
  auto projector = TopLevel(u"Projector");
  ASSERT_TRUE(projector) << modelora::DumpSceneTree(*host.Get());
  const kola::ComVariant image = Read(projector.Get(), ATTR_ProjectionTexture, VT_UNKNOWN);
  // The projector also gets an image object even though its slide is a FIFO.
  EXPECT_TRUE(image.Type() == VT_UNKNOWN && image->punkVal);
}

TEST_F(HostMaterials, HolderWithoutMaterialsAndNoHolderWithoutLibrary) {
  MaterialLibrary library;
  // An empty slot list with a library still makes a material holder on the node.
  auto node = Build(library, {});
  kola::ComPtr<IZsConnector> list;
  EXPECT_EQ(node->GetConnector(ATTR_MaterialList, &list), S_OK) << "the holder is made and published";
  MeshRecord record("Bare");
  kola::ComPtr<IZsNode> bare;
  // With a null library the node is still made, but it has no material-list connector.
  ASSERT_EQ(CreateHostMeshNode(record, nullptr, &bare, nullptr, nullptr), S_OK);
  // Cleared before it is reused as an out parameter.
  list.Reset();
  EXPECT_TRUE(FAILED(bare->GetConnector(ATTR_MaterialList, &list)));
}

TEST_F(HostMaterials, RefusedPlacementLeavesNothingInTheList) {
  MaterialLibrary library;
  auto node = Build(library, {});
  kola::ComPtr<IZsSceneService> scene;
  ASSERT_EQ(FindHostService(&scene), S_OK);
  kola::ComPtr<IZsMaterialList> list;
  ASSERT_EQ(scene->GetMaterialList(&list), S_OK);
  ASSERT_EQ(list->Bind(node.Get()), S_OK);
  kola::ComPtr<IUnknown> holder;
  ASSERT_EQ(list->GetBindingObject(&holder), S_OK);
  // Placing at index 5 into the holder of a node built with an empty library and no slots fails,
  // and nothing is added to the list.
  const HRESULT hr = CreateHostMaterial(5, holder, Material("Far", 0));
  EXPECT_TRUE(FAILED(hr));
  EXPECT_TRUE(MaterialsOf(node.Get()).empty());
}

}  // namespace
