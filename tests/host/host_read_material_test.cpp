// Host materials read back into records: materials the import side built, materials set up
// straight through the host's interfaces (images that exist only in the host), and a
// scripted material list for the failures.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "host/host_connection.h"
#include "host/host_mesh.h"
#include "host/host_objects.h"
#include "host/host_read_material.h"
#include "modelora/image.h"
#include "modelora/material.h"
#include "platform/win/codepage.h"
#include "tests/host/host_fixture.h"
#include "tests/host/scene_host_fixture.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

using Setter = HRESULT (IZsMaterial::*)(const OLECHAR*, const VARIANT*);
constexpr Setter kColor = &IZsMaterial::SetColorParam;
constexpr Setter kTransparency = &IZsMaterial::SetTransparencyParam;
constexpr Setter kDisplacement = &IZsMaterial::SetDisplacementParam;

void Put(IZsMaterial* material, Setter set, const OLECHAR* name, const kola::ComVariant& value) {
  EXPECT_EQ((material->*set)(name, &value.Get()), S_OK);
}

kola::ComPtr<IZsMaterial> NewMaterial() {
  kola::ComPtr<IZsMaterial> material;
  EXPECT_EQ(CreateHostMaterialObject(&material), S_OK);
  material->Prepare();
  return material;
}

// A 1×1 image that exists only in the host, of one grey value.
kola::ComPtr<IZsImage> InHostImage(uint8_t grey) {
  kola::ComPtr<IZsImage> image;
  EXPECT_EQ(CreateHostImage(&image), S_OK);
  const uint8_t rgba[] = {grey, grey, grey, 255};
  EXPECT_EQ(static_cast<modelora::Image*>(image.Get())->SetPixels(1, 1, rgba), S_OK);
  return image;
}

kola::ComPtr<IZsMaterial> WithDiffuseImage(uint8_t grey) {
  auto material = NewMaterial();
  Put(material.Get(), kColor, u"type", kola::ComVariant(int32_t{1}));
  Put(material.Get(), kColor, u"image", kola::ComVariant(static_cast<IUnknown*>(InHostImage(grey).Get())));
  return material;
}

struct ReadMaterials : SceneHost {
  ReadMaterials() {
    fs::create_directory(root / "tex");
    folder = (root / "tex").string() + "/";
  }

  // A one-triangle mesh node named `name` with `materials` in its list; its shape.
  kola::ComPtr<IZsMesh> ShapeWith(std::u16string_view name, std::vector<kola::ComPtr<IZsMaterial>> materials) {
    MeshRecord record(kola::WideToAnsi(name));
    for (int i = 0; i < 3; ++i) record.AddVertex(i, VertexAttrib{});
    record.AddTriangle(TriangleRecord(0, 0, -1, 1, 1, -1, 2, 2, -1));
    MaterialLibrary none;
    kola::ComPtr<IZsNode> node;
    EXPECT_EQ(CreateHostMeshNode(record, &none, &node, nullptr, nullptr), S_OK);
    // The host keeps the name as given, separators and all.
    node->SetName(kola::ComBstr(name).Get());
    kola::ComPtr<IZsSceneService> scene;
    kola::ComPtr<IZsMaterialList> list;
    EXPECT_EQ(FindHostService(&scene), S_OK);
    EXPECT_EQ(scene->GetMaterialList(&list), S_OK);
    EXPECT_EQ(list->Bind(node.Get()), S_OK);
    for (size_t i = 0; i < materials.size(); ++i) {
      EXPECT_EQ(list->SetMaterial(static_cast<LONG>(i), materials[i].Get()), S_OK);
    }
    return ShapeOf(node.Get());
  }
  static kola::ComPtr<IZsMesh> ShapeOf(IZsNode* node) {
    kola::ComVariant value;
    kola::ComPtr<IZsMesh> shape;
    if (SUCCEEDED(node->GetAttribute(ATTR_Mesh, value.Receive())) && value.Type() == VT_UNKNOWN && value->punkVal) {
      value->punkVal->QueryInterface(IID_IZsMesh, shape.AsVoidOut());
    }
    return shape;
  }
  std::set<std::string> Files(const fs::path& dir) const {
    std::set<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir)) out.insert(entry.path().filename().string());
    return out;
  }
  // The grey value of a PNG the reading wrote; -1 when it cannot be read.
  int GreyOf(const std::string& path) {
    kola::ComPtr<IZsImage> image;
    CreateHostImage(&image);
    if (image->Load(kola::ComBstr(kola::AnsiToWide(path)).Get()) != S_OK) return -1;
    return static_cast<modelora::Image*>(image.Get())->Pixels()[0];
  }

  kola_test::TempFolder tempFolder{"kola-readmat"};
  fs::path root = tempFolder.path();
  std::string folder;
};

// What the import side writes comes back: Phong and Lambert colours (every host material
// reads as Phong), file textures with their mapping, and the channels "type" selects.
TEST_F(ReadMaterials, WhatTheImportBuiltComesBack) {
  {
    MaterialLibrary imported;
    MaterialRecord phong;
    phong.name = "Phong";
    phong.diffuse = {0.25f, 0.5f, 0.75f};
    phong.specular = {0.1f, 0.2f, 0.3f};
    phong.transparency = 0.5f;
    phong.shininess = 20;
    TextureRecord wood;
    wood.fileName = "/tex/wood.jpg";
    wood.scaleU = 2, wood.scaleV = 3, wood.translationU = 0.5f, wood.translationV = 0.25f;
    phong.textures[kDiffuseColor] = {wood};
    phong.textures[kBump] = {wood};
    MaterialRecord lambert;
    lambert.name = "Lambert";
    lambert.isLambert = 1;
    lambert.diffuse = {1, 0, 0};
    lambert.specular = {0.9f, 0.9f, 0.9f};
    lambert.shininess = 50;
    TextureRecord alpha;
    alpha.fileName = "/tex/alpha.png";
    lambert.textures[kTransparentColor] = {alpha};
    lambert.textures[kNormalMap] = {alpha};
    imported.AddMaterial(phong);
    imported.AddMaterial(lambert);
    MeshRecord built("Box");
    for (int i = 0; i < 3; ++i) built.AddVertex(i, VertexAttrib{});
    built.AddTriangle(TriangleRecord(0, 0, -1, 1, 1, -1, 2, 2, -1));
    built.AddMaterialIndex(0);
    built.AddMaterialIndex(1);
    ASSERT_EQ(CreateHostMeshes({built}, &imported), S_OK);

    // An export library that already holds three materials from an earlier mesh.
    MaterialLibrary library;
    for (int i = 0; i < 3; ++i) library.AddMaterial(MaterialRecord{});
    MeshRecord record;
    ASSERT_EQ(ReadHostMaterials(ShapeOf(TopLevel(u"Box").Get()), record, &library), S_OK);
    EXPECT_EQ(record.materialIndices, (std::vector<int32_t>{3, 4}));
    ASSERT_EQ(library.materials.size(), 5u);

    const MaterialRecord& p = library.materials[3];
    EXPECT_EQ(p.name, "");
    EXPECT_EQ(p.isLambert, 0);
    EXPECT_EQ(p.diffuse, phong.diffuse);
    EXPECT_EQ(p.specular, phong.specular);
    EXPECT_EQ(p.transparency, 0.5f);
    EXPECT_EQ(p.shininess, 20.0f);
    EXPECT_EQ(p.ambient, (Color3{0.8f, 0.8f, 0.8f}));
    ASSERT_EQ(p.textures[kDiffuseColor].size(), 1u);
    const TextureRecord& d = p.textures[kDiffuseColor][0];
    EXPECT_EQ(d.fileName, "/tex/wood.jpg");
    EXPECT_EQ(d.scaleU, 2.0f);
    EXPECT_EQ(d.scaleV, 3.0f);
    EXPECT_EQ(d.translationU, 0.5f);
    EXPECT_EQ(d.translationV, 0.25f);
    // The bump set gets no "file", so the bump texture has nothing to name and is left out.
    EXPECT_TRUE(p.textures[kBump].empty());

    const MaterialRecord& l = library.materials[4];
    EXPECT_EQ(l.isLambert, 0);
    EXPECT_EQ(l.diffuse, (Color3{1, 0, 0}));
    EXPECT_EQ(l.specular, (Color3{0, 0, 0})) << "Lambert writes no specular: the default stays";
    EXPECT_EQ(l.shininess, 0.0f);
    ASSERT_EQ(l.textures[kTransparentColor].size(), 1u);
    EXPECT_EQ(l.textures[kTransparentColor][0].fileName, "/tex/alpha.png");
    EXPECT_TRUE(l.textures[kNormalMap].empty());
    EXPECT_TRUE(l.textures[kDiffuseColor].empty());
  }
  EXPECT_EQ(LeftAfterRelease(), 0);
}

// Materials set straight on the host: which "type" selects which channel, and parameters
// that are missing or of another type keep the record's defaults.
TEST_F(ReadMaterials, TypeSelectsTheChannel) {
  {
    auto sparse = NewMaterial();  // only "diffuse_r" and "ref_shine"
    Put(sparse.Get(), kColor, u"diffuse_r", kola::ComVariant(0.5f));
    Put(sparse.Get(), kColor, u"ref_shine", kola::ComVariant(20.0f));

    auto normalMap = NewMaterial();  // "type" 2 through the displacement set
    Put(normalMap.Get(), kDisplacement, u"type", kola::ComVariant(int32_t{2}));
    Put(normalMap.Get(), kDisplacement, u"scale_u", kola::ComVariant(4.0f));
    Put(normalMap.Get(), kDisplacement, u"file", kola::ComVariant(u"/tex/n.png"));

    auto imageOnlyNormal = NewMaterial();  // only the diffuse channel saves images
    Put(imageOnlyNormal.Get(), kDisplacement, u"type", kola::ComVariant(int32_t{2}));
    Put(imageOnlyNormal.Get(), kDisplacement, u"image",
        kola::ComVariant(static_cast<IUnknown*>(InHostImage(9).Get())));

    auto wrongSet = NewMaterial();  // "type" 2 in the colour set selects nothing
    Put(wrongSet.Get(), kColor, u"type", kola::ComVariant(int32_t{2}));
    Put(wrongSet.Get(), kColor, u"file", kola::ComVariant(u"/tex/a.png"));

    auto typeZero = NewMaterial();  // a file with "type" 0
    Put(typeZero.Get(), kColor, u"type", kola::ComVariant(int32_t{0}));
    Put(typeZero.Get(), kColor, u"file", kola::ComVariant(u"/tex/b.png"));

    auto transparent = NewMaterial();
    Put(transparent.Get(), kTransparency, u"type", kola::ComVariant(int32_t{2}));
    Put(transparent.Get(), kTransparency, u"file", kola::ComVariant(u"/tex/c.png"));

    MaterialLibrary library;
    library.SetTextureFolder(folder);
    MeshRecord record;
    ASSERT_EQ(ReadHostMaterials(ShapeWith(u"Box", {sparse, normalMap, wrongSet, typeZero, transparent, imageOnlyNormal}), record,
                                &library),
              S_OK);
    ASSERT_EQ(library.materials.size(), 6u);
    const MaterialRecord& s = library.materials[0];
    EXPECT_EQ(s.diffuse, (Color3{0.5f, 0.8f, 0.8f}));
    EXPECT_EQ(s.specular, (Color3{0, 0, 0}));
    EXPECT_EQ(s.transparency, 0.0f) << "no \"trans_a\": opaque, not the record's default 1 (invisible)";
    EXPECT_EQ(s.shininess, 20.0f);
    for (const auto& list : s.textures) EXPECT_TRUE(list.empty());

    ASSERT_EQ(library.materials[1].textures[kNormalMap].size(), 1u);
    EXPECT_EQ(library.materials[1].textures[kNormalMap][0].fileName, "/tex/n.png");
    EXPECT_EQ(library.materials[1].textures[kNormalMap][0].scaleU, 4.0f);
    EXPECT_TRUE(library.materials[1].textures[kBump].empty());
    EXPECT_TRUE(library.materials[5].textures[kNormalMap].empty());
    EXPECT_TRUE(library.materials[2].textures[kDiffuseColor].empty());
    EXPECT_TRUE(library.materials[3].textures[kDiffuseColor].empty());
    ASSERT_EQ(library.materials[4].textures[kTransparentColor].size(), 1u);
    EXPECT_EQ(library.materials[4].textures[kTransparentColor][0].fileName, "/tex/c.png");
    EXPECT_TRUE(Files(folder).empty()) << "no image was saved";
  }
  EXPECT_EQ(LeftAfterRelease(), 0);
}

// Images that exist only in the host are written as PNG files inside the texture folder,
// each under a name of its own, and named by the texture.
TEST_F(ReadMaterials, InHostImagesAreWrittenOnceEach) {
  {
    MaterialLibrary library;
    library.SetTextureFolder(folder);
    MeshRecord record;
    ASSERT_EQ(ReadHostMaterials(ShapeWith(u"Box01", {WithDiffuseImage(10), WithDiffuseImage(20)}), record, &library),
              S_OK);
    ASSERT_EQ(library.materials.size(), 2u);
    ASSERT_EQ(library.materials[0].textures[kDiffuseColor].size(), 1u);
    ASSERT_EQ(library.materials[1].textures[kDiffuseColor].size(), 1u);
    const std::string first = library.materials[0].textures[kDiffuseColor][0].fileName;
    const std::string second = library.materials[1].textures[kDiffuseColor][0].fileName;
    EXPECT_EQ(first, folder + "DiffuseBox01.png");
    EXPECT_EQ(second, folder + "DiffuseBox011.png");
    EXPECT_EQ(GreyOf(first), 10) << "the second image did not overwrite the first";
    EXPECT_EQ(GreyOf(second), 20);

    // A later mesh of the same export: the host names it "Box011", whose own file name the
    // second image above already took, so it gets a number too.
    MeshRecord again;
    auto shape = ShapeWith(u"Box01", {WithDiffuseImage(30)});
    ASSERT_EQ(ReadHostMaterials(shape, again, &library), S_OK);
    EXPECT_EQ(library.materials[2].textures[kDiffuseColor][0].fileName, folder + "DiffuseBox0111.png");
    EXPECT_EQ(GreyOf(second), 20);
    EXPECT_EQ(Files(folder), (std::set<std::string>{"DiffuseBox01.png", "DiffuseBox011.png", "DiffuseBox0111.png"}));
  }
  EXPECT_EQ(LeftAfterRelease(), 0);
}

// A later export into the same folder keeps what an earlier one wrote: its image gets the
// next free number, and one holding the very same bytes is named again instead of copied.
TEST_F(ReadMaterials, AnEarlierExportsImagesAreKept) {
  {
    // One shape whose image changes between exports.
    auto material = WithDiffuseImage(10);
    auto shape = ShapeWith(u"Box", {material});
    const auto exportBox = [&](uint8_t grey) {
      Put(material.Get(), kColor, u"image", kola::ComVariant(static_cast<IUnknown*>(InHostImage(grey).Get())));
      MaterialLibrary library;
      library.SetTextureFolder(folder);
      MeshRecord record;
      EXPECT_EQ(ReadHostMaterials(shape, record, &library), S_OK);
      const auto& textures = library.materials.at(0).textures[kDiffuseColor];
      return textures.empty() ? std::string() : textures[0].fileName;
    };
    EXPECT_EQ(exportBox(10), folder + "DiffuseBox.png");
    EXPECT_EQ(exportBox(20), folder + "DiffuseBox1.png");
    EXPECT_EQ(GreyOf(folder + "DiffuseBox.png"), 10) << "the first export's image stays";
    EXPECT_EQ(exportBox(20), folder + "DiffuseBox1.png") << "the same bytes are not copied";
    EXPECT_EQ(Files(folder), (std::set<std::string>{"DiffuseBox.png", "DiffuseBox1.png"}));
  }
  EXPECT_EQ(LeftAfterRelease(), 0);
}

// Names that would lead out of the folder or are not file names: the file lands in the
// texture folder under a safe name, and nothing is written anywhere else.
TEST_F(ReadMaterials, UnsafeShapeNamesStayInTheFolder) {
  struct Case {
    std::u16string name;
    std::string file;
  };
  const Case cases[] = {
      {u"../../evil", "Diffuse______evil.png"},
      {u"a/b\\c", "Diffusea_b_c.png"},
      {std::u16string(u"nul\0byte", 8), "Diffusenul_byte.png"},
      {u"tab\there\x7f", "Diffusetab_here_.png"},
      {u"what?:*<>|\"", "Diffusewhat_______.png"},
      {u"v1.2..3", "Diffusev1.2__3.png"},
  };
  {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.file);
      MaterialLibrary library;
      library.SetTextureFolder(folder);
      MeshRecord record;
      ASSERT_EQ(ReadHostMaterials(ShapeWith(c.name, {WithDiffuseImage(1)}), record, &library), S_OK);
      ASSERT_EQ(library.materials[0].textures[kDiffuseColor].size(), 1u);
      EXPECT_EQ(library.materials[0].textures[kDiffuseColor][0].fileName, folder + c.file);
      EXPECT_TRUE(fs::exists(folder + c.file));
    }
    EXPECT_EQ(Files(root), (std::set<std::string>{"tex"})) << "nothing beside the folder";
    EXPECT_EQ(Files(folder).size(), std::size(cases));
  }
  EXPECT_EQ(LeftAfterRelease(), 0);
}

// No texture names a file that was not written: an empty folder saves nothing, an image the
// host cannot save is left out, a null "image" is absent; a folder given without its
// separator still keeps the file inside it.
TEST_F(ReadMaterials, DiffuseImageOnlyWhenItsFileIsWritten) {
  {
    auto noPixels = NewMaterial();
    kola::ComPtr<IZsImage> blank;
    CreateHostImage(&blank);
    Put(noPixels.Get(), kColor, u"type", kola::ComVariant(int32_t{1}));
    Put(noPixels.Get(), kColor, u"image", kola::ComVariant(static_cast<IUnknown*>(blank.Get())));

    MaterialLibrary library;
    library.SetTextureFolder(folder);
    MeshRecord record;
    ASSERT_EQ(ReadHostMaterials(ShapeWith(u"Blank", {noPixels}), record, &library), S_OK);
    EXPECT_TRUE(library.materials[0].textures[kDiffuseColor].empty());
    EXPECT_TRUE(Files(folder).empty());

    MaterialLibrary noFolder;
    MeshRecord other;
    ASSERT_EQ(ReadHostMaterials(ShapeWith(u"Box", {WithDiffuseImage(5)}), other, &noFolder), S_OK);
    EXPECT_TRUE(noFolder.materials[0].textures[kDiffuseColor].empty());
    EXPECT_EQ(Files(root), (std::set<std::string>{"tex"}));

    MaterialLibrary bare;
    bare.SetTextureFolder(folder.substr(0, folder.size() - 1));
    MeshRecord third;
    ASSERT_EQ(ReadHostMaterials(ShapeWith(u"Crate", {WithDiffuseImage(5)}), third, &bare), S_OK);
    ASSERT_EQ(bare.materials[0].textures[kDiffuseColor].size(), 1u);
    EXPECT_EQ(bare.materials[0].textures[kDiffuseColor][0].fileName, folder + "DiffuseCrate.png");
    EXPECT_EQ(Files(folder), (std::set<std::string>{"DiffuseCrate.png"}));
  }
  EXPECT_EQ(LeftAfterRelease(), 0);
}

TEST(SafeFileNamePart, CutsOnACharacterBoundary) {
  std::string accents;
  for (int i = 0; i < 150; ++i) accents += "\xC3\xA9";  // é
  EXPECT_EQ(SafeFileNamePart(accents).size(), 200u);
  EXPECT_EQ(SafeFileNamePart(accents, 199).size(), 198u) << "half an é is dropped";
  EXPECT_EQ(SafeFileNamePart("", 10), "");
  EXPECT_EQ(SafeFileNamePart("..", 1), "_") << "the cut keeps a lone dot of a pair replaced";
}

// ---- A scripted scene service and material list, for the host's failures.

struct ScriptedList final : kola::ComObject<IZsMaterialList> {
  HRESULT Bind(IUnknown*) override { return bindResult; }
  HRESULT GetCount(LONG* count) override { return *count = static_cast<LONG>(entries.size()), countResult; }
  HRESULT SetMaterial(LONG, IZsMaterial*) override { return E_NOTIMPL; }
  HRESULT GetEntry(LONG index, IZsMaterialEntry** out) override {
    *out = nullptr;
    const auto& entry = entries[static_cast<size_t>(index)];
    if (FAILED(entry.first)) return entry.first;
    if (entry.second) *out = kola::MakeObject<modelora::MaterialEntry>(entry.second).Detach();
    return entry.first;
  }
  HRESULT GetBindingObject(IUnknown** out) override { return *out = nullptr, E_NOTIMPL; }
  HRESULT CreateHolder(IUnknown** out) override { return *out = nullptr, E_NOTIMPL; }

  HRESULT bindResult = S_OK;
  HRESULT countResult = S_OK;
  // Each entry's answer and its material (none: the answer comes without an entry).
  std::vector<std::pair<HRESULT, kola::ComPtr<IZsMaterial>>> entries;
};

struct ScriptedScene final : kola::ComObject<IZsSceneService> {
  HRESULT GetSceneContext(IZsSceneContext** out) override { return *out = nullptr, E_NOTIMPL; }
  HRESULT GetMaterialList(IZsMaterialList** out) override {
    *out = nullptr;
    if (FAILED(listResult)) return listResult;
    if (list) *out = kola::ComPtr<IZsMaterialList>(list.Get()).Detach();
    return listResult;
  }
  HRESULT GetTypeService(IZsTypeService** out) override { return *out = nullptr, E_NOTIMPL; }

  HRESULT listResult = S_OK;
  kola::ComPtr<ScriptedList> list = kola::MakeObject<ScriptedList>();
};

struct ScriptedMaterials : ConnectedHost {
  ScriptedMaterials() {
    host->AddService(kola::ComPtr<IUnknown>(static_cast<IZsSceneService*>(scene.Get())));
    CreateHostMesh(&shape);
  }
  kola::ComPtr<ScriptedScene> scene = kola::MakeObject<ScriptedScene>();
  kola::ComPtr<IZsMesh> shape;
};

TEST_F(ScriptedMaterials, NoLibraryMakesNoHostCall) {
  g_host.Reset();  // finding the scene service now fails: a call would show
  MeshRecord record;
  EXPECT_EQ(ReadHostMaterials(shape, record, nullptr), S_FALSE);
  EXPECT_TRUE(record.materialIndices.empty());
}

TEST_F(ScriptedMaterials, NoListOrNoBindingReadsNothing) {
  struct Case {
    const char* what;
    HRESULT listResult;
    bool giveList;
    HRESULT bindResult;
  };
  const Case cases[] = {
      {"list refused", E_FAIL, true, S_OK},
      {"list answered without an object", S_OK, false, S_OK},
      {"bind refused", S_OK, true, E_INVALIDARG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    scene->listResult = c.listResult;
    scene->list = c.giveList ? kola::MakeObject<ScriptedList>() : kola::ComPtr<ScriptedList>();
    if (scene->list) {
      scene->list->bindResult = c.bindResult;
      scene->list->entries = {{S_OK, NewMaterial()}};
    }
    MaterialLibrary library;
    MeshRecord record;
    EXPECT_EQ(ReadHostMaterials(shape, record, &library), S_FALSE);
    EXPECT_TRUE(library.materials.empty());
    EXPECT_TRUE(record.materialIndices.empty());
  }
}

// An entry that fails, or answers without an object, ends the reading with a failure; the
// materials read before it stay.
TEST_F(ScriptedMaterials, FailingEntryKeepsTheMaterialsBefore) {
  struct Case {
    const char* what;
    HRESULT answer;
    HRESULT expected;
  };
  for (const Case c : {Case{"refused", DISP_E_BADINDEX, DISP_E_BADINDEX}, Case{"empty", S_OK, E_FAIL}}) {
    SCOPED_TRACE(c.what);
    scene->list->entries = {{S_OK, NewMaterial()}, {S_OK, NewMaterial()}, {c.answer, nullptr}, {S_OK, NewMaterial()}};
    MaterialLibrary library;
    MeshRecord record;
    EXPECT_EQ(ReadHostMaterials(shape, record, &library), c.expected);
    EXPECT_EQ(library.materials.size(), 2u);
    EXPECT_EQ(record.materialIndices, (std::vector<int32_t>{0, 1}));
  }
  scene->list->countResult = E_FAIL;
  MaterialLibrary library;
  MeshRecord record;
  EXPECT_EQ(ReadHostMaterials(shape, record, &library), S_OK) << "an unreadable count reads no material";
  EXPECT_TRUE(library.materials.empty());
}

}  // namespace
