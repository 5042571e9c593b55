/*
 * Tests FBXScene loading and saving through the fbx layer's process-wide reader and writer
 * registry and its shared IOSettings log. A reader registered for a made-up ending imitates
 * password-protected files. RecordingWriters swaps every writer in the table for one that logs its
 * index, and puts the originals back on destruction. Each test clears the settings log just before
 * the call it checks, and keeps its replacements scoped so later tests see the original table.
 * Further cases cover writer choice by ending, fallback for out-of-range indices, failed saves,
 * allocation failure while building a scene, and files nested too deep.
 */
#include "scene/fbx_scene.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/base/alloc_fault.h"
#include "platform/base/replace_file.h"
#include "platform/fbx/io.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// The seven import switches in the order an FBX load sets them, as IOSettings logs each one; a
// load of any other format is expected to log none of them.
std::vector<std::string> ImportOptionLog() {
  return {"Import|AdvOptGrp|FileFormat|Fbx|Material=true", "Import|AdvOptGrp|FileFormat|Fbx|Texture=true",
          "Import|AdvOptGrp|FileFormat|Fbx|Link=true",     "Import|AdvOptGrp|FileFormat|Fbx|Shape=true",
          "Import|AdvOptGrp|FileFormat|Fbx|Gobo=true",     "Import|AdvOptGrp|FileFormat|Fbx|Animation=true",
          "Import|AdvOptGrp|FileFormat|Fbx|Global_Settings=true"};
}

using kola_test::TempFolder;

// The temporary stream is flushed and closed at the end of the statement, so the file is complete
// before the caller loads it.
void WriteText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// A reader for a made-up ".locked" ending that behaves like a password-protected FBX file:
// it fails with the password error until the password switch is on, or always.
class LockedReader final : public fbx::Reader {
 public:
  // acceptEmptyPassword lets Read succeed once both password options are set as the retry sets
  // them; readsPassword is only what ReadsPassword reports to the loader.
  explicit LockedReader(bool acceptEmptyPassword, bool readsPassword = true)
      : accept_(acceptEmptyPassword), readsPassword_(readsPassword) {}
  bool ReadsPassword() const override { return readsPassword_; }
  std::vector<std::string> Extensions() const override { return {"locked"}; }
  std::string Description() const override { return "locked FBX"; }
  bool IsFbx(const std::string&) const override { return true; }
  // Every call is counted so tests can tell whether Load retried. On success one named node is
  // added, so the loaded scene is not empty.
  bool Read(const std::string&, fbx::Scene& scene, const fbx::IOSettings& settings, fbx::Failure& failure) override {
    ++reads;
    if (accept_ && settings.GetBoolProp("Import|AdvOptGrp|FileFormat|Fbx|Password_Enable", false) &&
        settings.GetStringProp("Import|AdvOptGrp|FileFormat|Fbx|Password", "?").empty()) {
      scene.GetRootNode()->AddChild(scene.Create<fbx::Node>("unlocked"));
      return true;
    }
    // Any other case reports kPasswordError, the one failure that Load answers with a second read.
    return fbx::Refuse(failure, fbx::ImportError::kPasswordError, "Password error");
  }
  int reads = 0;

 private:
  bool accept_, readsPassword_;
};

// Registers a LockedReader for the scope of a test and removes it on destruction. The raw pointer
// points into the reader that the registry owns, so the test can read its count afterwards.
class ScopedReader {
 public:
  explicit ScopedReader(bool accept, bool readsPassword = true) {
    auto r = std::make_unique<LockedReader>(accept, readsPassword);
    reader = r.get();
    fbx::IOPluginRegistry::Instance().RegisterReader(std::move(r));
  }
  ~ScopedReader() { fbx::IOPluginRegistry::Instance().RemoveReader(reader); }
  LockedReader* reader;
};

TEST(FBXScene, LoadOfAMissingFileFails) {
  FBXScene scene;
  // A failed load leaves an error text behind and no mesh records.
  EXPECT_EQ(scene.Load("/nonexistent/folder/model.obj"), E_FAIL);
  EXPECT_FALSE(scene.GetLastError().empty());
  EXPECT_TRUE(scene.GetMeshes().empty());
}

TEST(FBXScene, FbxLoadSetsTheSevenImportOptionsInOrderOtherFormatsNone) {
  TempFolder dir;
  auto& settings = fbx::IOSettings::Instance();
  // These files are not valid scenes, yet the check is only that no import option was logged for a
  // format other than FBX.
  for (const char* ending : {"obj", "dae", "3ds", "dxf"}) {
    const std::string path = dir.File(std::string("m.") + ending);
    WriteText(path, "not really a scene file");
    settings.ClearLog();
    FBXScene().Load(path);
    EXPECT_TRUE(settings.Log().empty()) << ending;
  }
  // With accept on, the first read fails with the password error and Load sets Password and
  // Password_Enable. The second read then succeeds, which gives two reads and nine log lines: the
  // seven options followed by the two password options.
  ScopedReader locked(true);
  const std::string path = dir.File("m.locked");
  WriteText(path, "");
  settings.ClearLog();
  FBXScene scene;
  ASSERT_EQ(scene.Load(path), S_OK);
  auto expected = ImportOptionLog();
  expected.push_back("Import|AdvOptGrp|FileFormat|Fbx|Password=\"\"");
  expected.push_back("Import|AdvOptGrp|FileFormat|Fbx|Password_Enable=true");
  EXPECT_EQ(settings.Log(), expected);
  EXPECT_EQ(locked.reader->reads, 2);
}

TEST(FBXScene, PasswordFailureIsRetriedExactlyOnce) {
  TempFolder dir;
  ScopedReader locked(false);
  const std::string path = dir.File("secret.locked");
  WriteText(path, "");
  FBXScene scene;
  // The reader never accepts, so there is exactly one retry and its failure stands: two reads in
  // all.
  EXPECT_EQ(scene.Load(path), E_FAIL);
  EXPECT_EQ(locked.reader->reads, 2);
  // The password options stay set afterwards.
  EXPECT_TRUE(fbx::IOSettings::Instance().GetBoolProp("Import|AdvOptGrp|FileFormat|Fbx|Password_Enable", false));
}

// When the reader says it reads no password, Load still sets the password options but does not
// read again, and the first error text is kept.
TEST(FBXScene, PasswordRetryDoesNotReadAgainWithAReaderThatReadsNoPassword) {
  TempFolder dir;
  ScopedReader locked(false, false);
  const std::string path = dir.File("secret.locked");
  WriteText(path, "");
  FBXScene scene;
  EXPECT_EQ(scene.Load(path), E_FAIL);
  EXPECT_EQ(scene.GetLastError(), "Password error");
  EXPECT_EQ(locked.reader->reads, 1);
  EXPECT_TRUE(fbx::IOSettings::Instance().GetBoolProp("Import|AdvOptGrp|FileFormat|Fbx|Password_Enable", false));
}

// Records which writer a save reached, in place of every writer of the table.
class RecordingWriter final : public fbx::Writer {
 public:
  // log is held by reference; RecordingWriters owns both the log and, through the registry, these
  // writers.
  RecordingWriter(int index, std::string description, bool fbx, std::vector<int>& log)
      : index_(index), description_(std::move(description)), fbx_(fbx), log_(log) {}
  std::string Description() const override { return description_; }
  bool IsFbx() const override { return fbx_; }
  bool Write(const fbx::Scene&, const std::string&, const fbx::IOSettings&, fbx::Failure&) override {
    log_.push_back(index_);
    return true;
  }

 private:
  int index_;
  std::string description_;
  bool fbx_;
  std::vector<int>& log_;
};

class RecordingWriters {
 public:
  // Each replacement copies its slot's description and FBX flag, so lookups by description or by
  // IsFbx find the same slots. The originals returned by ReplaceWriter are kept for the
  // destructor.
  RecordingWriters() {
    auto& registry = fbx::IOPluginRegistry::Instance();
    for (int i = 0; i < registry.GetWriterFormatCount(); ++i) {
      auto w = std::make_unique<RecordingWriter>(i, registry.GetWriterFormatDescription(i), registry.WriterIsFBX(i), log);
      saved_.push_back(registry.ReplaceWriter(i, std::move(w)));
    }
  }
  ~RecordingWriters() {
    auto& registry = fbx::IOPluginRegistry::Instance();
    // Puts every original back at its own index; the recording writers handed back here are
    // dropped.
    for (size_t i = 0; i < saved_.size(); ++i) registry.ReplaceWriter(static_cast<int>(i), std::move(saved_[i]));
  }
  std::vector<int> log;

 private:
  std::vector<std::unique_ptr<fbx::Writer>> saved_;
};

// Pins the order of the table, because the save tests name writers by index: three FBX writers
// first, then DXF, 3DS, OBJ and DAE, with writer 0 as the native format.
TEST(FBXScene, WriterTableHoldsTheSevenWritersInOrder) {
  const auto& registry = fbx::IOPluginRegistry::Instance();
  const std::pair<const char*, bool> expected[] = {
      {"FBX binary (*.fbx)", true}, {"FBX ascii (*.fbx)", true},    {"FBX encrypted (*.fbx)", true},
      {"Autocad DXF (*.dxf)", false}, {"3D Studio 3DS (*.3ds)", false}, {"Alias OBJ (*.obj)", false},
      {"Collada DAE (*.dae)", false}};
  ASSERT_EQ(registry.GetWriterFormatCount(), 7);
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(registry.GetWriterFormatDescription(i), expected[i].first);
    EXPECT_EQ(registry.WriterIsFBX(i), expected[i].second) << i;
  }
  EXPECT_EQ(registry.GetNativeWriterFormat(), 0);
}

// Only the text after the last dot counts, and it must match in lower case. So a.obj.fbx reaches
// writer 0 and .obj reaches 5, while a.FBX, a.fbx.bak and a. are refused.
TEST(FBXScene, SaveChoosesTheWriterByTheEndingCaseSensitively) {
  TempFolder dir;
  const struct {
    std::string name;
    int writer;  // -1: refused
  } cases[] = {
      {"a.fbx", 0}, {"a.dxf", 3}, {"a.3ds", 4}, {"a.obj", 5}, {"a.dae", 6},
      {"a.obj.fbx", 0}, {".obj", 5}, {"a.FBX", -1}, {"a.Obj", -1}, {"a.fbx.bak", -1}, {"a.", -1},
  };
  for (const auto& c : cases) {
    // A fresh recording table for each case, so each log holds only that one save.
    RecordingWriters writers;
    auto& settings = fbx::IOSettings::Instance();
    settings.ClearLog();
    const std::string path = dir.File(c.name);
    const HRESULT hr = FBXScene().Save(path);
    if (c.writer < 0) {
      EXPECT_EQ(hr, E_FAIL) << c.name;
      EXPECT_TRUE(writers.log.empty()) << c.name;
      // A refused name fails before any export option is set.
      EXPECT_TRUE(settings.Log().empty()) << c.name;
    } else {
      EXPECT_EQ(hr, S_OK) << c.name;
      EXPECT_EQ(writers.log, std::vector<int>{c.writer}) << c.name;
    }
  }
  RecordingWriters writers;
  // Names shorter than four characters, the length of ".obj", are refused without reaching a
  // writer.
  for (const char* tooShort : {"", "a", "obj", "fbx"}) EXPECT_EQ(FBXScene().Save(tooShort), E_FAIL) << tooShort;
  EXPECT_TRUE(writers.log.empty());
}

TEST(FBXScene, SaveSetsTheSevenExportOptionsInOrder) {
  TempFolder dir;
  RecordingWriters writers;
  auto& settings = fbx::IOSettings::Instance();
  settings.ClearLog();
  // A .dae save logs the export options too, so they are not only set for FBX. The set differs
  // from the import one: EMBEDDED stands where Link does.
  ASSERT_EQ(FBXScene().Save(dir.File("x.dae")), S_OK);
  const std::vector<std::string> expected = {
      "Export|AdvOptGrp|Fbx|Material=true", "Export|AdvOptGrp|Fbx|Texture=true",
      "Export|AdvOptGrp|Fbx|EMBEDDED=true", "Export|AdvOptGrp|Fbx|Shape=true",
      "Export|AdvOptGrp|Fbx|Gobo=true",     "Export|AdvOptGrp|Fbx|Animation=true",
      "Export|AdvOptGrp|Fbx|Global_Settings=true"};
  EXPECT_EQ(settings.Log(), expected);
}

// For indices outside 0..6, the save uses writer 0 (the native one) when embedding and writer 1
// otherwise. Example: {7, false} goes to 1 and {100, true} to 0, while 6 is in range and is used
// as given.
TEST(FBXScene, OutOfRangeWriterFallsBackToNativeOrAscii) {
  TempFolder dir;
  fbx::Manager* manager;
  fbx::Scene* scene;
  ASSERT_TRUE(CreateFbxSession(manager, scene));
  const struct {
    int32_t index;
    bool embed;
    int writer;
  } cases[] = {{7, false, 1}, {7, true, 0}, {-1, false, 1}, {-1, true, 0}, {100, true, 0}, {6, false, 6}};
  for (const auto& c : cases) {
    RecordingWriters writers;
    // The ending plays no part here, because SaveFbxScene is given the writer index directly.
    EXPECT_TRUE(SaveFbxScene(manager, scene, dir.File("x.any"), c.index, c.embed));
    EXPECT_EQ(writers.log, std::vector<int>{c.writer}) << c.index << " " << c.embed;
  }
  scene->Destroy();
  manager->Destroy();
}

TEST(FBXScene, SaveToAPlaceThatCannotBeWrittenFails) {
  FBXScene scene;
  EXPECT_EQ(scene.Save("/nonexistent/folder/out.obj"), E_FAIL);
  EXPECT_FALSE(scene.GetLastError().empty());
  TempFolder dir;
  // A target that ends in "/" is refused as well.
  EXPECT_EQ(scene.Save(dir.File("") + "/"), E_FAIL);
}

TEST(FBXScene, FailedSaveLeavesAnEarlierFileAndNoTemporaryFile) {
  TempFolder dir;
  const std::string path = dir.File("keep.fbx");  // no binary FBX writer in this table yet or a failing one
  WriteText(path, "earlier contents");
  struct FailingWriter final : fbx::Writer {
    std::string Description() const override { return "FBX binary (*.fbx)"; }
    bool IsFbx() const override { return true; }
    bool Write(const fbx::Scene&, const std::string& target, const fbx::IOSettings&, fbx::Failure& failure) override {
      std::string reason;
      // ReplaceFile hands the callback a temporary path. The callback writes part of a file there
      // and then reports failure with a reason.
      if (kola::ReplaceFile(target, reason, [](const std::string& temp, std::string& why) {
            std::ofstream(temp) << "half a fi";
            why = "disk full";
            return false;
          })) {
        return true;
      }
      // ReplaceFile's reason becomes the scene's last error, which the test expects to be "disk
      // full".
      return fbx::Refuse(failure, fbx::ImportError::kCannotWrite, reason);
    }
  };
  auto& registry = fbx::IOPluginRegistry::Instance();
  auto saved = registry.ReplaceWriter(0, std::make_unique<FailingWriter>());
  FBXScene scene;
  EXPECT_EQ(scene.Save(path), E_FAIL);
  EXPECT_EQ(scene.GetLastError(), "disk full");
  // The original writer is restored before the checks, so a failing expectation cannot leave the
  // failing writer in the shared table.
  registry.ReplaceWriter(0, std::move(saved));
  std::ifstream in(path);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "earlier contents");
  // keep.fbx is the only file left and still holds its earlier text, so the temporary file was
  // removed.
  EXPECT_EQ(dir.Count(), 1u);
}

TEST(FBXScene, AManagerOrSceneThatCannotBeMadeFailsLoadAndSave) {
  TempFolder dir;
  const std::string path = dir.File("m.obj");
  WriteText(path, "v 0 0 0\n");
  for (uint32_t failing : {1u, 2u}) {  // the manager, then the scene
    std::unique_ptr<FBXScene> scene;
    {
      // Only construction runs under the allocation failure. Load and Save run afterwards with
      // normal allocation and still have to fail.
      kola::ScopedAllocationFailure fail(failing);
      scene = std::make_unique<FBXScene>();
    }
    EXPECT_EQ(scene->Load(path), E_FAIL) << failing;
    EXPECT_EQ(scene->Save(dir.File("out.obj")), E_FAIL) << failing;
    // A failed save creates no output file.
    EXPECT_FALSE(fs::exists(dir.File("out.obj")));
  }
}

TEST(FBXScene, RecordListsAndMaterialSwitch) {
  FBXScene withMaterials;
  // The argument 0 builds a scene without a material library: the library pointer is null and the
  // material count is zero.
  FBXScene without(0);
  EXPECT_TRUE(withMaterials.GetMeshes().empty());
  EXPECT_TRUE(withMaterials.GetCameras().empty());
  EXPECT_TRUE(withMaterials.GetLights().empty());
  ASSERT_NE(withMaterials.GetMaterialLibrary(), nullptr);
  EXPECT_EQ(without.GetMaterialLibrary(), nullptr);
  EXPECT_EQ(without.GetMaterialCount(), 0);
  withMaterials.GetMaterialLibrary()->AddMaterial(MaterialRecord{});
  EXPECT_EQ(withMaterials.GetMaterialCount(), 1);
  // FBXScene cannot be copied and can be destroyed through a base pointer.
  static_assert(!std::is_copy_constructible_v<FBXScene>);
  static_assert(std::has_virtual_destructor_v<FBXScene>);
}


// A COLLADA triangle shown by `levels` nodes, each inside the one before; `instanced` chains
// them through <instance_node> rather than nesting the elements.
std::string NestedCollada(int levels, bool instanced) {
  // Plain nesting opens `levels` nodes in the visual scene and then closes them all. The instanced
  // form puts each level in library_nodes with a link to the next, and the visual scene adds one
  // more node above n0. So NestedCollada(1000, true) is 1001 levels deep and is refused.
  std::string nodes, scene;
  for (int i = 0; i < levels; ++i) {
    const std::string mesh = "<instance_geometry url=\"#tri\"/>";
    if (instanced) {
      nodes += "<node id=\"n" + std::to_string(i) + "\">" + mesh +
               (i + 1 < levels ? "<instance_node url=\"#n" + std::to_string(i + 1) + "\"/>" : "") + "</node>";
    } else {
      scene += "<node>" + mesh;
    }
  }
  if (instanced) {
    scene = "<node><instance_node url=\"#n0\"/></node>";  // one level above the chain
  } else {
    for (int i = 0; i < levels; ++i) scene += "</node>";
  }
  return R"(<?xml version="1.0"?><COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
<library_geometries><geometry id="tri"><mesh>
<source id="p"><float_array id="pa" count="9">0 0 0 1 0 0 0 1 0</float_array><technique_common>
<accessor source="#pa" count="3" stride="3"><param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/></accessor>
</technique_common></source><vertices id="v"><input semantic="POSITION" source="#p"/></vertices>
<triangles count="1"><input semantic="VERTEX" source="#v" offset="0"/><p>0 1 2</p></triangles></mesh></geometry></library_geometries>
<library_nodes>)" + nodes + R"(</library_nodes>
<library_visual_scenes><visual_scene id="s">)" + scene + R"(</visual_scene></library_visual_scenes>
<scene><instance_visual_scene url="#s"/></scene></COLLADA>)";
}

// `levels` FBX models, each the child of the one before.
std::string NestedFbx(int levels) {
  // Model i is connected to i-1, and 0 stands for the root, so model n sits n levels deep. The
  // models are of type Null, which is why the 1000-level file loads but converts to no meshes.
  std::string models, connections;
  for (int i = 1; i <= levels; ++i) {
    models += " Model: " + std::to_string(i) + ", \"Model::M\", \"Null\" {\n }\n";
    connections += " C: \"OO\"," + std::to_string(i) + "," + std::to_string(i - 1) + "\n";
  }
  return "Objects: {\n" + models + "}\nConnections: {\n" + connections + "}\n";
}

// An import is the whole scene or a failure with a reason, never part of the file: what the
// scene conversion could not take whole is refused when the file is loaded.
TEST(FBXScene, PartOfAFileIsNeverImported) {
  TempFolder dir;
  const struct {
    const char* what;
    const char* name;
    std::string contents;
    int meshes;        // after the conversion
    const char* says;  // when the load fails
  } cases[] = {
      {"COLLADA nodes as deep as a scene goes", "deep.dae", NestedCollada(1000, false), 1000, nullptr},
      {"COLLADA nodes nested deeper", "deeper.dae", NestedCollada(1500, false), 0, "nest deeper than 1000 levels"},
      {"COLLADA nodes instanced deeper", "instanced.dae", NestedCollada(1000, true), 0, "nest deeper than 1000 levels"},
      {"FBX models as deep as a scene goes", "deep.fbx", NestedFbx(1000), 0, nullptr},
      {"FBX models nested deeper", "deeper.fbx", NestedFbx(1001), 0, "nest deeper than 1000 levels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.File(c.name);
    WriteText(path, c.contents);
    FBXScene scene;
    const HRESULT loaded = scene.Load(path);
    // A refused file fails at Load, before any conversion, and its error names the depth limit.
    if (c.says) {
      EXPECT_EQ(loaded, E_FAIL);
      EXPECT_NE(scene.GetLastError().find(c.says), std::string::npos) << scene.GetLastError();
      continue;
    }
    ASSERT_EQ(loaded, S_OK) << scene.GetLastError();
    EXPECT_EQ(scene.ConvertScene(), S_OK);
    // Plain COLLADA nesting of 1000 levels converts to 1000 meshes, one triangle per node.
    EXPECT_EQ(scene.Meshes().size(), static_cast<size_t>(c.meshes));
  }
}

}  // namespace
