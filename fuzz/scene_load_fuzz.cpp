// One scene format's reader through the scene's load, then the import conversion of what it
// read. KOLA_FUZZ_ENDING is the file ending that selects the reader (".fbx", ".3ds", ...).
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "scene/fbx_scene.h"

#ifndef KOLA_FUZZ_ENDING
#error "KOLA_FUZZ_ENDING names the ending that selects the reader"
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = kola::fuzz::WriteScratchFile(std::string("input") + KOLA_FUZZ_ENDING,
                                                        kola::fuzz::AsText(data, size));
  FBXScene scene;
  if (scene.Load(path) == S_OK) {
    scene.ConvertScene();
  } else if (scene.GetLastError().empty()) {
    // A refused file always says why.
    kola::fuzz::Fail();
  }
  return 0;
}
