// The built installer, run as a process against a temporary host folder and registry.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "installer/plugin_list.h"
#include "modelora/package_loader.h"
#include "platform/base/replace_file.h"
#include "tests/platform/registry_fixture.h"
#include "tests/support/process.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;
using namespace kola::installer;

namespace {

const std::string kGuid = "{17531634-6B96-4939-8B19-17DF5B7C539F}";

class SetupTest : public kola_test::RegistryFolderTest {
 protected:
  void SetUp() override {
    RegistryFolderTest::SetUp();
    fs::create_directories(host_ / "Md" / "Scripts");
    list_ = host_ / "Md" / "Scripts" / "Plugins.xml";
    fs::copy_file(KOLA_PLUGIN_PATH, host_ / "kolaBridge.zsx");
    std::string error;
    ASSERT_TRUE(ReadPackage(KOLA_PLUGIN_PATH, plugin_, error)) << error;
  }
  void SetAppDir(const std::u16string& folder) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Fernwick Modelora76", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, u"AppDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                             static_cast<DWORD>((folder.size() + 1) * sizeof(char16_t))),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }

  // Runs the installer in the host folder with `arguments`.
  ProgramRun Install(const std::vector<std::string>& arguments) {
    return RunProgram(KOLA_SETUP, arguments, host_.path());
  }

  std::string Entry(const std::string& path) const {
    return "<ZS_PLUGIN ZS_GUID=\"" + kGuid + "\"><ZS_DATA STATUS=\"LOADED\" NAME=\"" + plugin_.name + "\" DESC=\"" +
           plugin_.description + "\" PATH=\"" + path + "\" VERSION=\"v." + std::to_string(plugin_.version) +
           "\"/></ZS_PLUGIN>";
  }
  std::string HostArg() const { return "I:" + host_.path().string(); }

  kola_test::TempFolder host_{"kola-host"};
  fs::path list_;
  PackageEntry plugin_;
};

const std::string kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- Erweiterungen für den Wirt -->\n<ZS_ROOT>\n  <ZS_EXTENSIONS>\n";
const std::string kTail = "  </ZS_EXTENSIONS>\n</ZS_ROOT>\n";

TEST_F(SetupTest, InstallsTheBuiltPluginOnceKeepingTheRest) {
  const std::string other = "    <ZS_PLUGIN ZS_GUID=\"{1-2-3-45-6789AB}\"><ZS_DATA NAME=\"Größe\"/></ZS_PLUGIN>\n";
  WriteFile(list_, kHead + other + kTail);
  for (int round = 0; round < 2; ++round) {
    const ProgramRun run = Install({HostArg(), "kolaBridge.zsx"});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ReadFile(list_), kHead + other + "    " + Entry("kolaBridge.zsx") + "\n" + kTail);
  }
  // Named twice on one line, from the registry's folder, with a path written as typed.
  SetAppDir(host_.path().u16string());
  EXPECT_EQ(Install({"./kolaBridge.zsx", "./kolaBridge.zsx"}).code, 0);
  EXPECT_EQ(ReadFile(list_), kHead + other + "    " + Entry("./kolaBridge.zsx") + "\n" + kTail);
}

TEST_F(SetupTest, HostFolderRules) {
  WriteFile(list_, kHead + kTail);
  const std::string installed = kHead + "    " + Entry("kolaBridge.zsx") + "\n" + kTail;
  struct Case {
    const char* title;
    std::vector<std::string> arguments;
    int code;
    bool installs;
  } const cases[] = {
      {"no folder, no registry", {"kolaBridge.zsx"}, 255, false},
      {"too short folder ignored", {"I:C:\\", "kolaBridge.zsx"}, 255, false},
      {"lower-case i ignored", {"i:" + host_.path().string(), "kolaBridge.zsx"}, 255, false},
      {"the later folder wins", {"I:/nonexistent/host", HostArg(), "kolaBridge.zsx"}, 0, true},
      {"the earlier folder loses", {HostArg(), "I:/nonexistent/host", "kolaBridge.zsx"}, 0, false},
      {"empty command line", {}, 255, false},
      {"blank command line", {"   ", ""}, 255, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    WriteFile(list_, kHead + kTail);
    const ProgramRun run = Install(c.arguments);
    EXPECT_EQ(run.code, c.code) << run.err;
    EXPECT_EQ(ReadFile(list_), c.installs ? installed : kHead + kTail);
  }
  SetAppDir(host_.path().u16string());
  EXPECT_EQ(Install({}).code, 0);
  EXPECT_EQ(Install({"   "}).code, 0);
  EXPECT_EQ(ReadFile(list_), kHead + kTail);
  SetAppDir(u"");
  const ProgramRun empty = Install({"kolaBridge.zsx"});
  EXPECT_EQ(empty.code, 255);
  EXPECT_NE(empty.err, "");
}

// A package cut short is refused before it is mapped (mapped, it would kill the installer),
// and the installer goes on to the next.
TEST_F(SetupTest, CutPackageIsSkipped) {
  WriteFile(list_, kHead + kTail);
  const std::string plugin = ReadFile(KOLA_PLUGIN_PATH);
  WriteFile(host_ / "cut.zsx", plugin.substr(0, plugin.size() / 2));
  const ProgramRun run = Install({HostArg(), "cut.zsx", "kolaBridge.zsx"});
  EXPECT_EQ(run.code, 0);
  EXPECT_NE(run.err.find("cut.zsx"), std::string::npos) << run.err;
  EXPECT_EQ(ReadFile(list_), kHead + "    " + Entry("kolaBridge.zsx") + "\n" + kTail);
}

// A damaged hive is not a host that is missing: the message names the hive's file.
TEST_F(SetupTest, DamagedHiveIsNamed) {
  WriteFile(Hive("HKCU.hive"), "this is no hive\n");
  const ProgramRun run = Install({"kolaBridge.zsx"});
  EXPECT_EQ(run.code, 255);
  EXPECT_NE(run.err.find("the registry hive " + Hive("HKCU.hive").string() + " is damaged"), std::string::npos)
      << run.err;
}

TEST_F(SetupTest, CommandLineLimits) {
  WriteFile(list_, kHead + kTail);
  const std::string quoted = "\"" + host_.path().string() + "\"";
  struct Case {
    const char* title;
    std::vector<std::string> arguments;
    int code;
    std::string err;
  } const cases[] = {
      {"98 arguments", std::vector<std::string>(98, "x"), 0, ""},
      {"99 arguments", std::vector<std::string>(99, "x"), 255, "too many arguments. Increase MAX_ARGUMENTS\n"},
      {"150 arguments", std::vector<std::string>(150, "x"), 255, "too many arguments. Increase MAX_ARGUMENTS\n"},
      {"259 characters", {std::string(259, 'x')}, 0, ""},
      {"260 characters", {std::string(260, 'x')}, 255, ""},
      // The shell has taken its quotes; those left are the argument's own.
      {"apostrophe", {"'x"}, 0, ""},
      {"double quote", {"x\""}, 0, ""},
  };
  SetAppDir(host_.path().u16string());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const ProgramRun run = Install(c.arguments);
    EXPECT_EQ(run.code, c.code);
    EXPECT_EQ(run.err, c.err);
  }
  EXPECT_EQ(ReadFile(list_), kHead + kTail);

  // A folder with a blank in it.
  const fs::path spaced = host_ / "my host";
  fs::create_directories(spaced / "Md" / "Scripts");
  WriteFile(spaced / "Md" / "Scripts" / "Plugins.xml", kHead + kTail);
  EXPECT_EQ(Install({"I:" + spaced.string(), "kolaBridge.zsx"}).code, 0);
  EXPECT_EQ(ReadFile(spaced / "Md" / "Scripts" / "Plugins.xml"), kHead + "    " + Entry("kolaBridge.zsx") + "\n" + kTail);
}

// Each path is entered as the shell passed it, blanks and quotes and all.
TEST_F(SetupTest, PathsWithBlanksAndQuotesInstallThatLibrary) {
  for (const char* name : {"My Plugins", "Bob's", "say \"hi\"", "it's \"both\" here"}) {
    const std::string folder = name;
    SCOPED_TRACE(folder);
    fs::create_directories(host_ / folder);
    fs::copy_file(KOLA_PLUGIN_PATH, host_ / folder / "kolaBridge.zsx");
    const std::string path = (host_ / folder / "kolaBridge.zsx").string();
    WriteFile(list_, kHead + kTail);
    const ProgramRun run = Install({HostArg(), path});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.err, "");
    std::string escaped;
    for (const char c : path) escaped += c == '"' ? std::string("&quot;") : std::string(1, c);
    EXPECT_EQ(ReadFile(list_), kHead + "    " + Entry(escaped) + "\n" + kTail);
  }
}

// An argument the command line cannot hold is named, never cut into another path; without
// its folder argument nothing is entered, not even in the registry's folder.
TEST_F(SetupTest, ArgumentsBeyondTheLimitAreNamed) {
  SetAppDir(host_.path().u16string());
  const std::string fill(259, 'x');
  struct Case {
    const char* title;
    std::vector<std::string> arguments;
    int code;
    std::string named;
    bool installs;
  } const cases[] = {
      {"a package", {HostArg(), "kolaBridge.zsx", fill, fill, "./kolaBridge.zsx"}, 0, "./kolaBridge.zsx", true},
      {"the folder", {fill, fill, HostArg(), "kolaBridge.zsx"}, 255, HostArg(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    WriteFile(list_, kHead + kTail);
    const ProgramRun run = Install(c.arguments);
    EXPECT_EQ(run.code, c.code);
    EXPECT_NE(run.err.find(c.named + ": left out, the command line is longer than 519 bytes"), std::string::npos)
        << run.err;
    EXPECT_EQ(ReadFile(list_), c.installs ? kHead + "    " + Entry("kolaBridge.zsx") + "\n" + kTail : kHead + kTail);
  }
}

TEST_F(SetupTest, ListsThatAreNotChanged) {
  struct Case {
    const char* title;
    std::string list;
  } const cases[] = {
      {"no ZS_EXTENSIONS", "<?xml version=\"1.0\"?>\n<ZS_ROOT>\n  <ZS_PLUGIN ZS_GUID=\"" + kGuid + "\"/>\n</ZS_ROOT>\n"},
      {"damaged", kHead + "    <ZS_PLUGIN>\n" + kTail},
      {"not XML", "PK\x03\x04 zip"},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    WriteFile(list_, c.list);
    const ProgramRun run = Install({HostArg(), "kolaBridge.zsx"});
    EXPECT_EQ(run.code, 0);
    EXPECT_NE(run.err.find("Plugins.xml"), std::string::npos) << run.err;
    EXPECT_EQ(ReadFile(list_), c.list);
  }
  // A list that can't be read is named with the reason; the run goes on to its end.
  for (const char* kind : {"folder", "pipe"}) {
    SCOPED_TRACE(kind);
    fs::remove(list_);
    ASSERT_TRUE(kind == std::string("folder") ? fs::create_directory(list_) : ::mkfifo(list_.c_str(), 0600) == 0);
    const ProgramRun run = Install({HostArg(), "kolaBridge.zsx"});
    EXPECT_EQ(run.code, 0);
    EXPECT_NE(run.err.find(list_.string() + ": cannot be read: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(kind == std::string("folder") ? "Is a directory" : "no regular file"), std::string::npos);
  }
  // A missing list is not created; a file that is no package leaves the list alone.
  fs::remove(list_);
  EXPECT_EQ(Install({HostArg(), "kolaBridge.zsx"}).code, 0);
  EXPECT_FALSE(fs::exists(list_));
  WriteFile(list_, kHead + kTail);
  WriteFile(host_ / "fake.zsx", "not a library");
  const ProgramRun fake = Install({HostArg(), "fake.zsx", "missing.zsx"});
  EXPECT_EQ(fake.code, 0);
  EXPECT_NE(fake.err, "");
  EXPECT_EQ(ReadFile(list_), kHead + kTail);
  EXPECT_EQ(std::distance(fs::directory_iterator(list_.parent_path()), fs::directory_iterator()), 1);
}

// A list without write permission is read-only to every user, the superuser too.
TEST_F(SetupTest, ReadOnlyListIsLeftAsItWas) {
  WriteFile(list_, kHead + kTail);
  fs::permissions(list_, fs::perms::owner_read | fs::perms::group_read);
  const ProgramRun run = Install({HostArg(), "kolaBridge.zsx"});
  EXPECT_EQ(run.code, 0);
  EXPECT_NE(run.err.find("Plugins.xml"), std::string::npos) << run.err;
  EXPECT_EQ(ReadFile(list_), kHead + kTail);
  EXPECT_EQ(std::distance(fs::directory_iterator(list_.parent_path()), fs::directory_iterator()), 1);
}

// The save failing at each step (as a full disk would make it) leaves the old list byte
// for byte and nothing beside it.
TEST_F(SetupTest, FailedSaveLeavesTheOldList) {
  const std::string before = kHead + "\t<!-- kept -->\r\n" + kTail;
  WriteFile(list_, before);
  for (const kola::ReplaceStep step : {kola::ReplaceStep::kWrite, kola::ReplaceStep::kFlush, kola::ReplaceStep::kRename}) {
    SCOPED_TRACE(static_cast<int>(step));
    kola::FailNextReplace(step);
    std::string error;
    EXPECT_FALSE(AddToPluginList(list_.string(), plugin_, error));
    EXPECT_NE(error.find(list_.string()), std::string::npos) << error;
    EXPECT_EQ(ReadFile(list_), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(list_.parent_path()), fs::directory_iterator()), 1);
  }
}

// A FIFO planted where the list's lock file goes is refused at once, never waited on.
TEST_F(SetupTest, AListLockThatIsNoFileIsRefused) {
  WriteFile(list_, kHead + kTail);
  ASSERT_EQ(::mkfifo((list_.string() + ".lock").c_str(), 0600), 0);
  std::string error;
  EXPECT_FALSE(AddToPluginList(list_.string(), plugin_, error));
  EXPECT_NE(error.find("not a plain file"), std::string::npos) << error;
  EXPECT_EQ(ReadFile(list_), kHead + kTail);
}

// Run as another user's superuser (sudo), the installer leaves the list that user's, with
// its mode, and writes through a symlinked list.
TEST_F(SetupTest, ListKeepsItsOwnerModeAndLink) {
  const fs::path real = host_ / "lists" / "Plugins.xml";
  fs::create_directories(real.parent_path());
  WriteFile(real, kHead + kTail);
  ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(real.c_str(), 4321, 4322), 0);
  }
  fs::create_symlink(real, list_);
  ASSERT_EQ(Install({HostArg(), "kolaBridge.zsx"}).code, 0);
  EXPECT_TRUE(fs::is_symlink(list_));
  EXPECT_EQ(ReadFile(real), kHead + "    " + Entry("kolaBridge.zsx") + "\n" + kTail);
  struct stat info {};
  ASSERT_EQ(::stat(real.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(info.st_uid, 4321u);
    EXPECT_EQ(info.st_gid, 4322u);
  }
}

// Installers running at once, each entering another package (separate processes), leave
// every entry in the list.
TEST_F(SetupTest, ConcurrentInstallsKeepEveryEntry) {
  WriteFile(list_, kHead + kTail);
  constexpr int kInstallers = 8;
  RunInChildrenAtOnce(kInstallers, [&](int i) {
    PackageEntry entry = plugin_;
    entry.guidText = "{" + std::to_string(i + 1) + "-0-0-00-000000}";
    std::string error;
    return AddToPluginList(list_.string(), entry, error) ? 0 : 1;
  });
  const std::string list = ReadFile(list_);
  for (int i = 0; i < kInstallers; ++i) {
    const std::string guid = "ZS_GUID=\"{" + std::to_string(i + 1) + "-0-0-00-000000}\"";
    EXPECT_NE(list.find(guid), std::string::npos) << guid << "\n" << list;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(list_.parent_path()), fs::directory_iterator()), 1);
}

}  // namespace

// What the installer entered, the stand-in host loads: the package from the list's PATH
// (relative to the host folder when typed so), with its toolbar and settings node.
TEST_F(SetupTest, HostLoadsThePackageFromTheList) {
  WriteFile(list_, kHead + kTail);
  ASSERT_EQ(Install({HostArg(), "kolaBridge.zsx"}).code, 0);
  const std::string text = ReadFile(list_);
  const size_t at = text.find("PATH=\"");
  ASSERT_NE(at, std::string::npos) << text;
  const std::string typed = text.substr(at + 6, text.find('"', at + 6) - at - 6);
  const fs::path path = fs::path(typed).is_absolute() ? fs::path(typed) : host_ / typed;
  auto host = modelora::Host::CreateWithScene();
  modelora::LoadedPackage package;
  std::string reason;
  ASSERT_EQ(modelora::LoadPackage(*host.Get(), path.u16string(), package, reason), S_OK) << reason;
  EXPECT_NE(host->ToolbarsText().find("[Import file]"), std::string::npos);
  EXPECT_EQ(package.Unload(), S_OK);
}
