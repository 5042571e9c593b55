// Small hostile files through Load and ConvertScene, each in a child process of its own with
// a memory limit (in builds without AddressSanitizer, which reserves more address space than
// any such limit): each is read whole or refused with its reason, in memory in proportion to
// the file, and without waiting on anything.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "scene/fbx_scene.h"
#include "tests/fbx/fixtures.h"
#include "tests/host/host_fixture.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryLimit = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kMemoryLimit = false;
#else
constexpr bool kMemoryLimit = true;
#endif
#else
constexpr bool kMemoryLimit = true;
#endif

// Far more than any of these files needs, far less than what an allocation out of
// proportion asks for.
constexpr rlim_t kAddressSpace = rlim_t{1} << 30;

struct Hostile {
  const char* name;
  const char* ending;
  // Writes the file (and whatever it points at) into `dir` as `path`.
  void (*make)(const fs::path& dir, const fs::path& path);
  const char* refusal;  // a part of the reason; null: the file is read whole
  size_t meshes;        // read whole: how many meshes it gives
};

void Write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// What the import made of a file: "meshes N" or "refused REASON", from a child process.
std::string ImportInChild(const fs::path& path, const fs::path& report) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (kMemoryLimit) {
      const rlimit limit{kAddressSpace, kAddressSpace};
      ::setrlimit(RLIMIT_AS, &limit);
    }
    std::string outcome;
    {
      FBXScene scene;
      if (scene.Load(path.string()) == S_OK) {
        scene.ConvertScene();
        outcome = "meshes " + std::to_string(scene.GetMeshes().size());
      } else {
        outcome = "refused " + scene.GetLastError();
      }
    }
    std::ofstream(report, std::ios::binary) << outcome;
    ::_exit(0);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return "no child";
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child ended with status " + std::to_string(status);
  std::ifstream in(report, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

using HostileFiles = ConnectedHost;

TEST_F(HostileFiles, AreReadWholeOrRefusedWithTheirReason) {
  const Hostile cases[] = {
      // COLLADA

      // OBJ

      // DXF

      // 3DS
      {"3DS whose editor runs past the end of its main chunk", ".3ds",
       [](const fs::path&, const fs::path& p) {
         std::string bytes = fixtures::Make3ds();
         uint32_t editor = 0;  // the editor follows the main chunk's header and version, at byte 16
         std::memcpy(&editor, bytes.data() + 18, 4);
         const uint32_t mainLength = 16 + editor - 1;
         std::memcpy(bytes.data() + 2, &mainLength, 4);
         Write(p, bytes);
       },
       "is damaged: the chunk 0x3D3D at byte 16 claims", 0},
      {"the 3DS file it was cut from", ".3ds", [](const fs::path&, const fs::path& p) { Write(p, fixtures::Make3ds()); },
       nullptr, 1},

      // Images

      {"a plain OBJ triangle", ".obj", [](const fs::path&, const fs::path& p) { Write(p, "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"); },
       nullptr, 1},
  };
  const kola_test::TempFolder folder("kola-hostile");
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Hostile& c = cases[i];
    SCOPED_TRACE(c.name);
    const fs::path path = folder.path() / ("case" + std::to_string(i) + c.ending);
    c.make(folder.path(), path);
    const std::string outcome = ImportInChild(path, folder.path() / "report");
    if (c.refusal) {
      EXPECT_EQ(outcome.rfind("refused ", 0), 0u) << outcome;
      EXPECT_NE(outcome.find(c.refusal), std::string::npos) << outcome;
    } else {
      EXPECT_EQ(outcome, "meshes " + std::to_string(c.meshes));
    }
  }
}

}  // namespace
