// scripts/run as a user runs it: from a folder of their own, with a file named relative to
// it, and with a file that cannot be imported. It builds in and runs from this build folder.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

const fs::path kRun = fs::path(KOLA_SOURCE_DIR) / "scripts/run";
const fs::path kBuild = KOLA_BINARY_DIR;

class RunScript : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("KOLA_BUILD_DIR", kBuild.c_str(), 1);
    fs::create_directories(user_ / "models");
  }
  void TearDown() override { ::unsetenv("KOLA_BUILD_DIR"); }

  ProgramRun Run(const std::string& scene) { return RunProgram("/bin/bash", {kRun.string(), scene}, user_.path()); }
  static std::vector<std::string> Written() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(kBuild / "run/out")) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  kola_test::TempFolder user_{"kola-user"};
};

TEST_F(RunScript, TakesARelativeFileFromWhereItIsRun) {
  std::ofstream(user_ / "models/tri.obj") << "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
  const ProgramRun run = Run("models/tri.obj");
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find("import of " + (fs::canonical(user_.path()) / "models/tri.obj").string()), std::string::npos)
      << run.out;
  // The heading names the folder, below the repository as the build heading does.
  std::string out = (kBuild / "run/out").string();
  if (const std::string root = std::string(KOLA_SOURCE_DIR) + "/"; out.starts_with(root)) out.erase(0, root.size());
  EXPECT_NE(run.out.find("== written in " + out + "/\n"), std::string::npos) << run.out;
  EXPECT_EQ(Written(), (std::vector<std::string>{"tri.3ds", "tri.dae", "tri.dxf", "tri.fbx", "tri.obj"}));
}

TEST_F(RunScript, AFailedImportStopsItWithTheReasonAndNothingWritten) {
  std::ofstream(user_ / "models/points.ply") << "ply\nformat ascii 1.0\nend_header\n";
  const ProgramRun run = Run("models/points.ply");
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("E_FAIL (0x80004005): no reader for the ending .ply"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("run: stopped at the failure above"), std::string::npos) << run.err;
  EXPECT_EQ(run.out.find("== written"), std::string::npos) << run.out;
  EXPECT_TRUE(Written().empty());

  const ProgramRun missing = Run("models/none.obj");
  EXPECT_EQ(missing.code, 2);
  EXPECT_NE(missing.err.find("no such file: models/none.obj"), std::string::npos) << missing.err;
}

}  // namespace
