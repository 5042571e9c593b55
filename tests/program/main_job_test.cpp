// The main job as a user runs it, program by program: a host folder made by the stand-in
// host, the plug-in entered by the installer, the example imported through the script object
// and printed as JSON, exported to every format, and each export imported again.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/jpeg_file.h"
#include "tests/support/process.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string kModelora = KOLA_MODELORA;
const std::string kExample = std::string(KOLA_EXAMPLES_DIR) + "/showroom.fbx";

std::string ImportLine(const std::string& path) { return "ZiKOLAPlugin.Import('', '" + path + "', 0)"; }
std::string ExportLine(const std::string& path) { return "ZiKOLAPlugin.Export('', '" + path + "', 0)"; }

// A node's list of that key, or an empty one.
const json& ListOf(const json& node, const char* key) {
  static const json kNone = json::array();
  return node.contains(key) ? node[key] : kNone;
}

// The nodes of a dumped scene by name, at any depth.
void Collect(const json& node, std::map<std::string, json>& out) {
  out.emplace(node.value("name", ""), node);  // the outermost of a name: a camera holds a part of its name
  for (const json& child : ListOf(node, "children")) Collect(child, out);
}
std::map<std::string, json> NodesOf(const std::string& dumped) {
  std::map<std::string, json> nodes;
  Collect(json::parse(dumped), nodes);
  return nodes;
}
const json* Attribute(const json& node, const std::string& name) {
  for (const json& a : ListOf(node, "attributes")) {
    if (a.value("name", "") == name) return &a["value"];
  }
  return nullptr;
}
std::vector<std::string> NamesOfType(const std::map<std::string, json>& nodes, const std::string& type) {
  std::vector<std::string> names;
  for (const auto& [name, node] : nodes) {
    if (node.value("type", "") == type) names.push_back(name);
  }
  return names;
}
// A mesh node's face count, from its shape's mesh.
int Faces(const std::map<std::string, json>& nodes, const std::string& mesh) {
  for (const json& child : ListOf(nodes.at(mesh), "children")) {
    if (child.value("type", "") != "shape") continue;
    if (const json* m = Attribute(child, "Mesh")) return m->value("faces", -1);
  }
  return -1;
}
void ExpectTranslation(const json& node, std::array<double, 3> expected) {
  ASSERT_TRUE(node.contains("world")) << node.dump();
  const json& world = node["world"];
  for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(world[12 + i].get<double>(), expected[i], 1e-3) << node["name"];
}

class MainJob : public ::testing::Test {
 protected:
  // One folder for the suite: the tests read what this one run of the programs made.
  static void SetUpTestSuite() {
    folder_.emplace("kola-mainjob");
    fs::create_directories(Dir() / "out");
    ::setenv("KOLA_REGISTRY_DIR", (Dir() / "registry").c_str(), 1);
    init_ = RunProgram(kModelora, {"--init", (Dir() / "host").string()}, Dir());
    install_ = RunProgram(KOLA_SETUP, {KOLA_PLUGIN_PATH}, Dir());
    std::vector<std::string> arguments{"-e", ImportLine(kExample)};
    for (const char* ending : kEndings) {
      const fs::path out = Dir() / "out" / (std::string("showroom.") + ending);
      arguments.insert(arguments.end(), {"-e", ExportLine(out.string())});
    }
    arguments.push_back("--json");
    import_ = RunProgram(kModelora, arguments, Dir());
  }
  static void TearDownTestSuite() {
    folder_.reset();
    ::unsetenv("KOLA_REGISTRY_DIR");
  }

  static const fs::path& Dir() { return folder_->path(); }
  static ProgramRun Modelora(const std::vector<std::string>& arguments) {
    return RunProgram(kModelora, arguments, Dir());
  }
  static std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  static constexpr const char* kEndings[] = {"fbx", "dae", "3ds", "dxf", "obj"};
  static inline std::optional<kola_test::TempFolder> folder_;
  static inline ProgramRun init_, install_, import_;
};

TEST_F(MainJob, InstallsThePluginAndImportsTheExample) {
  ASSERT_EQ(init_.code, 0) << init_.err;
  ASSERT_EQ(install_.code, 0) << install_.err;
  EXPECT_NE(ReadText(Dir() / "host/Md/Scripts/Plugins.xml").find("PATH=\"" + std::string(KOLA_PLUGIN_PATH) + "\""),
            std::string::npos);
  ASSERT_EQ(import_.code, 0) << import_.err;
  EXPECT_EQ(import_.err, "") << "the work printed nothing unless it failed";

  const auto nodes = NodesOf(import_.out);
  EXPECT_EQ(NamesOfType(nodes, "mesh"), (std::vector<std::string>{"Pedestal", "Vase"}));
  ExpectTranslation(nodes.at("Pedestal"), {40, 0, -60});
  ExpectTranslation(nodes.at("Vase"), {40, 90, -60});
  EXPECT_EQ(nodes.at("Vase").value("follows", ""), "Pedestal") << "the child follows its parent";
  EXPECT_EQ(Faces(nodes, "Pedestal"), 12);

  // The material holder sits below its mesh: two materials, one showing the shipped image.
  std::map<std::string, json> pedestal;
  Collect(nodes.at("Pedestal"), pedestal);
  const json& materials = pedestal.at("Material")["materials"];
  ASSERT_EQ(materials.size(), 2u);
  int textured = 0;
  for (const json& m : materials) {
    if (!m["colour"].contains("image")) continue;
    ++textured;
    const std::string file = m["colour"]["image"].value("file", "");
    EXPECT_EQ(fs::path(file).filename(), "showroom_poster.png");
    EXPECT_TRUE(fs::exists(file)) << file;
  }
  EXPECT_EQ(textured, 1);

  ASSERT_EQ(NamesOfType(nodes, "camera"), std::vector<std::string>{"Camera"});
  ExpectTranslation(nodes.at("Camera"), {40, 160, 240});
  EXPECT_NEAR(Attribute(nodes.at("Camera"), "FOV")->get<double>(), 50 * M_PI / 180, 1e-5);

  const std::vector<std::string> lights = NamesOfType(nodes, "light");
  ASSERT_EQ(lights.size(), 3u);
  const json* spot = Attribute(nodes.at("Spot"), "Angle");
  ASSERT_NE(spot, nullptr);
  EXPECT_NEAR(spot->get<double>(), 40, 1e-4);
  ExpectTranslation(nodes.at("Spot"), {40, 350, -60});
}

// What each format carries back into the host.
struct Carried {
  const char* ending;
  bool placements;  // node transforms (the others hold world-space points)
  bool materials;
  bool cameraAndLights;
};
constexpr Carried kCarried[] = {
    {"fbx", true, true, true},   {"dae", true, true, true},    {"3ds", true, true, true},
    {"dxf", false, false, false}, {"obj", false, false, false},
};

TEST_F(MainJob, ExportsToEveryFormatAndReadsEachBack) {
  ASSERT_EQ(import_.code, 0) << import_.err;
  const auto original = NodesOf(import_.out);
  for (const Carried& format : kCarried) {
    SCOPED_TRACE(format.ending);
    const fs::path file = Dir() / "out" / (std::string("showroom.") + format.ending);
    ASSERT_TRUE(fs::exists(file));
    ASSERT_GT(fs::file_size(file), 0u);
    const ProgramRun back = Modelora({"--home", (Dir() / "host").string(), "-e", ImportLine(file.string()), "--json"});
    ASSERT_EQ(back.code, 0) << back.err;
    const auto nodes = NodesOf(back.out);
    ASSERT_EQ(NamesOfType(nodes, "mesh"), (std::vector<std::string>{"Pedestal", "Vase"}));
    for (const char* mesh : {"Pedestal", "Vase"}) EXPECT_EQ(Faces(nodes, mesh), Faces(original, mesh)) << mesh;
    if (format.placements) {
      for (const char* name : {"Pedestal", "Vase"}) {
        const json& world = original.at(name)["world"];
        ExpectTranslation(nodes.at(name), {world[12], world[13], world[14]});
      }
    }
    if (format.materials) {
      std::map<std::string, json> pedestal;
      Collect(nodes.at("Pedestal"), pedestal);
      EXPECT_EQ(pedestal.at("Material")["materials"].size(), 2u);
    }
    if (format.cameraAndLights) {
      ASSERT_EQ(NamesOfType(nodes, "camera").size(), 1u);
      EXPECT_NEAR(Attribute(nodes.at("Camera"), "FOV")->get<double>(), 50 * M_PI / 180, 1e-4);
      ExpectTranslation(nodes.at("Camera"), {40, 160, 240});
      EXPECT_EQ(NamesOfType(nodes, "light").size(), 3u);
    }
  }
  EXPECT_EQ(ReadText(Dir() / "out/showroom.obj").rfind("# KOLABridge Obj exporter", 0), 0u) << "the OBJ road's header";
}

TEST_F(MainJob, ButtonsTakeTheirFileFromTheAnswers) {
  const ProgramRun run = Modelora({"--home", (Dir() / "host").string(), "--answer", kExample, "--click", "Import file",
                                   "--toolbars", "--json"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find("[Import file] Import from file"), std::string::npos) << run.out;
  const std::string dumped = run.out.substr(run.out.find("{\n"));
  EXPECT_EQ(NamesOfType(NodesOf(dumped), "mesh").size(), 2u);
}

TEST_F(MainJob, FailuresAreNamedAndTheHostGoesOn) {
  static constexpr const char* kFolder = "(a folder in its place)";
  struct Case {
    const char* name;
    const char* list;  // the host folder's plug-in list; null: the installed one; or kFolder
    std::vector<std::string> work;
    std::vector<std::string> said;
  };
  const Case cases[] = {
      {"unknown method", nullptr, {"-e", "ZiKOLAPlugin.Frob('x')"}, {"DISP_E_UNKNOWNNAME (0x80020006)", "Frob"}},
      {"unknown item", nullptr, {"-e", "Nobody.Call()"}, {"Nobody", "(0x80070490)"}},
      {"no such button", nullptr, {"--click", "Paint"}, {"Paint"}},
      {"missing script file", nullptr, {"-f", (Dir() / "none.txt").string()}, {"none.txt"}},
      {"script file that is a folder", nullptr, {"-f", Dir().string()}, {": cannot be read: Is a directory"}},
      {"missing package",
       "<ZS_EXTENSIONS><ZS_PLUGIN ZS_GUID=\"{1}\"><ZS_DATA STATUS=\"LOADED\" NAME=\"Gone\" PATH=\"gone.zsx\"/>"
       "</ZS_PLUGIN></ZS_EXTENSIONS>",
       {},
       {"Gone", "gone.zsx"}},
      // The plug-in cut short: mapped, it would kill the host at every start.
      {"cut package",
       "<ZS_EXTENSIONS><ZS_PLUGIN ZS_GUID=\"{1}\"><ZS_DATA STATUS=\"LOADED\" NAME=\"Cut\" PATH=\"cut.zsx\"/>"
       "</ZS_PLUGIN></ZS_EXTENSIONS>",
       {},
       {"cut.zsx", "ends before what its headers describe"}},
      {"damaged list", "<ZS_EXTENSIONS><ZS_PLUGIN>", {}, {"Plugins.xml"}},
      {"list that can't be read", kFolder, {}, {"Plugins.xml: cannot be read: Is a directory"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path home = Dir() / "host";
    if (c.list) {
      home = Dir() / (std::string("other-") + std::to_string(&c - cases));
      fs::create_directories(home / "Md/Scripts");
      if (c.list == kFolder) {
        fs::create_directories(home / "Md/Scripts/Plugins.xml");
      } else {
        std::ofstream(home / "Md/Scripts/Plugins.xml") << c.list;
      }
      if (std::string(c.list).find("cut.zsx") != std::string::npos) {
        const std::string plugin = ReadText(KOLA_PLUGIN_PATH);
        std::ofstream(home / "cut.zsx", std::ios::binary).write(plugin.data(), 4096);
      }
    }
    std::vector<std::string> arguments{"--home", home.string()};
    arguments.insert(arguments.end(), c.work.begin(), c.work.end());
    arguments.push_back("--dump");
    const ProgramRun run = Modelora(arguments);
    EXPECT_EQ(run.code, 1) << run.err;
    for (const std::string& text : c.said) EXPECT_NE(run.err.find(text), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("(0x"), run.err.rfind("(0x")) << "a result is named once: " << run.err;
    EXPECT_EQ(run.out.rfind("Scene (scene)", 0), 0u) << "the host went on and printed its scene: " << run.out;
  }
}

// A failed import says why: the reader's reason follows the result, on the one line that
// reports the script line (the import shows no message of its own), and nothing is built.
TEST_F(MainJob, AFailedImportSaysWhy) {
  const fs::path folder = Dir() / "refused";
  fs::create_directories(folder);
  struct Case {
    const char* file;
    std::string bytes;  // empty: no such file
    std::string says;   // what follows the result; "@" stands for the file's full path
  };
  const Case cases[] = {
      {"points.ply", "ply\nformat ascii 1.0\nend_header\n", "no reader for the ending .ply, and read as FBX: "},
      {"binary.fbx", std::string("Kaydara FBX Binary  \n\x1a\0\xe8\x1c\0\0", 28),
       "\"@\" is damaged: its binary FBX header is not as every such file has it"},
      {"chunks.3ds", std::string("MM\xff\xff\xff\x7f\x02\0", 8), "\"@\" could not be read as a 3DS file"},
      {"open.dae", "<?xml version=\"1.0\"?><COLLADA><library_geometries>", "\"@\" is damaged: its XML is not well formed"},
      {"odd.dae", std::string("\xff\xfe<\0C\0O", 7), "\"@\" is damaged: its UTF-16 text has an odd number of bytes"},
      {"cut.dxf", "0\nSECTION\n2\nENTITIES\n0\n3DFACE\n10\nabc\n", "\"@\" is damaged: the DXF file ends before its EOF"},
      {"binary.obj", std::string("\0\x01\x02junk\n", 8), "\"@\" is not an OBJ file"},
      {"missing.obj", "", "cannot open \"@\": No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = (folder / c.file).string();
    if (!c.bytes.empty()) std::ofstream(path, std::ios::binary) << c.bytes;
    std::string says = c.says;
    if (const size_t at = says.find('@'); at != std::string::npos) says.replace(at, 1, path);
    const ProgramRun run = Modelora({"--home", (Dir() / "host").string(), "-e", ImportLine(path), "--json"});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err.rfind("modelora: line 1: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(": E_FAIL (0x80004005): " + says), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << "one line, no message: " << run.err;
    EXPECT_TRUE(NamesOfType(NodesOf(run.out), "mesh").empty());
  }
}

// A JPEG texture is loaded; one that cannot be read is named with the reason on standard
// error, and the import goes on with the texture named but empty.
TEST_F(MainJob, TexturesLoadFromJpegAndAnUnreadableOneIsNamed) {
  const fs::path folder = Dir() / "jpeg";
  fs::create_directories(folder);
  ASSERT_TRUE(kola_test::WriteJpeg((folder / "good.jpg").string(), {4, 4, 3, std::vector<uint8_t>(48, 200)}));
  const std::string good = ReadText(folder / "good.jpg");
  // Every row there, the end-of-image marker not.
  std::ofstream(folder / "cut.jpg", std::ios::binary) << good.substr(0, good.size() - 2);
  std::ofstream(folder / "two.mtl") << "newmtl Good\nmap_Kd good.jpg\nnewmtl Cut\nmap_Kd cut.jpg\n";
  std::ofstream(folder / "two.obj") << "mtllib two.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\n"
                                       "usemtl Good\nf 1 2 3\nusemtl Cut\nf 2 4 3\n";

  const ProgramRun run =
      Modelora({"--home", (Dir() / "host").string(), "-e", ImportLine((folder / "two.obj").string()), "--json"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err, "modelora: image not loaded: \"" + (folder / "cut.jpg").string() +
                         "\": the image data ends early\n");
  std::map<std::string, json> nodes;
  Collect(json::parse(run.out), nodes);
  std::vector<std::string> images;
  for (const auto& [name, node] : nodes) {
    for (const json& m : ListOf(node, "materials")) {
      if (m.contains("colour") && m["colour"].contains("image")) images.push_back(m["colour"]["image"].dump());
    }
  }
  std::sort(images.begin(), images.end());
  EXPECT_EQ(images, (std::vector<std::string>{json{{"file", (folder / "good.jpg").string()}}.dump(),
                                              json{{"pixels", nullptr}}.dump()}));
}

// With --stop-at-failure the work after a failure is not done: no export after a failed
// import, no later line of a script file, and no scene printed.
TEST_F(MainJob, StopAtFailureDoesNothingAfterIt) {
  const fs::path folder = Dir() / "stopped";
  fs::create_directories(folder);
  const std::string missing = (folder / "missing.fbx").string();
  const std::string script = (folder / "script.txt").string();
  std::ofstream(script) << ImportLine(missing) << "\n" << ExportLine((folder / "from-file.fbx").string()) << "\n";
  const std::vector<std::string> works[] = {
      {"-e", ImportLine(missing), "-e", ExportLine((folder / "after.fbx").string())},
      {"-f", script, "-e", ExportLine((folder / "after.fbx").string())},
  };
  for (const auto& work : works) {
    SCOPED_TRACE(work[0]);
    std::vector<std::string> arguments{"--home", (Dir() / "host").string(), "--stop-at-failure"};
    arguments.insert(arguments.end(), work.begin(), work.end());
    arguments.push_back("--dump");
    const ProgramRun run = Modelora(arguments);
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find("missing.fbx\": No such file or directory"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(folder), {}), std::vector<fs::path>{script});
  }
}

// A path with a byte that is not UTF-8 would reach the plug-in as another name: it is
// refused with a message, and nothing is written under any name.
TEST_F(MainJob, PathsThatAreNotUtf8AreRefused) {
  const fs::path folder = Dir() / "not-utf8";
  fs::create_directories(folder);
  const std::string path = (folder / "bad\xFF.fbx").string();
  struct Case {
    std::vector<std::string> work;
    int code;
  };
  const Case cases[] = {
      {{"-e", ExportLine(path)}, 1},
      {{"--answer", path, "--click", "Export file"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.work[0]);
    std::vector<std::string> arguments{"--home", (Dir() / "host").string()};
    arguments.insert(arguments.end(), c.work.begin(), c.work.end());
    const ProgramRun run = Modelora(arguments);
    EXPECT_EQ(run.code, c.code) << run.err;
    EXPECT_NE(run.err.find("not UTF-8"), std::string::npos) << run.err;
    EXPECT_TRUE(fs::is_empty(folder));
  }
}

// A dump that could not be written (a full disk, a file past the file-size limit) is no
// result: the run says so and fails, and is not ended by a signal.
TEST_F(MainJob, OutputThatCannotBeWrittenFailsTheRun) {
  struct Case {
    const char* option;
    const char* shell;  // before the program: the limit, in 512-byte blocks
    const char* file;
    const char* reason;
  };
  const Case cases[] = {
      {"--dump", "", "/dev/full", "No space left on device"},
      {"--json", "", "/dev/full", "No space left on device"},
      {"--json", "ulimit -f 1; ", "cut.json", "File too large"},  // an empty scene's JSON is longer
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.shell) + c.option);
    const std::string line = std::string(c.shell) + "exec '" + kModelora + "' --home '" + (Dir() / "host").string() +
                             "' " + c.option + " >" + c.file;
    const ProgramRun run = RunProgram("/bin/sh", {"-c", line}, Dir());
    EXPECT_EQ(run.code, 1) << run.err;
    EXPECT_NE(run.err.find(std::string("the output could not be written: ") + c.reason), std::string::npos) << run.err;
  }
}

TEST_F(MainJob, WithoutAHostFolderItSaysHowToMakeOne) {
  const fs::path empty = Dir() / "empty-registry";
  fs::create_directories(empty);
  ::setenv("KOLA_REGISTRY_DIR", empty.c_str(), 1);
  const ProgramRun run = Modelora({"--dump"});
  ::setenv("KOLA_REGISTRY_DIR", (Dir() / "registry").c_str(), 1);
  EXPECT_EQ(run.code, 2);
  EXPECT_NE(run.err.find("modelora --init DIR"), std::string::npos) << run.err;
  EXPECT_EQ(Modelora({"--frobnicate"}).code, 2);
}

}  // namespace
